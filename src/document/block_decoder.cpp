// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "block_decoder.h"

#include "document_codec.h"
#include "fault_points.h"

#include <QByteArrayView>
#include <QString>
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace quorlin {

namespace {

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Where to cut the bytes near `nominal` so that no character and no CR LF is cut in two:
// `peek` holds the bytes from `from` up to and including the one at `nominal`. A cut at
// the first byte of a character decodes exactly as the whole does. Where four
// continuation bytes come in a row the bytes are no UTF-8 at all, and the block that
// starts with a continuation fails as the whole does.
qint64 character_cut(const unsigned char* peek, qint64 from, qint64 nominal) {
    qint64 at = nominal - from;
    while (at > 0 && at > nominal - from - 3 && is_continuation(peek[at]))
        --at;
    if (is_continuation(peek[at]))
        return nominal;
    if (at > 0 && peek[at - 1] == '\r' && peek[at] == '\n')
        --at;
    return from + at;
}

// Gigabytes of text written into fresh memory fault in page by page; huge pages, where
// the system hands them out on request, make that a five-hundredth of the faults.
void ask_for_huge_pages(QString& text) {
#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t page = 4096;
    const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
    const std::uintptr_t end = begin + std::uintptr_t(text.size()) * sizeof(char16_t);
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t last = end & ~(page - 1);
    if (last > first + (std::uintptr_t(4) << 20)) // only worth it for a few huge pages
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    Q_UNUSED(text);
#endif
}

// The work of one decode_document_blocks() call, shared by its threads. Blocks are taken
// in order; each block's place in the text follows from the lengths of the blocks
// before it, counted as soon as each block is read, so that every block is decoded
// straight into its place while the blocks before it may still be decoding.
class BlockWork {
public:
    BlockWork(qint64 size, const ReadAt& read_at, BlockPlan plan) : read_at_(read_at) {
        const qint64 block_size = std::max<qsizetype>(plan.block_size, 1);
        const qint64 blocks = (size + block_size - 1) / block_size;
        cuts_.resize(std::size_t(blocks + 1));
        cuts_.back() = size;
        unsigned char peek[5];
        for (qint64 k = 1; k < blocks; ++k) {
            const qint64 nominal = k * block_size;
            const qint64 from = std::max<qint64>(nominal - 4, 0);
            const qint64 length = nominal - from + 1;
            if (read_at_(from, reinterpret_cast<char*>(peek), length) != length) {
                unreadable_ = true;
                return;
            }
            cuts_[std::size_t(k)] =
                std::max(character_cut(peek, from, nominal), cuts_[std::size_t(k - 1)]);
        }
        for (std::size_t k = 0; k + 1 < cuts_.size(); ++k)
            longest_block_ = std::max(longest_block_, cuts_[k + 1] - cuts_[k]);
        starts_.resize(cuts_.size());
        breaks_.resize(cuts_.size() - 1);
        first_failure_ = block_count();
        text_ = QString(qsizetype(size), Qt::Uninitialized);
        ask_for_huge_pages(text_);
    }

    bool unreadable() const { return unreadable_; }
    qsizetype block_count() const { return qsizetype(cuts_.size()) - 1; }

    // Takes blocks until there are none left, or none that could change the outcome.
    void run() {
        try {
            std::unique_ptr<char[]> bytes(
                new char[std::size_t(std::max<qint64>(longest_block_, 1))]);
            while (decode_next(bytes.get())) {
            }
        } catch (...) {
            // Out of memory, most likely: every thread stops, and the caller's thread
            // throws it on.
            stop(std::current_exception());
        }
    }

    // Stops every thread at its next block; finish() throws `exception` on.
    void stop(std::exception_ptr exception) {
        const std::lock_guard lock(mutex_);
        if (!exception_)
            exception_ = std::move(exception);
        fail(-1, BlocksOutcome::ReadAgain);
    }

    // The text once every thread has ended.
    DecodedBlocks finish() {
        if (exception_)
            std::rethrow_exception(exception_);
        DecodedBlocks result;
        if (first_failure_ < block_count()) {
            result.outcome = failure_;
            return result;
        }
        result.outcome = BlocksOutcome::Decoded;
        std::size_t breaks = 0;
        for (const std::vector<std::uint32_t>& block : breaks_)
            breaks += block.size();
        // Reserved, not filled: the index's pages are touched only as each block's breaks
        // move in and that block's own are freed.
        result.buffer.line_breaks.reserve(breaks);
        for (std::vector<std::uint32_t>& block : breaks_) {
            result.buffer.line_breaks.insert(result.buffer.line_breaks.end(), block.begin(),
                                             block.end());
            std::vector<std::uint32_t>().swap(block);
        }
        text_.truncate(qsizetype(starts_.back()));
        text_.squeeze();
        result.buffer.text = std::move(text_);
        return result;
    }

private:
    // Reads, places and decodes the next block; false once there is nothing left to do.
    bool decode_next(char* bytes) {
        qsizetype k;
        {
            const std::lock_guard lock(mutex_);
            if (next_ >= block_count() || next_ > first_failure_)
                return false;
            k = next_++;
        }
        fault_points::reach(fault_points::Step::DecodeBlock);
        const qint64 from = cuts_[std::size_t(k)];
        const qint64 length = cuts_[std::size_t(k) + 1] - from;
        const bool read = length == 0 || read_at_(from, bytes, length) == length;
        const QByteArrayView block(bytes, read ? length : 0);
        const codec_internal::DecodedSize counted = codec_internal::decoded_size(block);
        const qsizetype units = counted.units;

        qint64 start;
        {
            std::unique_lock lock(mutex_);
            placed_.wait(lock, [&] { return placed_blocks_ >= k || first_failure_ < k; });
            if (first_failure_ < k)
                return false;
            if (!read) {
                fail(k, BlocksOutcome::ReadAgain);
                return false;
            }
            // UTF-8 never gives more units than bytes. Holding to that, no block's text
            // starts after its bytes do, so each fits in the room of its bytes.
            if (units > length) {
                fail(k, BlocksOutcome::NotUtf8);
                return false;
            }
            start = starts_[std::size_t(k)];
            starts_[std::size_t(k) + 1] = start + units;
            placed_blocks_ = k + 1;
        }
        placed_.notify_all();

        char16_t* const text = reinterpret_cast<char16_t*>(text_.data());
        char16_t* out = text + start;
        // Grown as they come, not reserved from the count: a big block's breaks then live
        // in memory of their own, handed back as each moves into the index.
        std::vector<std::uint32_t>& breaks = breaks_[std::size_t(k)];
        const bool decoded = codec_internal::decode_indexed(block, out, text, breaks);
        if (!decoded || out - text != start + units ||
            qsizetype(breaks.size()) != counted.line_breaks) {
            // Counted and written differ only where the decoder stopped at bytes that are
            // not UTF-8; should they differ otherwise, the source is read again in order.
            const std::lock_guard lock(mutex_);
            fail(k, decoded ? BlocksOutcome::ReadAgain : BlocksOutcome::NotUtf8);
            return false;
        }
        return true;
    }

    // Notes a failure of block `k` (under the lock): the earliest one decides, as when the
    // bytes are read in order.
    void fail(qsizetype k, BlocksOutcome outcome) {
        if (k < first_failure_) {
            first_failure_ = k;
            failure_ = outcome;
        }
        placed_.notify_all();
    }

    const ReadAt& read_at_;
    std::vector<qint64> cuts_;   // block k is [cuts_[k], cuts_[k + 1])
    std::vector<qint64> starts_; // where block k's text starts, once placed
    std::vector<std::vector<std::uint32_t>> breaks_;
    qint64 longest_block_ = 0;
    bool unreadable_ = false;
    QString text_;

    std::mutex mutex_;
    std::condition_variable placed_;
    qsizetype next_ = 0;
    qsizetype placed_blocks_ = 0; // blocks whose start (and length) are known
    qsizetype first_failure_ = 0;
    BlocksOutcome failure_ = BlocksOutcome::Decoded;
    std::exception_ptr exception_;
};

} // namespace

DecodedBlocks decode_document_blocks(qint64 size, const ReadAt& read_at, BlockPlan plan) {
    DecodedBlocks result;
    // Every byte gives at most one unit: the buffer's 32-bit offsets hold.
    if (size < 0 || size > max_buffer_length) {
        result.outcome = size < 0 ? BlocksOutcome::ReadAgain : BlocksOutcome::NotUtf8;
        return result;
    }
    BlockWork work(size, read_at, plan);
    if (work.unreadable()) {
        result.outcome = BlocksOutcome::ReadAgain;
        return result;
    }
    const int cores = int(std::max(std::thread::hardware_concurrency(), 1u));
    const qsizetype threads =
        std::min<qsizetype>(plan.threads > 0 ? plan.threads : cores, work.block_count());
    // Joined however this function is left, before `work` goes.
    struct Helpers {
        std::vector<std::thread> threads;
        void join() {
            for (std::thread& thread : threads) {
                if (thread.joinable())
                    thread.join();
            }
        }
        ~Helpers() { join(); }
    } helpers;
    for (qsizetype i = 1; i < threads; ++i) {
        try {
            fault_points::reach(fault_points::Step::DecoderHelper);
            helpers.threads.emplace_back([&work] { work.run(); });
        } catch (const std::system_error&) {
            break; // no more threads to be had: fewer do the work
        } catch (...) {
            // Out of memory: the helpers that run stop, and it is thrown on below.
            work.stop(std::current_exception());
            break;
        }
    }
    work.run();
    helpers.join();
    result = work.finish();
    if (result.outcome != BlocksOutcome::Decoded)
        return result;
    // The source must end where its size said.
    char beyond;
    if (read_at(size, &beyond, 1) != 0)
        return DecodedBlocks{BlocksOutcome::ReadAgain, {}};
    return result;
}

} // namespace quorlin
