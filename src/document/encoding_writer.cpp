// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "encoding_writer.h"

#include <algorithm>

namespace quorlin {

namespace {

// Bytes that wait before a write, and how much of a piece is encoded at once.
constexpr qsizetype chunk = qsizetype(1) << 20;
constexpr qsizetype slice = qsizetype(1) << 18;

} // namespace

EncodingWriter::EncodingWriter(const QString& path, LineEnding eol) : file_(path), encoder_(eol) {}

bool EncodingWriter::add(QStringView piece) {
    for (qsizetype at = 0; !failed_ && at < piece.size(); at += slice) {
        encoder_.add(piece.sliced(at, std::min(slice, piece.size() - at)), pending_);
        if (pending_.size() >= chunk) {
            failed_ = !file_.write(pending_);
            pending_.resize(0);
        }
    }
    return !failed_;
}

WriteResult EncodingWriter::finish() {
    if (!failed_) {
        encoder_.finish(pending_);
        file_.write(pending_);
    }
    WriteResult result = file_.commit();
    if (result.ok)
        result.replaced_surrogates = encoder_.replaced_surrogates();
    return result;
}

} // namespace quorlin
