// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QtGlobal>
#include <algorithm>
#include <atomic>

namespace quorlin {

// How far a long Open or Save has come, and whether the user asked it to stop: shared by
// the thread doing the work, which reports and checks, and the window, which shows it.
class WorkProgress {
public:
    void set_total(qint64 total) { total_ = total; }
    void advance(qint64 amount) { done_ += amount; }
    // From 0 to 1 (0 while the total is not known).
    double fraction() const {
        const qint64 total = total_;
        return total <= 0 ? 0.0 : std::clamp(double(done_) / double(total), 0.0, 1.0);
    }
    void cancel() { cancelled_ = true; }
    bool cancelled() const { return cancelled_; }

private:
    std::atomic<qint64> done_{0};
    std::atomic<qint64> total_{0};
    std::atomic<bool> cancelled_{false};
};

} // namespace quorlin
