// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// libFuzzer target for the document codec. Any bytes either fail to decode, exactly
// when they are not strict UTF-8, or decode to the text an independent reading gives;
// that text then survives encode and decode in both line-end styles. The same bytes,
// taken as UTF-16 editor text, must always encode to bytes that open again. Opened as the
// editor holds a file (UTF-8 blocks, cut every few bytes), the bytes give the same text
// and lines, fail exactly as well, and save as that text's encoding does. The vector
// checks of an opened file's bytes (AVX2, SSSE3) answer exactly as the portable one, in
// blocks of any size.

#include "document_codec.h"
#include "utf8_blocks.h"
#include "utf8_normalize.h"

#include <QByteArray>
#include <QChar>
#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

using quorlin::decode_document;
using quorlin::DocumentEncoder;
using quorlin::encode_document;
using quorlin::LineEnding;

namespace {

[[noreturn]] void fault(const char* what, int line) {
    std::fprintf(stderr, "codec fault at line %d: %s\n", line, what);
    std::abort();
}

#define EXPECT(condition)                                                                          \
    do {                                                                                           \
        if (!(condition))                                                                          \
            fault(#condition, __LINE__);                                                           \
    } while (false)

void append_code_point(QString& out, char32_t code_point) {
    if (QChar::requiresSurrogates(code_point)) {
        out += QChar(QChar::highSurrogate(code_point));
        out += QChar(QChar::lowSurrogate(code_point));
    } else {
        out += QChar(static_cast<char16_t>(code_point));
    }
}

// Strict UTF-8 read by hand: no overlong form, no surrogate, nothing above U+10FFFF and
// no sequence cut short. CR LF and lone CR become '\n'; everything else is kept, a
// byte-order mark too.
std::optional<QString> reference_decode(const std::uint8_t* data, std::size_t size) {
    QString out;
    out.reserve(static_cast<qsizetype>(size));
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t lead = data[i];
        char32_t code_point = 0;
        std::size_t length = 0;
        char32_t smallest = 0;
        if (lead < 0x80) {
            code_point = lead;
            length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            code_point = lead & 0x1Fu;
            length = 2;
            smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            code_point = lead & 0x0Fu;
            length = 3;
            smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            code_point = lead & 0x07u;
            length = 4;
            smallest = 0x10000;
        } else {
            return std::nullopt;
        }
        if (size - i < length)
            return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            const std::uint8_t next = data[i + k];
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            code_point = (code_point << 6) | (next & 0x3Fu);
        }
        if (code_point < smallest || code_point > 0x10FFFF ||
            (code_point >= 0xD800 && code_point <= 0xDFFF))
            return std::nullopt;
        i += length;
        if (code_point == U'\r') {
            out += u'\n';
            if (i < size && data[i] == '\n')
                ++i;
            continue;
        }
        append_code_point(out, code_point);
    }
    return out;
}

QString without_trailing_line_feeds(QString text) {
    while (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

// The text as a save must write it: every unpaired surrogate half as U+FFFD.
QString with_lone_surrogates_replaced(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
        } else {
            out += c.isSurrogate() ? QChar(QChar::ReplacementCharacter) : c;
        }
    }
    return out;
}

// The encoder fed in pieces cut at the given places (line breaks and surrogate pairs
// split across pieces among them) writes what one whole encode writes.
QByteArray encode_in_pieces(const QString& text, std::vector<qsizetype> cuts, LineEnding eol) {
    std::sort(cuts.begin(), cuts.end());
    DocumentEncoder encoder(eol);
    QByteArray out;
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        encoder.add(QStringView(text).sliced(from, cut - from), out);
        from = cut;
    }
    encoder.add(QStringView(text).sliced(from), out);
    encoder.finish(out);
    return out;
}

void check_round_trip(const QString& text, const std::vector<qsizetype>& cuts) {
    const QString body = without_trailing_line_feeds(with_lone_surrogates_replaced(text));
    const bool plain = !text.contains(u'\r');
    for (const LineEnding eol : {LineEnding::Lf, LineEnding::CrLf}) {
        const QByteArray bytes = encode_document(text, eol);
        EXPECT(encode_in_pieces(text, cuts, eol) == bytes);
        const std::optional<QString> reopened = decode_document(bytes);
        // Whatever the editor holds, a save writes UTF-8 that opens again.
        EXPECT(reopened.has_value());
        if (!plain)
            continue;
        QByteArray expected = body.toUtf8();
        if (eol == LineEnding::CrLf)
            expected.replace("\n", "\r\n");
        EXPECT(bytes == expected);
        EXPECT(*reopened == body);
        EXPECT(encode_document(*reopened, eol) == bytes);
        if (text.startsWith(QChar(0xFEFF)))
            EXPECT(bytes.startsWith("\xEF\xBB\xBF"));
    }
}

// Up to four places to cut `text`, chosen by the input's first bytes.
std::vector<qsizetype> cuts_for(const QString& text, const std::uint8_t* data, std::size_t size) {
    std::vector<qsizetype> cuts;
    for (std::size_t i = 0; i < size && i < 4; ++i)
        cuts.push_back(qsizetype(data[i]) % (text.size() + 1));
    return cuts;
}

