// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "utf8_text.h"

#include <QChar>
#include <QStringDecoder>
#include <algorithm>
#include <atomic>
#include <cstring>

namespace quorlin {

namespace {

// Bytes in a character that starts with `lead` (valid UTF-8 only).
int sequence_length(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

char32_t decode_char(const unsigned char* at, int length) {
    switch (length) {
    case 1:
        return at[0];
    case 2:
        return (char32_t(at[0] & 0x1F) << 6) | (at[1] & 0x3F);
    case 3:
        return (char32_t(at[0] & 0x0F) << 12) | (char32_t(at[1] & 0x3F) << 6) | (at[2] & 0x3F);
    default:
        return (char32_t(at[0] & 0x07) << 18) | (char32_t(at[1] & 0x3F) << 12) |
               (char32_t(at[2] & 0x3F) << 6) | (at[3] & 0x3F);
    }
}

bool all_ascii(const unsigned char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return (word & 0x8080808080808080ull) == 0;
}

// UTF-16 units of the valid UTF-8 in [from, to): one per character, two for those of
// four bytes.
qsizetype units_in(const unsigned char* from, const unsigned char* to) {
    qsizetype units = 0;
    for (; from != to; ++from)
        units += qsizetype((*from & 0xC0) != 0x80) + qsizetype(*from >= 0xF0);
    return units;
}

// Where unit `unit` starts in the valid UTF-8 of `bytes`: its byte, and whether it is the
// second half of a character beyond U+FFFF (whose bytes start there). The walk starts at
// byte `at`, the start of a character that is unit `units` (at most `unit`).
struct Place {
    qsizetype byte = 0;
    bool second_half = false;
};

Place place_of(const unsigned char* bytes, qsizetype size, qsizetype unit, qsizetype at = 0,
               qsizetype units = 0) {
    while (units < unit) {
        // Eight ASCII bytes a step where they are.
        if (unit - units >= 8 && size - at >= 8 && all_ascii(bytes + at)) {
            at += 8;
            units += 8;
            continue;
        }
        const int length = sequence_length(bytes[at]);
        const qsizetype width = length == 4 ? 2 : 1;
        if (units + width > unit)
            return {at, true};
        units += width;
        at += length;
    }
    return {at, false};
}

// Where the last walk through a block ended, per thread: the view reads a long line's
// segments one after another, and each walk then goes on from where the one before it
// stopped instead of from the block's start. A text is known by an id of its own, never
// reused, so a place is never taken for one in another text.
struct LastPlace {
    std::uint64_t text = 0;
    qsizetype block = -1;
    qsizetype unit = 0; // at the start of a character
    qsizetype byte = 0;
};
thread_local LastPlace last_place;

std::atomic<std::uint64_t> next_text_id{1};

// place_of() in block `k` of text `id`, going on from the thread's last place in that
// block where that lies before `unit`.
Place place_in(std::uint64_t id, qsizetype k, const unsigned char* bytes, qsizetype size,
               qsizetype unit) {
    LastPlace& last = last_place;
    const bool resume = last.text == id && last.block == k && last.unit <= unit;
    const Place place =
        resume ? place_of(bytes, size, unit, last.byte, last.unit) : place_of(bytes, size, unit);
    last.text = id;
    last.block = k;
    // Kept at the start of the character, also for its second half.
    last.unit = unit - qsizetype(place.second_half);
    last.byte = place.byte;
    return place;
}

qsizetype count_breaks(const unsigned char* from, const unsigned char* to) {
    return qsizetype(std::count(from, to, '\n'));
}

} // namespace

void Utf8Text::Block::set_lines(const LineSummary& lines) {
    units = std::uint32_t(lines.length);
    breaks = std::uint32_t(lines.breaks);
    head = std::uint32_t(lines.head);
    tail = std::uint32_t(lines.tail);
    inner = std::uint32_t(lines.inner);
}

Utf8Text::Utf8Text() : id_(next_text_id++), unit_starts_(1, 0), break_starts_(1, 0) {}

Utf8Text::Utf8Text(ByteStorage storage, std::vector<Block> blocks)
    : id_(next_text_id++), storage_(std::move(storage)), blocks_(std::move(blocks)) {
    // Empty blocks would only make every search longer.
    std::erase_if(blocks_, [](const Block& block) { return block.bytes == 0; });
    blocks_.shrink_to_fit();
    const std::size_t n = blocks_.size();
    unit_starts_.resize(n + 1);
    break_starts_.resize(n + 1);
    unit_starts_[0] = break_starts_[0] = 0;
    sums_.resize(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        Q_ASSERT(blocks_[i].byte_start >= 0 &&
                 blocks_[i].byte_start + blocks_[i].bytes <= storage_.size());
        unit_starts_[i + 1] = unit_starts_[i] + blocks_[i].units;
        break_starts_[i + 1] = break_starts_[i] + blocks_[i].breaks;
        sums_[n + i] = blocks_[i].lines();
    }
    for (std::size_t i = n; i-- > 1;)
        sums_[i] = LineSummary::joined(sums_[2 * i], sums_[2 * i + 1]);
}

Utf8Text::Utf8Text(Utf8Text&&) noexcept = default;
Utf8Text& Utf8Text::operator=(Utf8Text&&) noexcept = default;
Utf8Text::~Utf8Text() = default;

qint64 Utf8Text::memory_use() const {
    // Bytes held on disk are the system's to keep in memory or not.
    return (storage_.is_on_disk() ? 0 : storage_.size()) +
           qint64(blocks_.capacity() * sizeof(Block)) +
           qint64((unit_starts_.capacity() + break_starts_.capacity()) * sizeof(qint64)) +
           qint64(sums_.capacity() * sizeof(LineSummary));
}

const unsigned char* Utf8Text::bytes_of(qsizetype block) const {
    return reinterpret_cast<const unsigned char*>(storage_.data()) +
           blocks_[std::size_t(block)].byte_start;
}

// The block that holds unit `offset` (< length()).
qsizetype Utf8Text::block_of(qsizetype offset) const {
    const auto after = std::upper_bound(unit_starts_.begin(), unit_starts_.end(), offset);
    return qsizetype(after - unit_starts_.begin()) - 1;
}

char16_t Utf8Text::at(qsizetype offset) const {
    Q_ASSERT(offset >= 0 && offset < length());
    const qsizetype k = block_of(offset);
    const Block& block = blocks_[std::size_t(k)];
    const unsigned char* bytes = bytes_of(k);
    const qsizetype unit = offset - unit_starts_[std::size_t(k)];
    if (block.ascii())
        return bytes[unit];
    const Place place = place_in(id_, k, bytes, block.bytes, unit);
    const int length = sequence_length(bytes[place.byte]);
    const char32_t code = decode_char(bytes + place.byte, length);
    if (length < 4)
        return char16_t(code);
    return place.second_half ? QChar::lowSurrogate(code) : QChar::highSurrogate(code);
}

LineSummary Utf8Text::summarize(QByteArrayView text) {
    if (text.isEmpty())
        return {};
    const auto* at = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = at + text.size();
    LineSummary lines;
    qsizetype units = 0;
    qsizetype last_break = -1;
    while (const auto* found =
               static_cast<const unsigned char*>(std::memchr(at, '\n', std::size_t(end - at)))) {
        units += units_in(at, found);
        if (lines.breaks == 0)
            lines.head = units;
        else
            lines.inner = std::max(lines.inner, units - last_break - 1);
        last_break = units;
        ++lines.breaks;
        ++units;
        at = found + 1;
    }
    units += units_in(at, end);
    lines.length = units;
    if (lines.breaks == 0)
        lines.head = units;
    lines.tail = units - last_break - 1;
    return lines;
}

// The lines of [from, to) within block `k` (offsets from the block's start).
LineSummary Utf8Text::block_lines(qsizetype k, qsizetype from, qsizetype to) const {
    const Block& block = blocks_[std::size_t(k)];
    if (from >= to)
        return {};
    if (from == 0 && to == block.units)
        return block.lines();
    const unsigned char* bytes = bytes_of(k);
    if (block.ascii())
        return summarize(QByteArrayView(bytes + from, to - from));
    // A surrogate half at either end is a unit of its own, and no line break.
    const Place first = place_in(id_, k, bytes, block.bytes, from);
    const Place last = place_in(id_, k, bytes, block.bytes, to);
    qsizetype begin = first.byte;
    LineSummary lines;
    if (first.second_half) {
        lines = LineSummary::plain(1);
        begin += 4;
        if (begin > last.byte) // both halves of one character: [from, to) is one unit
            return lines;
    }
    lines = LineSummary::joined(lines, summarize(QByteArrayView(bytes + begin, last.byte - begin)));
    if (last.second_half)
        lines = LineSummary::joined(lines, LineSummary::plain(1));
    return lines;
}

// The lines of whole blocks [first, last).
LineSummary Utf8Text::blocks_lines(qsizetype first, qsizetype last) const {
    const qsizetype n = block_count();
    LineSummary left;
    LineSummary right;
    for (qsizetype l = first + n, r = last + n; l < r; l /= 2, r /= 2) {
        if (l & 1)
            left = LineSummary::joined(left, sums_[std::size_t(l++)]);
        if (r & 1)
            right = LineSummary::joined(sums_[std::size_t(--r)], right);
    }
    return LineSummary::joined(left, right);
}

LineSummary Utf8Text::lines(qsizetype from, qsizetype to) const {
    from = std::clamp<qsizetype>(from, 0, length());
    to = std::clamp<qsizetype>(to, from, length());
    if (from == to)
        return {};
    const qsizetype first = block_of(from);
    const qsizetype last = block_of(to - 1);
    const qsizetype first_start = unit_starts_[std::size_t(first)];
    const qsizetype last_start = unit_starts_[std::size_t(last)];
    if (first == last)
        return block_lines(first, from - first_start, to - first_start);
    return LineSummary::joined(LineSummary::joined(block_lines(first, from - first_start,
                                                               blocks_[std::size_t(first)].units),
                                                   blocks_lines(first + 1, last)),
                               block_lines(last, 0, to - last_start));
}

qsizetype Utf8Text::breaks_before(qsizetype offset) const {
    if (offset <= 0)
        return 0;
    if (offset >= length())
        return line_breaks();
    const qsizetype k = block_of(offset);
    const Block& block = blocks_[std::size_t(k)];
    const unsigned char* bytes = bytes_of(k);
    const qsizetype unit = offset - unit_starts_[std::size_t(k)];
    const qsizetype byte = block.ascii() ? unit : place_in(id_, k, bytes, block.bytes, unit).byte;
    return break_starts_[std::size_t(k)] + count_breaks(bytes, bytes + byte);
}

qsizetype Utf8Text::break_at(qsizetype index) const {
    Q_ASSERT(index >= 0 && index < line_breaks());
    const auto after = std::upper_bound(break_starts_.begin(), break_starts_.end(), index);
    const auto k = std::size_t(after - break_starts_.begin()) - 1;
    const Block& block = blocks_[k];
    const unsigned char* bytes = bytes_of(qsizetype(k));
    const unsigned char* at = bytes;
    for (qsizetype skip = index - break_starts_[k];; --skip) {
        at = static_cast<const unsigned char*>(
            std::memchr(at, '\n', std::size_t(bytes + block.bytes - at)));
        Q_ASSERT(at);
        if (skip == 0)
            break;
        ++at;
    }
    const qsizetype unit = block.ascii() ? at - bytes : units_in(bytes, at);
    return unit_starts_[k] + unit;
}

bool Utf8Text::for_each_chunk(qsizetype from, qsizetype to,
                              const std::function<bool(QStringView)>& sink) const {
    from = std::clamp<qsizetype>(from, 0, length());
    to = std::clamp<qsizetype>(to, from, length());
    if (from == to)
        return true;
    // Whole characters are decoded by Qt's vectorised decoder, a slice of bytes at a time
    // into one scratch buffer (a byte gives at most one unit); a surrogate half at either
    // end of [from, to) comes on its own. The decoder keeps a byte-order mark as U+FEFF,
    // as Open does: inside the text it is a character like any other.
    constexpr qsizetype slice = 16 * 1024;
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    std::unique_ptr<QChar[]> scratch(
        new QChar[std::size_t(std::min<qsizetype>(slice, (to - from) * 4) + 4)]);
    return for_each_span(from, to, [&](const StoredSpan& span) {
        if (span.utf8.isEmpty())
            return sink(span.utf16);
        const char* const bytes = span.utf8.data();
        const qsizetype size = span.utf8.size();
        for (qsizetype at = 0; at < size;) {
            qsizetype end = std::min(size, at + slice);
            // A slice ends on a character's first byte.
            while (end < size && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80)
                --end;
            const QChar* const made =
                decoder.appendToBuffer(scratch.get(), QByteArrayView(bytes + at, end - at));
            if (!sink(QStringView(scratch.get(), made - scratch.get())))
                return false;
            at = end;
        }
        return true;
    });
}

bool Utf8Text::for_each_span(qsizetype from, qsizetype to,
                             const std::function<bool(const StoredSpan&)>& sink) const {
    from = std::clamp<qsizetype>(from, 0, length());
    to = std::clamp<qsizetype>(to, from, length());
    if (from == to)
        return true;
    for (qsizetype k = block_of(from); k < block_count(); ++k) {
        const qsizetype start = unit_starts_[std::size_t(k)];
        if (start >= to)
            break;
        const Block& block = blocks_[std::size_t(k)];
        const unsigned char* bytes = bytes_of(k);
        const qsizetype a = std::max<qsizetype>(from - start, 0);
        const qsizetype z = std::min<qsizetype>(to - start, block.units);
        // A whole block's ends need no walk through it.
        const Place first =
            block.ascii() || a == 0 ? Place{a, false} : place_in(id_, k, bytes, block.bytes, a);
        const Place last = block.ascii()                 ? Place{z, false}
                           : z == qsizetype(block.units) ? Place{block.bytes, false}
                                                         : place_in(id_, k, bytes, block.bytes, z);
        const auto half = [&](qsizetype byte, bool low) {
            const char32_t code = decode_char(bytes + byte, 4);
            const char16_t unit = low ? QChar::lowSurrogate(code) : QChar::highSurrogate(code);
            return sink(StoredSpan{QStringView(&unit, 1), {}, 1});
        };
        qsizetype begin = first.byte;
        if (first.second_half) {
            if (!half(first.byte, true))
                return false;
            begin += 4;
        }
        // The units between: all of [a, z) but the halves handed out alone.
        const qsizetype units =
            (z - a) - qsizetype(first.second_half) - qsizetype(last.second_half);
        if (last.byte > begin &&
            !sink(StoredSpan{{}, QByteArrayView(bytes + begin, last.byte - begin), units}))
            return false;
        if (last.second_half && !(first.second_half && first.byte == last.byte) &&
            !half(last.byte, false))
            return false;
    }
    return true;
}

} // namespace quorlin
