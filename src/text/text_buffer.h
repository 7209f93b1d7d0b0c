// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "line_summary.h"
#include "utf8_text.h"

#include <QString>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <vector>

namespace quorlin {

// Text kept in one block, never changed where a piece points. The text a file was opened
// with is held as its UTF-8 bytes (a Utf8Text); everything typed or pasted is UTF-16,
// appended to a buffer that keeps the offset of every line break in it. Offsets are
// UTF-16 code units, as in QString, whatever the buffer holds; '\n' is the only line
// break (U+2028, U+2029, U+0085, NUL… are ordinary characters).
class TextBuffer {
public:
    TextBuffer();
    // A UTF-16 buffer of `text`, its line breaks found in one pass.
    static TextBuffer from_text(QString text);
    // The bytes of an opened file.
    explicit TextBuffer(Utf8Text text);
    TextBuffer(TextBuffer&&) noexcept;
    TextBuffer& operator=(TextBuffer&&) noexcept;
    ~TextBuffer();

    // Appends to the end of a UTF-16 buffer and records the line breaks of what was
    // appended.
    void append(QStringView more);

    bool holds_utf8() const { return holds_utf8_; }
    qsizetype length() const { return holds_utf8_ ? utf8_.length() : utf16_.size(); }
    bool empty() const { return length() == 0; }
    // What the buffer keeps in memory.
    qint64 memory_use() const;

    char16_t at(qsizetype offset) const;
    // The text of [from, from + count), clamped: a copy, for who asks for it.
    QString text(qsizetype from, qsizetype count) const;
    QString text() const { return text(0, length()); }
    // The lines of [from, to): O(log + block) whatever their number.
    LineSummary lines(qsizetype from, qsizetype to) const;
    // How many line breaks lie before `offset`, and where break number `index` (from 0)
    // is.
    qsizetype breaks_before(qsizetype offset) const;
    qsizetype break_at(qsizetype index) const;
    qsizetype line_breaks() const;
    // Hands out [from, to) as UTF-16, in order; each view is valid only during its call.
    // False when `sink` stopped it.
    bool for_each_chunk(qsizetype from, qsizetype to,
                        const std::function<bool(QStringView)>& sink) const;
    // The same stretch as the buffer holds it: UTF-16, or UTF-8 bytes (see Utf8Text).
    bool for_each_span(qsizetype from, qsizetype to,
                       const std::function<bool(const StoredSpan&)>& sink) const;

private:
    // The longest line between two line breaks of a UTF-16 buffer (indices into
    // breaks_, first < last): the lines that end at breaks first + 1 … last, without
    // their breaks. O(block) whatever the number of lines: the maxima of blocks of lines
    // are kept (see longest_index_), built on first use after a change.
    qsizetype longest_between_breaks(std::size_t first, std::size_t last) const;

    // The longest line of each block of `block_lines` lines (line i is the one that ends
    // at break i + 1), and of each block of `block_lines` blocks. Extended, never
    // rebuilt, when breaks are appended: the buffer only grows.
    struct LongestIndex {
        std::vector<std::uint32_t> blocks;
        std::vector<std::uint32_t> superblocks;
        std::size_t lines = 0; // lines indexed so far
    };
    void extend_longest_index() const;
    std::uint32_t line_between(std::size_t line) const {
        return breaks_[line + 1] - breaks_[line] - 1;
    }

    bool holds_utf8_ = false;
    QString utf16_;
    // Offsets of the '\n' in utf16_, ascending.
    std::vector<std::uint32_t> breaks_;
    mutable LongestIndex longest_index_;
    Utf8Text utf8_;
};

// The largest UTF-16 buffer (typed and pasted text): offsets within one are 32-bit. The
// text of an opened file has no such limit.
inline constexpr qsizetype max_buffer_length = qsizetype(UINT32_MAX);

} // namespace quorlin
