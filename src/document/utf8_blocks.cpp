// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "utf8_blocks.h"

#include "utf8_normalize.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace quorlin {

namespace {

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Whether a cut just before byte `at` splits neither a character nor a CR LF.
bool cut_fits(const unsigned char* bytes, qsizetype at) {
    return !is_continuation(bytes[at]) && !(bytes[at - 1] == '\r' && bytes[at] == '\n');
}

} // namespace

qsizetype utf8_cut(QByteArrayView text, qsizetype nominal) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    Q_ASSERT(nominal >= 0 && nominal < text.size());
    // A character is at most four bytes, so three steps back find its start.
    for (qsizetype at = nominal; at > 0 && at >= nominal - 3; --at) {
        if (cut_fits(bytes, at))
            return at;
    }
    for (qsizetype at = std::max<qsizetype>(nominal, 1); at < text.size(); ++at) {
        if (cut_fits(bytes, at) || at >= nominal + 3)
            return at;
    }
    return text.size();
}

bool index_utf8(char* storage, qint64 from, qint64 to, std::vector<Utf8Text::Block>& blocks,
                qsizetype block_size) {
    block_size = std::max<qsizetype>(block_size, 1);
    while (from < to) {
        const qint64 cut =
            to - from <= block_size
                ? to
                : from + utf8_cut(QByteArrayView(storage + from, to - from), block_size);
        LineSummary lines;
        const qsizetype bytes = normalize_utf8(storage + from, qsizetype(cut - from), lines);
        if (bytes < 0)
            return false;
        Utf8Text::Block block;
        block.byte_start = from;
        block.bytes = std::uint32_t(bytes);
        block.set_lines(lines);
        blocks.push_back(block);
        from = cut;
    }
    return true;
}

std::optional<TextBuffer> decode_document_buffer(QByteArrayView bytes, qsizetype block_size) {
    DocumentBufferDecoder decoder(bytes.size(), block_size);
    if (!decoder.add(bytes))
        return std::nullopt;
    return decoder.finish();
}

DocumentBufferDecoder::DocumentBufferDecoder(qint64 expected_bytes, qsizetype block_size)
    : storage_(expected_bytes), block_size_(block_size) {}

bool DocumentBufferDecoder::add(QByteArrayView block) {
    if (failed_)
        return false;
    if (size_ + block.size() > storage_.size()) {
        // The file grew while it was read (or its size was not known).
        const qint64 wanted = std::max(size_ + block.size(), storage_.size() + storage_.size() / 2);
        if (!storage_.resize(wanted))
            throw std::bad_alloc();
    }
    if (!block.isEmpty())
        std::memcpy(storage_.data() + size_, block.data(), std::size_t(block.size()));
    size_ += block.size();
    // Checked a megabyte at a time, as they come, so that bytes that are not UTF-8 end
    // the reading early; the last few bytes wait, as they may be cut inside a character.
    constexpr qint64 step = qint64(1) << 20;
    if (size_ - indexed_ > step) {
        const QByteArrayView waiting(storage_.data() + indexed_, size_ - indexed_);
        const qint64 cut = indexed_ + utf8_cut(waiting, waiting.size() - 4);
        if (!index_up_to(cut))
            return false;
    }
    return true;
}

bool DocumentBufferDecoder::index_up_to(qint64 end) {
    if (!index_utf8(storage_.data(), indexed_, end, blocks_, block_size_)) {
        failed_ = true;
        return false;
    }
    indexed_ = end;
    return true;
}

std::optional<TextBuffer> DocumentBufferDecoder::finish() {
    if (failed_ || !index_up_to(size_))
        return std::nullopt;
    return TextBuffer(Utf8Text(std::move(storage_), std::move(blocks_)));
}

} // namespace quorlin
