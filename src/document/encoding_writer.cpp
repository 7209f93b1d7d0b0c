// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "encoding_writer.h"

#include "fault_points.h"

#include <algorithm>
#include <utility>

namespace quorlin {

namespace {

// Bytes in a chunk, how many chunks may wait, and how much of a piece is encoded at once:
// with the chunk being written and the one being encoded, four chunks of at most
// chunk + 3 * slice bytes, under 3 MiB in all.
constexpr qsizetype chunk = qsizetype(1) << 19;
constexpr std::size_t waiting_chunks = 2;
constexpr qsizetype slice = qsizetype(1) << 16;
// What a chunk's storage may have to hold: the encoder reserves room for three bytes a
// unit and a held line break and surrogate before it writes a slice.
constexpr qsizetype chunk_capacity = chunk + 3 * slice + 64;

QByteArray chunk_storage() {
    fault_points::reach(fault_points::Step::WriterBuffer);
    QByteArray bytes;
    bytes.reserve(chunk_capacity);
    return bytes;
}

} // namespace

EncodingWriter::EncodingWriter(const QString& path, LineEnding eol)
    : pending_(chunk_storage()), encoder_(eol), file_(path) {
    // The file may be cut short already (an in-place rewrite): a thread that cannot start
    // fails the save through finish(), which can name the copy of the old bytes.
    try {
        fault_points::reach(fault_points::Step::WriterThread);
        writer_ = std::thread([this] { write_chunks(); });
    } catch (...) {
        thrown_ = std::current_exception();
        failed_ = true;
    }
}

EncodingWriter::~EncodingWriter() {
    stop_writing(false);
}

template <class View, class Encode>
bool EncodingWriter::add_in_slices(View text, const Encode& encode) {
    for (qsizetype at = 0; !failed_ && at < text.size(); at += slice) {
        encode(text.sliced(at, std::min(slice, text.size() - at)));
        if (pending_.size() >= chunk)
            hand_over();
    }
    return !failed_;
}

bool EncodingWriter::add(QStringView piece) {
    return add_in_slices(piece, [this](QStringView part) { encoder_.add(part, pending_); });
}

bool EncodingWriter::add_utf8(QByteArrayView bytes) {
    return add_in_slices(bytes, [this](QByteArrayView part) { encoder_.add_utf8(part, pending_); });
}

void EncodingWriter::hand_over() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return chunks_.size() < waiting_chunks || failed_; });
    if (!failed_)
        chunks_.push_back(std::move(pending_));
    pending_ = std::exchange(spare_, QByteArray());
    lock.unlock();
    changed_.notify_all();
    pending_.resize(0);
    fault_points::reach(fault_points::Step::HandOver);
    pending_.reserve(chunk_capacity);
}

void EncodingWriter::write_chunks() noexcept {
    for (;;) {
        QByteArray bytes;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !chunks_.empty() || closing_; });
            if (chunks_.empty())
                return;
            bytes = std::move(chunks_.front());
            chunks_.pop_front();
        }
        bool written = false;
        try {
            fault_points::reach(fault_points::Step::WriteChunk);
            written = !failed_ && file_.write(bytes);
        } catch (...) {
            // Handed to the caller's thread, which throws it on once this one has ended.
            thrown_ = std::current_exception();
        }
        {
            const std::lock_guard lock(mutex_);
            if (!written) {
                // Nothing more is written: the chunks that wait are dropped.
                failed_ = true;
                chunks_.clear();
            }
            spare_ = std::move(bytes);
        }
        changed_.notify_all();
    }
}

void EncodingWriter::stop_writing(bool write_waiting) {
    if (!writer_.joinable())
        return;
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
        if (!write_waiting)
            chunks_.clear();
    }
    changed_.notify_all();
    fault_points::reach(fault_points::Step::StopWriting);
    writer_.join();
}

WriteResult EncodingWriter::finish() {
    if (!failed_) {
        encoder_.finish(pending_);
        hand_over();
    }
    // The writing thread empties the queue before it ends.
    stop_writing(true);
    if (thrown_)
        std::rethrow_exception(thrown_);
    WriteResult result = file_.commit();
    if (result.ok)
        result.replaced_surrogates = encoder_.replaced_surrogates();
    return result;
}

WriteResult EncodingWriter::abandon(const QString& reason) {
    stop_writing(false);
    return file_.abandon(reason);
}

} // namespace quorlin
