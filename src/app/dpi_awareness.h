// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>
#include <functional>

namespace quorlin {

// The two Windows entry points that make a process DPI-aware, looked up at run time so
// that the program still starts where they are missing. An empty function means the
// platform does not offer that entry point; tests fill these in to play each case.
struct DpiEntryPoints {
    // user32's SetProcessDpiAwarenessContext; returns the platform's BOOL.
    std::function<int(std::intptr_t context)> set_process_dpi_awareness_context;
    // shcore's SetProcessDpiAwareness; returns the platform's HRESULT.
    std::function<long(int awareness)> set_process_dpi_awareness;
};

// DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
inline constexpr std::intptr_t per_monitor_aware_v2_context = -4;
// PROCESS_PER_MONITOR_DPI_AWARE
inline constexpr int per_monitor_dpi_aware = 2;

// What this platform offers; both empty outside Windows.
DpiEntryPoints platform_dpi_entry_points();

enum class DpiCallMade { AwarenessContext, Awareness, None };

// Must run before the first window exists. Calls user32's entry point when there is
// one, else shcore's; a call that runs and refuses is not followed by the other, and
// no result is examined.
DpiCallMade prepare_dpi_awareness(const DpiEntryPoints& entry_points);

} // namespace quorlin
