// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <atomic>

// The steps of a save or an Open where memory may run out on a thread of their own, named
// so that a test can make one of them throw std::bad_alloc, as it would then, or hold a
// thread there to order it against another. Only the tests set the hook; in the program
// it stays null and each step costs one load.
namespace quorlin::fault_points {

enum class Step {
    WriterBuffer,  // a save's first chunk storage, in the caller's thread
    WriterThread,  // starting a save's writing thread
    HandOver,      // a chunk handed to the writing thread, in the caller's thread
    WriteChunk,    // the writing thread, before it writes each chunk
    StopWriting,   // the writing thread told to end, before it is waited for
    DecoderHelper, // starting each helper thread of an Open
    DecodeBlock,   // each block of an Open, on whichever thread decodes it
};

using Hook = void (*)(Step);

inline std::atomic<Hook> hook{nullptr};

inline void reach(Step step) {
    if (const Hook call = hook.load(std::memory_order_acquire)) [[unlikely]]
        call(step);
}

} // namespace quorlin::fault_points
