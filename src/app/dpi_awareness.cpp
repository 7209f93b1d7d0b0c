// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "dpi_awareness.h"

// Q_OS_WIN comes from Qt's headers: test it only after one of them.
#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace quorlin {

#ifdef Q_OS_WIN
namespace {

template <typename Fn> Fn entry_point(const wchar_t* library, const char* name) {
    // user32 is always loaded; shcore may not be. Neither is ever unloaded, so the
    // pointers stay valid for the life of the process.
    HMODULE module = GetModuleHandleW(library);
    if (!module)
        module = LoadLibraryW(library);
    if (!module)
        return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

} // namespace
#endif

DpiEntryPoints platform_dpi_entry_points() {
    DpiEntryPoints entry_points;
#ifdef Q_OS_WIN
    using SetContextFn = BOOL(WINAPI*)(HANDLE);
    using SetAwarenessFn = HRESULT(WINAPI*)(int);
    if (auto fn = entry_point<SetContextFn>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
        entry_points.set_process_dpi_awareness_context = [fn](std::intptr_t context) {
            return static_cast<int>(fn(reinterpret_cast<HANDLE>(context)));
        };
    }
    if (auto fn = entry_point<SetAwarenessFn>(L"shcore.dll", "SetProcessDpiAwareness")) {
        entry_points.set_process_dpi_awareness = [fn](int awareness) {
            return static_cast<long>(fn(awareness));
        };
    }
#endif
    return entry_points;
}

DpiCallMade prepare_dpi_awareness(const DpiEntryPoints& entry_points) {
    if (entry_points.set_process_dpi_awareness_context) {
        entry_points.set_process_dpi_awareness_context(per_monitor_aware_v2_context);
        return DpiCallMade::AwarenessContext;
    }
    if (entry_points.set_process_dpi_awareness) {
        entry_points.set_process_dpi_awareness(per_monitor_dpi_aware);
        return DpiCallMade::Awareness;
    }
    return DpiCallMade::None;
}

} // namespace quorlin
