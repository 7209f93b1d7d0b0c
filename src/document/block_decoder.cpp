// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "block_decoder.h"

#include "fault_points.h"
#include "utf8_blocks.h"

#include <QByteArrayView>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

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

// The work of one decode_document_blocks() call, shared by its threads. Each block is
// read straight into its place in the storage (the file's own offsets), checked, its line
// ends rewritten and cut into the text's small blocks, independently of the others.
class BlockWork {
public:
    BlockWork(qint64 size, const ReadAt& read_at, BlockPlan plan, WorkProgress* progress)
        : read_at_(read_at), index_block_(plan.index_block), progress_(progress) {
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
        indexed_.resize(cuts_.size() - 1);
        first_failure_ = block_count();
        if (plan.disk_folder.isEmpty()) {
            storage_ = ByteStorage(size);
            if (size > 0 && storage_.empty())
                throw std::bad_alloc();
        } else {
            storage_ = ByteStorage::on_disk(size, plan.disk_folder, &no_room_);
            if (size > 0 && storage_.empty() && no_room_.isEmpty())
                no_room_ = QStringLiteral("no room on disk");
        }
    }

    bool unreadable() const { return unreadable_; }
    // Why the room for the bytes could not be made; empty when it was.
    const QString& no_room() const { return no_room_; }
    qsizetype block_count() const { return qsizetype(cuts_.size()) - 1; }

    // Takes blocks until there are none left, or none that could change the outcome.
    void run() {
        try {
            while (decode_next()) {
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
        std::size_t count = 0;
        for (const std::vector<Utf8Text::Block>& blocks : indexed_)
            count += blocks.size();
        std::vector<Utf8Text::Block> blocks;
        blocks.reserve(count);
        for (std::vector<Utf8Text::Block>& some : indexed_) {
            blocks.insert(blocks.end(), some.begin(), some.end());
            std::vector<Utf8Text::Block>().swap(some);
        }
        result.outcome = BlocksOutcome::Decoded;
        result.buffer = TextBuffer(Utf8Text(std::move(storage_), std::move(blocks)));
        return result;
    }

private:
    // Reads and indexes the next block; false once there is nothing left to do.
    bool decode_next() {
        qsizetype k;
        {
            const std::lock_guard lock(mutex_);
            if (next_ >= block_count() || next_ > first_failure_)
                return false;
            k = next_++;
        }
        fault_points::reach(fault_points::Step::DecodeBlock);
        if (progress_ && progress_->cancelled()) {
            const std::lock_guard lock(mutex_);
            fail(k, BlocksOutcome::Cancelled);
            return false;
        }
        const qint64 from = cuts_[std::size_t(k)];
        const qint64 to = cuts_[std::size_t(k) + 1];
        if (to > from && read_at_(from, storage_.data() + from, to - from) != to - from) {
            const std::lock_guard lock(mutex_);
            fail(k, BlocksOutcome::ReadAgain);
            return false;
        }
        if (!index_utf8(storage_.data(), from, to, indexed_[std::size_t(k)], index_block_)) {
            const std::lock_guard lock(mutex_);
            fail(k, BlocksOutcome::NotUtf8);
            return false;
        }
        if (progress_)
            progress_->advance(to - from);
        return true;
    }

    // Notes a failure of block `k` (under the lock): the earliest one decides, as when the
    // bytes are read in order.
    void fail(qsizetype k, BlocksOutcome outcome) {
        if (k < first_failure_) {
            first_failure_ = k;
            failure_ = outcome;
        }
    }

    const ReadAt& read_at_;
    const qsizetype index_block_;
    WorkProgress* const progress_;
    std::vector<qint64> cuts_; // block k is [cuts_[k], cuts_[k + 1])
    std::vector<std::vector<Utf8Text::Block>> indexed_;
    bool unreadable_ = false;
    QString no_room_;
    ByteStorage storage_;

    std::mutex mutex_;
    qsizetype next_ = 0;
    qsizetype first_failure_ = 0;
    BlocksOutcome failure_ = BlocksOutcome::Decoded;
    std::exception_ptr exception_;
};

} // namespace

DecodedBlocks decode_document_blocks(qint64 size, const ReadAt& read_at, BlockPlan plan,
                                     WorkProgress* progress) {
    DecodedBlocks result;
    if (size < 0) {
        result.outcome = BlocksOutcome::ReadAgain;
        return result;
    }
    if (progress)
        progress->set_total(size);
    BlockWork work(size, read_at, plan, progress);
    if (work.unreadable()) {
        result.outcome = BlocksOutcome::ReadAgain;
        return result;
    }
    if (!work.no_room().isEmpty()) {
        result.outcome = BlocksOutcome::NoRoom;
        result.error = work.no_room();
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
        return DecodedBlocks{BlocksOutcome::ReadAgain, {}, {}};
    return result;
}

} // namespace quorlin
