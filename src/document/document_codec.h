// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace quorlin {

enum class LineEnding { Lf, CrLf };

// CR LF on Windows, LF elsewhere.
LineEnding native_line_ending();

// Turns the bytes of a document file into editor text. Strict UTF-8: any invalid,
// overlong, surrogate or truncated sequence fails the whole decode (nullopt). A leading
// byte-order mark is kept as U+FEFF. CR LF, lone CR and LF each become one '\n'.
// Nothing else is changed.
std::optional<QString> decode_document(QByteArrayView bytes);

// Turns editor text (line breaks as '\n') into the bytes of a document file: every
// trailing '\n' is dropped, each remaining '\n' becomes `eol`, and the result is UTF-8
// with no byte-order mark added. An unpaired UTF-16 surrogate half (only a paste of
// broken text makes one) has no UTF-8 form and is written as U+FFFD.
QByteArray encode_document(QStringView text, LineEnding eol);

// encode_document() for text handed over in pieces, so that a save never needs the
// whole text or the whole file in memory. The pieces may be cut anywhere, even between
// the two halves of a surrogate pair; the bytes are those of encode_document() of the
// pieces joined.
class DocumentEncoder {
public:
    explicit DocumentEncoder(LineEnding eol) : eol_(eol) {}

    // Appends to `out` the bytes of the next piece that are certain: line breaks are
    // held back until text follows them, as trailing ones are dropped.
    void add(QStringView piece, QByteArray& out);
    // The same for a stretch of valid UTF-8 whose only line break is '\n' (the text of an
    // opened file, as it is held), cut anywhere: its bytes are copied as they are.
    void add_utf8(QByteArrayView bytes, QByteArray& out);
    // Appends what is still held back at the end of the text.
    void finish(QByteArray& out);
    // How many unpaired surrogate halves were written as U+FFFD so far.
    qsizetype replaced_surrogates() const { return replaced_; }

private:
    // Writes the run of ASCII at `src` a vector at a time, where the processor has them;
    // the caller finishes the run unit by unit.
    void encode_ascii_run(const char16_t*& src, const char16_t* end, char*& dst) const;
    char* put_replacement(char* dst);

    LineEnding eol_;
    qsizetype replaced_ = 0;
    qsizetype held_breaks_ = 0;
    char16_t held_high_surrogate_ = 0;
};

} // namespace quorlin