// The bytes opened as the editor holds a file: in blocks of `block` bytes, whole or fed
// in pieces of `piece` bytes.
void check_opened(const QByteArray& bytes, const std::optional<QString>& decoded, qsizetype block,
                  qsizetype piece) {
    const std::optional<quorlin::TextBuffer> buffer = quorlin::decode_document_buffer(bytes, block);
    EXPECT(buffer.has_value() == decoded.has_value());
    quorlin::DocumentBufferDecoder decoder(bytes.size() / 2, block);
    bool fed = true;
    for (qsizetype from = 0; fed && from < bytes.size(); from += piece)
        fed = decoder.add(QByteArrayView(bytes).sliced(from, std::min(piece, bytes.size() - from)));
    const std::optional<quorlin::TextBuffer> pieces = fed ? decoder.finish() : std::nullopt;
    EXPECT(pieces.has_value() == decoded.has_value());
    if (!decoded)
        return;
    const qsizetype length = decoded->size();
    for (const quorlin::TextBuffer* opened : {&*buffer, &*pieces}) {
        EXPECT(opened->text() == *decoded);
        EXPECT(opened->line_breaks() == decoded->count(u'\n'));
        qsizetype breaks = 0;
        for (qsizetype i = 0; i < length; ++i) {
            EXPECT(opened->at(i) == (*decoded)[i].unicode());
            if ((*decoded)[i] == u'\n') {
                EXPECT(opened->breaks_before(i) == breaks);
                EXPECT(opened->break_at(breaks++) == i);
            }
        }
        // Saved as the bytes it is held as, from any offset (inside a pair too).
        const qsizetype from = length == 0 ? 0 : block % (length + 1);
        for (const LineEnding eol : {LineEnding::Lf, LineEnding::CrLf}) {
            DocumentEncoder encoder(eol);
            QByteArray out;
            opened->for_each_span(from, length, [&](const quorlin::StoredSpan& span) {
                if (span.utf8.isEmpty())
                    encoder.add(span.utf16, out);
                else
                    encoder.add_utf8(span.utf8, out);
                return true;
            });
            encoder.finish(out);
            EXPECT(out == encode_document(QStringView(*decoded).sliced(from), eol));
        }
    }
}

// The vector checkers of opened bytes against the portable one on the same blocks of
// `bytes`, `block` bytes each: the same outcome, the same rewritten bytes and the same
// lines; valid exactly as the whole is.
void check_vector_checkers(const QByteArray& bytes, bool valid, qsizetype block) {
    using Checker = qsizetype (*)(char*, qsizetype, quorlin::LineSummary&);
    static const std::vector<Checker> checkers = [] {
        std::vector<Checker> available;
        if (quorlin::avx2_normalize_available())
            available.push_back(quorlin::normalize_utf8_avx2);
        if (quorlin::ssse3_normalize_available())
            available.push_back(quorlin::normalize_utf8_ssse3);
        return available;
    }();
    for (const Checker checker : checkers) {
        bool all_valid = true;
        for (qsizetype from = 0; from < bytes.size();) {
            const qsizetype left = bytes.size() - from;
            const qsizetype length =
                left <= block ? left : quorlin::utf8_cut(QByteArrayView(bytes).sliced(from), block);
            QByteArray portable = bytes.sliced(from, length);
            QByteArray vector = portable;
            quorlin::LineSummary portable_lines;
            quorlin::LineSummary vector_lines;
            const qsizetype portable_size =
                quorlin::normalize_utf8_portable(portable.data(), length, portable_lines);
            const qsizetype vector_size = checker(vector.data(), length, vector_lines);
            EXPECT(portable_size == vector_size);
            if (portable_size >= 0) {
                EXPECT(portable.first(portable_size) == vector.first(vector_size));
                EXPECT(portable_lines == vector_lines);
            }
            all_valid = all_valid && portable_size >= 0;
            from += length;
        }
        EXPECT(all_valid == valid);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const std::optional<QString> decoded = decode_document(bytes);
    const std::optional<QString> expected = reference_decode(data, size);
    EXPECT(decoded.has_value() == expected.has_value());
    if (decoded) {
        EXPECT(*decoded == *expected);
        EXPECT(!decoded->contains(u'\r'));
        if (bytes.startsWith("\xEF\xBB\xBF"))
            EXPECT(decoded->startsWith(QChar(0xFEFF)));
        check_round_trip(*decoded, cuts_for(*decoded, data, size));
    }
    check_opened(bytes, decoded, size > 0 ? 1 + data[0] % 16 : 1, size > 1 ? 1 + data[1] % 7 : 1);
    check_vector_checkers(bytes, decoded.has_value(), bytes.size());
    check_vector_checkers(bytes, decoded.has_value(), size > 2 ? 1 + data[2] : 64);

    // The same bytes as editor text: any UTF-16, lone surrogates and CRs included.
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    check_round_trip(text, cuts_for(text, data, size));
    return 0;
}
