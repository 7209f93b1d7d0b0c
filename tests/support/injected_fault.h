// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "fault_points.h"

#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <new>
#include <thread>

// While one lives, the `nth` time a save or an Open reaches `step` throws std::bad_alloc,
// as running out of memory there would. With OtherThread only the threads other than the
// one that made it count, and that one waits at the step (a few seconds at most) until
// another thread has met the fault: so a helper thread surely meets it first. One at a
// time.
class InjectedFault {
public:
    using Step = quorlin::fault_points::Step;
    enum class Where { AnyThread, OtherThread };

    InjectedFault(Step step, int nth, Where where = Where::AnyThread) {
        step_ = step;
        left_ = nth;
        only_others_ = where == Where::OtherThread;
        owner_ = std::this_thread::get_id();
        thrown_ = false;
        quorlin::fault_points::hook.store(&reached);
    }
    InjectedFault(const InjectedFault&) = delete;
    InjectedFault& operator=(const InjectedFault&) = delete;
    ~InjectedFault() { quorlin::fault_points::hook.store(nullptr); }

    bool thrown() const { return thrown_; }

private:
    static void reached(Step step) {
        if (step != step_)
            return;
        if (only_others_ && std::this_thread::get_id() == owner_) {
            const QDeadlineTimer deadline(10000);
            while (!thrown_ && !deadline.hasExpired())
                QThread::msleep(1);
            return;
        }
        if (left_.fetch_sub(1) == 1) {
            thrown_ = true;
            throw std::bad_alloc();
        }
    }

    static inline Step step_ = Step::WriterBuffer;
    static inline std::atomic<int> left_ = 0;
    static inline bool only_others_ = false;
    static inline std::thread::id owner_;
    static inline std::atomic<bool> thrown_ = false;
};
