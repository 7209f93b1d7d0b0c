// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "encoding_writer.h"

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

} // namespace

EncodingWriter::EncodingWriter(const QString& path, LineEnding eol)
    : file_(path), encoder_(eol), writer_([this] { write_chunks(); }) {
    pending_.reserve(chunk_capacity);
}

EncodingWriter::~EncodingWriter() {
    stop_writing();
}

bool EncodingWriter::add(QStringView piece) {
    for (qsizetype at = 0; !failed_ && at < piece.size(); at += slice) {
        encoder_.add(piece.sliced(at, std::min(slice, piece.size() - at)), pending_);
        if (pending_.size() >= chunk)
            hand_over();
    }
    return !failed_;
}

void EncodingWriter::hand_over() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return chunks_.size() < waiting_chunks || failed_; });
    if (!failed_)
        chunks_.push_back(std::move(pending_));
    pending_ = std::exchange(spare_, QByteArray());
    pending_.resize(0);
    pending_.reserve(chunk_capacity);
    lock.unlock();
    changed_.notify_all();
}

void EncodingWriter::write_chunks() {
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
        const bool written = !failed_ && file_.write(bytes);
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

void EncodingWriter::stop_writing() {
    if (!writer_.joinable())
        return;
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    writer_.join();
}

WriteResult EncodingWriter::finish() {
    if (!failed_) {
        encoder_.finish(pending_);
        hand_over();
    }
    // The writing thread empties the queue before it ends.
    stop_writing();
    WriteResult result = file_.commit();
    if (result.ok)
        result.replaced_surrogates = encoder_.replaced_surrogates();
    return result;
}

} // namespace quorlin
