// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QtGui/qwindowdefs.h>
#include <functional>

namespace quorlin {

class Textarea;

// The two Windows entry points that name why the program holds up a shutdown. Tests fill
// these in to watch the calls; both are empty outside Windows, where nothing is called.
struct ShutdownBlockEntryPoints {
    // user32's ShutdownBlockReasonCreate; returns whether it took the reason.
    std::function<bool(WId window, const QString& reason)> create;
    // user32's ShutdownBlockReasonDestroy; returns whether it dropped it.
    std::function<bool(WId window)> destroy;
};

// What Windows shows beside the program while a shutdown waits for it.
inline constexpr char16_t unsaved_shutdown_reason[] = u"未保存の変更があります";

ShutdownBlockEntryPoints platform_shutdown_block_entry_points();

// While the editor's document is unsaved, its window carries the reason above; a save, New
// or Open that makes it saved again, and the window's end, take it away. Each change of
// the saved flag makes one call, never a repeat. The question the session end asks is
// the editor's own and stays as it is: this only names the reason.
void name_shutdown_reason_while_unsaved(Textarea& editor, ShutdownBlockEntryPoints entry_points);

} // namespace quorlin
