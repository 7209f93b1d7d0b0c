// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <vector>

namespace quorlin {

// Text kept in one block, with the offset of every line break in it. The text a file
// was opened with is one such buffer, never changed; everything typed or pasted is
// appended to another. Offsets are UTF-16 code units, as in QString; '\n' is the only
// line break (U+2028, U+2029, U+0085, NUL… are ordinary characters).
struct TextBuffer {
    QString text;
    // Offsets of the '\n' in `text`, ascending.
    std::vector<std::uint32_t> line_breaks;

    // A buffer of `text`, its line breaks found in one pass.
    static TextBuffer from_text(QString text);
    // Appends to the end and records the line breaks of what was appended.
    void append(QStringView more);
    // How many line breaks lie in [from, to).
    qsizetype breaks_in(qsizetype from, qsizetype to) const;
    // The length of the longest line that lies between two line breaks of [first, last]
    // (indices into line_breaks, first < last): the lines that end at breaks first + 1 …
    // last, without their breaks. O(block) whatever the number of lines: the maxima of
    // blocks of lines are kept (see longest_index_), built on first use after a change.
    qsizetype longest_between_breaks(std::size_t first, std::size_t last) const;

private:
    // The longest line of each block of `block_lines` lines (line i is the one that ends
    // at break i + 1), and of each block of `block_lines` blocks. Extended, never
    // rebuilt, when breaks are appended: the buffer only grows.
    struct LongestIndex {
        std::vector<std::uint32_t> blocks;
        std::vector<std::uint32_t> superblocks;
        std::size_t lines = 0; // lines indexed so far
    };
    mutable LongestIndex longest_index_;
    void extend_longest_index() const;
    std::uint32_t line_between(std::size_t line) const {
        return line_breaks[line + 1] - line_breaks[line] - 1;
    }
};

// The largest buffer (and so the largest document part) the model holds: offsets within a
// buffer are 32-bit.
inline constexpr qsizetype max_buffer_length = qsizetype(UINT32_MAX);

} // namespace quorlin
