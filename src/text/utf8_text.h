// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "byte_storage.h"
#include "line_summary.h"

#include <QByteArrayView>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace quorlin {

// A stretch of text as its buffer holds it: UTF-16 units, or whole UTF-8 characters
// (exactly one of the two is set), and how many UTF-16 units it is.
struct StoredSpan {
    QStringView utf16;
    QByteArrayView utf8;
    qsizetype units = 0;
};

// Text held as the UTF-8 bytes it was read as: the text a file was opened with, about the
// size of the file itself. The bytes are valid UTF-8 with '\n' as the only line break
// (other line ends already rewritten), cut into blocks of tens of KiB at character
// boundaries. Each block knows its UTF-16 length and its lines, so any UTF-16 offset, line
// break or line length is found in O(log blocks + one block), and only the text asked for
// is ever decoded.
class Utf8Text {
public:
    // Where a block's bytes lie in the storage and what they hold (UTF-16 units).
    struct Block {
        qint64 byte_start = 0;
        std::uint32_t bytes = 0;
        std::uint32_t units = 0;
        std::uint32_t breaks = 0;
        std::uint32_t head = 0;
        std::uint32_t tail = 0;
        std::uint32_t inner = 0;
        LineSummary lines() const { return {units, breaks, head, tail, inner}; }
        void set_lines(const LineSummary& lines);
        // All ASCII: each byte one unit, so offsets need no walk through the bytes.
        bool ascii() const { return bytes == units; }
    };

    Utf8Text();
    // `blocks` in text order, each within `storage`, each holding whole characters.
    Utf8Text(ByteStorage storage, std::vector<Block> blocks);
    Utf8Text(Utf8Text&&) noexcept;
    Utf8Text& operator=(Utf8Text&&) noexcept;
    ~Utf8Text();

    // In UTF-16 units.
    // (A text moved from is empty.)
    qsizetype length() const { return unit_starts_.empty() ? 0 : unit_starts_.back(); }
    qsizetype line_breaks() const { return break_starts_.empty() ? 0 : break_starts_.back(); }
    qsizetype block_count() const { return qsizetype(blocks_.size()); }
    const Block& block(qsizetype index) const { return blocks_[std::size_t(index)]; }
    // What the text keeps in memory: its bytes (unless they are held on disk) and its index.
    qint64 memory_use() const;

    char16_t at(qsizetype offset) const;
    // The lines of [from, to).
    LineSummary lines(qsizetype from, qsizetype to) const;
    // How many line breaks lie before `offset`.
    qsizetype breaks_before(qsizetype offset) const;
    // The offset of line break number `index` (from 0; < line_breaks()).
    qsizetype break_at(qsizetype index) const;
    // Hands out [from, to) decoded to UTF-16, a chunk at a time; each view is valid only
    // during its call. False when `sink` stopped it.
    bool for_each_chunk(qsizetype from, qsizetype to,
                        const std::function<bool(QStringView)>& sink) const;
    // Hands out [from, to) as its bytes, a block at a time; a surrogate half at either
    // end (a cut inside a character beyond U+FFFF) comes as one UTF-16 unit.
    bool for_each_span(qsizetype from, qsizetype to,
                       const std::function<bool(const StoredSpan&)>& sink) const;

    // The lines of valid UTF-8 whose only line break is '\n'.
    static LineSummary summarize(QByteArrayView bytes);

private:
    const unsigned char* bytes_of(qsizetype block) const;
    qsizetype block_of(qsizetype offset) const;
    LineSummary block_lines(qsizetype block, qsizetype from, qsizetype to) const;
    LineSummary blocks_lines(qsizetype first, qsizetype last) const;

    std::uint64_t id_; // never the same for two texts (see place_in)
    ByteStorage storage_;
    std::vector<Block> blocks_;
    // Units and breaks before each block, and after the last.
    std::vector<qint64> unit_starts_;
    std::vector<qint64> break_starts_;
    // The blocks' lines, summed in a segment tree: leaves at [n, 2n).
    std::vector<LineSummary> sums_;
};

} // namespace quorlin
