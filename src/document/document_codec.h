// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "text_buffer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <vector>

namespace quorlin {

enum class LineEnding { Lf, CrLf };

// CR LF on Windows, LF elsewhere.
LineEnding native_line_ending();

// Turns the bytes of a document file into editor text. Strict UTF-8: any invalid,
// overlong, surrogate or truncated sequence fails the whole decode (nullopt). A leading
// byte-order mark is kept as U+FEFF. CR LF, lone CR and LF each become one '\n'.
// Nothing else is changed.
std::optional<QString> decode_document(QByteArrayView bytes);

// decode_document() into a buffer of the text model, with the offset of every line
// break noted in the same pass. Also nullopt for a file whose text would not fit in one
// buffer (more than max_buffer_length bytes).
std::optional<TextBuffer> decode_document_buffer(QByteArrayView bytes);

// decode_document_buffer() for bytes handed over in blocks (as a file is read), so that
// Open never holds the whole file and its text at once. Blocks may be cut anywhere, even
// inside a character or between CR and LF.
class DocumentBufferDecoder {
public:
    // `expected_bytes`: the file's size, to make room for the text once.
    explicit DocumentBufferDecoder(qsizetype expected_bytes);
    // False once the bytes so far are not UTF-8 (or too many for one buffer).
    bool add(QByteArrayView block, bool last = false);
    // The text of all blocks, or nullopt when they were not UTF-8 (a truncated sequence
    // at the very end included).
    std::optional<TextBuffer> finish();

private:
    QString text_;
    qsizetype written_ = 0;
    std::vector<std::uint32_t> breaks_;
    QByteArray carry_;
    bool failed_ = false;
};

// The pieces of the decoder that decode_document_blocks() runs on many blocks at once.
namespace codec_internal {
struct DecodedSize {
    qsizetype units = 0;
    qsizetype line_breaks = 0;
};
// How many UTF-16 units and line breaks the decoder writes for `bytes` when they are
// UTF-8 (cut at a character boundary, never between CR and LF); for other bytes, at
// least as many as it writes before it fails.
DecodedSize decoded_size(QByteArrayView bytes);
// decode_document_buffer()'s pass on `bytes`: writes the text at `out` and advances it,
// noting the offset from `out_begin` of every line break. False for bytes that are not
// UTF-8.
bool decode_indexed(QByteArrayView bytes, char16_t*& out, const char16_t* out_begin,
                    std::vector<std::uint32_t>& breaks);
} // namespace codec_internal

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
