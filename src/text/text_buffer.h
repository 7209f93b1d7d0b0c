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
};

// The largest buffer (and so the largest document part) the model holds: offsets within a
// buffer are 32-bit.
inline constexpr qsizetype max_buffer_length = qsizetype(UINT32_MAX);

} // namespace quorlin
