// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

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

} // namespace quorlin
