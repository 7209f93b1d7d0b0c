// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "text_buffer.h"

#include <algorithm>

namespace quorlin {

namespace {

// Records the line breaks of `more`, which starts at `base` in the buffer. indexOf is
// Qt's vectorised search, much faster on an opened file than a loop of our own.
void record_breaks(std::vector<std::uint32_t>& breaks, QStringView more, qsizetype base) {
    for (qsizetype at = more.indexOf(u'\n'); at >= 0; at = more.indexOf(u'\n', at + 1))
        breaks.push_back(static_cast<std::uint32_t>(base + at));
}

} // namespace

TextBuffer TextBuffer::from_text(QString text) {
    Q_ASSERT(text.size() <= max_buffer_length);
    TextBuffer buffer;
    buffer.text = std::move(text);
    record_breaks(buffer.line_breaks, buffer.text, 0);
    return buffer;
}

void TextBuffer::append(QStringView more) {
    Q_ASSERT(text.size() + more.size() <= max_buffer_length);
    const qsizetype base = text.size();
    text.append(more);
    record_breaks(line_breaks, more, base);
}

qsizetype TextBuffer::breaks_in(qsizetype from, qsizetype to) const {
    from = std::clamp<qsizetype>(from, 0, text.size());
    to = std::clamp<qsizetype>(to, from, text.size());
    if (from == to)
        return 0;
    const auto first =
        std::lower_bound(line_breaks.begin(), line_breaks.end(), static_cast<std::uint32_t>(from));
    const auto last = std::lower_bound(first, line_breaks.end(), static_cast<std::uint32_t>(to));
    return last - first;
}

namespace {

// Lines per block and blocks per superblock: a query reads at most two partial blocks of
// lines, two of blocks and one superblock per 65,536 lines.
constexpr std::size_t block_lines = 256;

} // namespace

void TextBuffer::extend_longest_index() const {
    const std::size_t lines = line_breaks.empty() ? 0 : line_breaks.size() - 1;
    LongestIndex& index = longest_index_;
    if (index.lines == lines)
        return;
    // The last block (and superblock) may have been partial: it is summed again.
    const std::size_t first_block = index.lines / block_lines;
    index.blocks.resize((lines + block_lines - 1) / block_lines);
    for (std::size_t block = first_block; block < index.blocks.size(); ++block) {
        std::uint32_t longest = 0;
        const std::size_t end = std::min(lines, (block + 1) * block_lines);
        for (std::size_t line = block * block_lines; line < end; ++line)
            longest = std::max(longest, line_between(line));
        index.blocks[block] = longest;
    }
    const std::size_t first_superblock = first_block / block_lines;
    index.superblocks.resize((index.blocks.size() + block_lines - 1) / block_lines);
    for (std::size_t super = first_superblock; super < index.superblocks.size(); ++super) {
        const auto from = index.blocks.begin() + qsizetype(super * block_lines);
        const auto to = index.blocks.begin() +
                        qsizetype(std::min(index.blocks.size(), (super + 1) * block_lines));
        index.superblocks[super] = *std::max_element(from, to);
    }
    index.lines = lines;
}

qsizetype TextBuffer::longest_between_breaks(std::size_t first, std::size_t last) const {
    Q_ASSERT(first < last && last < line_breaks.size());
    extend_longest_index();
    const LongestIndex& index = longest_index_;
    std::uint32_t longest = 0;
    // Lines [a, b): single lines up to block edges, then blocks up to superblock edges,
    // then whole superblocks.
    std::size_t a = first;
    std::size_t b = last;
    while (a < b && a % block_lines != 0)
        longest = std::max(longest, line_between(a++));
    while (a < b && b % block_lines != 0)
        longest = std::max(longest, line_between(--b));
    a /= block_lines;
    b /= block_lines;
    while (a < b && a % block_lines != 0)
        longest = std::max(longest, index.blocks[a++]);
    while (a < b && b % block_lines != 0)
        longest = std::max(longest, index.blocks[--b]);
    for (a /= block_lines, b /= block_lines; a < b; ++a)
        longest = std::max(longest, index.superblocks[a]);
    return longest;
}

} // namespace quorlin
