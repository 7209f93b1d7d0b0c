// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "dialogs.h"
#include "work_progress.h"

#include <chrono>
#include <future>
#include <utility>

namespace quorlin {

// Shows the wait cursor (and makes the window system show it at once).
void show_busy_cursor();
void hide_busy_cursor();
// Whether the wait cursor is shown; any thread may ask.
bool busy_cursor_shown();

// Runs `work` on a thread of its own while the calling (GUI) thread waits for it without
// handling a single event, so the command still runs to its end before the next event
// and nothing else in the program happens meanwhile. When the work takes longer than
// `delay`, the pointer shows the wait cursor until it ends; quick work shows nothing. What
// `work` returns or throws is returned or thrown here. `work` must not touch widgets.
template <class Work>
auto run_with_busy_cursor(Work&& work,
                          std::chrono::milliseconds delay = std::chrono::milliseconds(200)) {
    auto done = std::async(std::launch::async, std::forward<Work>(work));
    if (done.wait_for(delay) != std::future_status::ready) {
        show_busy_cursor();
        done.wait();
        hide_busy_cursor();
    }
    return done.get();
}

// run_with_busy_cursor() for work that reports its progress: when it takes longer than
// `window_delay`, `dialogs` shows the progress window (with キャンセル, see
// Dialogs::show_progress) instead of the wait cursor until it ends; `window_shown` then
// says so. Its event loop runs meanwhile, but the window is modal, so no input reaches
// the rest of the program.
template <class Work>
auto run_with_progress(Dialogs& dialogs, QWidget* parent, const QString& label,
                       WorkProgress& progress, Work&& work, bool& window_shown,
                       std::chrono::milliseconds cursor_delay = std::chrono::milliseconds(200),
                       std::chrono::milliseconds window_delay = std::chrono::milliseconds(1000)) {
    window_shown = false;
    auto done = std::async(std::launch::async, std::forward<Work>(work));
    if (done.wait_for(cursor_delay) != std::future_status::ready) {
        show_busy_cursor();
        const bool quick = done.wait_for(window_delay - cursor_delay) == std::future_status::ready;
        hide_busy_cursor();
        if (!quick) {
            window_shown = true;
            dialogs.show_progress(parent, label, progress, [&done] {
                return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            });
        }
    }
    return done.get();
}

} // namespace quorlin
