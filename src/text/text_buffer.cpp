// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "text_buffer.h"

#include <algorithm>

namespace quorlin {

namespace {

// Records the line breaks of `more`, which starts at `base` in the buffer. indexOf is
// Qt's vectorised search, much faster on a large paste than a loop of our own.
void record_breaks(std::vector<std::uint32_t>& breaks, QStringView more, qsizetype base) {
    // Breaks are pushed in ascending order, and later calls start where the text so far ends, so
    // the list stays sorted. The binary searches below depend on that. "a\nb\n" at base 10 records
    // 11 and 13.
    for (qsizetype at = more.indexOf(u'\n'); at >= 0; at = more.indexOf(u'\n', at + 1))
        breaks.push_back(static_cast<std::uint32_t>(base + at));
}

} // namespace

TextBuffer::TextBuffer() = default;
TextBuffer::TextBuffer(TextBuffer&&) noexcept = default;
TextBuffer& TextBuffer::operator=(TextBuffer&&) noexcept = default;
TextBuffer::~TextBuffer() = default;

// With UTF-8 text the UTF-16 string and the break list stay empty, so each query has to test
// holds_utf8_ first and hand over to utf8_.
TextBuffer::TextBuffer(Utf8Text text) : holds_utf8_(true), utf8_(std::move(text)) {}

TextBuffer TextBuffer::from_text(QString text) {
    Q_ASSERT(text.size() <= max_buffer_length);
    TextBuffer buffer;
    buffer.utf16_ = std::move(text);
    record_breaks(buffer.breaks_, buffer.utf16_, 0);
    return buffer;
}

void TextBuffer::append(QStringView more) {
    Q_ASSERT(!holds_utf8_);
    Q_ASSERT(utf16_.size() + more.size() <= max_buffer_length);
    // Read before the append, since afterwards size() would already include the new text and shift
    // its breaks too far.
    const qsizetype base = utf16_.size();
    utf16_.append(more);
    record_breaks(breaks_, more, base);
}

qint64 TextBuffer::memory_use() const {
    if (holds_utf8_)
        return utf8_.memory_use();
    return qint64(utf16_.capacity()) * 2 + qint64(breaks_.capacity() * sizeof(std::uint32_t));
}

char16_t TextBuffer::at(qsizetype offset) const {
    return holds_utf8_ ? utf8_.at(offset) : utf16_.at(offset).unicode();
}

QString TextBuffer::text(qsizetype from, qsizetype count) const {
    // The start is clamped first, so that length() - from cannot be negative when it bounds the
    // count.
    from = std::clamp<qsizetype>(from, 0, length());
    count = std::clamp<qsizetype>(count, 0, length() - from);
    if (!holds_utf8_)
        return utf16_.sliced(from, count);
    QString out;
    out.reserve(count);
    utf8_.for_each_chunk(from, from + count, [&out](QStringView chunk) {
        out.append(chunk);
        return true;
    });
    return out;
}

qsizetype TextBuffer::line_breaks() const {
    return holds_utf8_ ? utf8_.line_breaks() : qsizetype(breaks_.size());
}

qsizetype TextBuffer::breaks_before(qsizetype offset) const {
    if (holds_utf8_)
        return utf8_.breaks_before(offset);
    offset = std::clamp<qsizetype>(offset, 0, utf16_.size());
    // The index of the first break at or after the offset equals the number of breaks before it.
    // With breaks at 3 and 7, offset 7 gives 1 and offset 8 gives 2.
    return std::lower_bound(breaks_.begin(), breaks_.end(), static_cast<std::uint32_t>(offset)) -
           breaks_.begin();
}

qsizetype TextBuffer::break_at(qsizetype index) const {
    if (holds_utf8_)
        return utf8_.break_at(index);
    // The index counts from 0 and must be below line_breaks().
    return breaks_[std::size_t(index)];
}

LineSummary TextBuffer::lines(qsizetype from, qsizetype to) const {
    if (holds_utf8_)
        return utf8_.lines(from, to);
    from = std::clamp<qsizetype>(from, 0, utf16_.size());
    to = std::clamp<qsizetype>(to, from, utf16_.size());
    // Finds the breaks inside [from, to); one exactly at `to` is left out. For "ab\ncde\nf" taken
    // whole, the breaks are 2 and 6, so head is 2 ("ab"), tail is 8 - 6 - 1 = 1 ("f") and inner is
    // 3 ("cde").
    const auto first =
        std::lower_bound(breaks_.begin(), breaks_.end(), static_cast<std::uint32_t>(from));
    const auto last = std::lower_bound(first, breaks_.end(), static_cast<std::uint32_t>(to));
    if (first == last)
        return LineSummary::plain(to - from);
    LineSummary lines;
    lines.length = to - from;
    lines.breaks = last - first;
    lines.head = *first - from;
    lines.tail = to - *(last - 1) - 1;
    // A single break has only head and tail around it. A whole line needs a break on both sides,
    // and longest_between_breaks requires two distinct ones.
    lines.inner = lines.breaks < 2
                      ? 0
                      : longest_between_breaks(std::size_t(first - breaks_.begin()),
                                               std::size_t(last - 1 - breaks_.begin()));
    return lines;
}

bool TextBuffer::for_each_chunk(qsizetype from, qsizetype to,
                                const std::function<bool(QStringView)>& sink) const {
    if (holds_utf8_)
        return utf8_.for_each_chunk(from, to, sink);
    from = std::clamp<qsizetype>(from, 0, utf16_.size());
    to = std::clamp<qsizetype>(to, from, utf16_.size());
    // An empty range counts as success without calling the sink; false means only that the sink
    // asked to stop.
    return from == to || sink(QStringView(utf16_).sliced(from, to - from));
}

bool TextBuffer::for_each_span(qsizetype from, qsizetype to,
                               const std::function<bool(const StoredSpan&)>& sink) const {
    if (holds_utf8_)
        return utf8_.for_each_span(from, to, sink);
    return for_each_chunk(from, to, [&sink](QStringView chunk) {
        return sink({chunk, {}, chunk.size()});
    });
}

namespace {

// Lines per block and blocks per superblock: a query reads at most two partial blocks of
// lines, two of blocks and one superblock per 65,536 lines.
constexpr std::size_t block_lines = 256;

} // namespace

// Brings the cached index up to date on demand, so an append pays nothing for it until the next
// query. Line i lies between breaks i and i + 1, hence one line fewer than breaks; the text before
// the first break and after the last is not indexed.
void TextBuffer::extend_longest_index() const {
    const std::size_t lines = breaks_.empty() ? 0 : breaks_.size() - 1;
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
    // Superblocks are built from the block maxima, so they can be refreshed only after the blocks
    // above.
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

// Takes break indices: the lines looked at are first up to, but not including, last.
qsizetype TextBuffer::longest_between_breaks(std::size_t first, std::size_t last) const {
    Q_ASSERT(first < last && last < breaks_.size());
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
    // Here a and b are either equal or both on superblock edges, so the division loses no blocks.
    for (a /= block_lines, b /= block_lines; a < b; ++a)
        longest = std::max(longest, index.superblocks[a]);
    return longest;
}

} // namespace quorlin
