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

} // namespace quorlin
