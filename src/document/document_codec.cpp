// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "document_codec.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

// SSE2 is part of every x86-64 processor; elsewhere the decoder steps through eight-byte
// words instead.
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QUORLIN_CODEC_SSE2 1
#endif

namespace quorlin {

LineEnding native_line_ending() {
#ifdef Q_OS_WIN
    return LineEnding::CrLf;
#else
    return LineEnding::Lf;
#endif
}

namespace {

#ifndef QUORLIN_CODEC_SSE2
constexpr std::uint64_t repeat_unit(std::uint16_t unit) {
    return 0x0001000100010001ull * unit;
}

// Whether any 16-bit unit of `word` is zero (exact, as for bytes below).
constexpr bool has_zero_unit(std::uint64_t word) {
    return ((word - repeat_unit(0x0001)) & ~word & repeat_unit(0x8000)) != 0;
}

std::uint64_t load64(const void* from) {
    std::uint64_t word;
    std::memcpy(&word, from, sizeof word);
    return word;
}

constexpr std::uint64_t repeat_byte(std::uint8_t byte) {
    return 0x0101010101010101ull * byte;
}

// Whether any byte of `word` is zero (exact, borrows only reach bytes above a zero).
constexpr bool has_zero_byte(std::uint64_t word) {
    return ((word - repeat_byte(0x01)) & ~word & repeat_byte(0x80)) != 0;
}

// Eight bytes that decode one to one: ASCII, and no CR to rewrite.
bool plain_ascii_bytes(std::uint64_t word) {
    return (word & repeat_byte(0x80)) == 0 && !has_zero_byte(word ^ repeat_byte('\r'));
}

// Four UTF-16 units that encode one to one: ASCII, and no '\n' to rewrite or hold back.
bool plain_ascii_units(std::uint64_t word) {
    return (word & repeat_unit(0xFF80)) == 0 && !has_zero_unit(word ^ repeat_unit('\n'));
}
#endif

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

char* put_four_bytes(char* dst, char32_t code) {
    *dst++ = char(0xF0 | (code >> 18));
    *dst++ = char(0x80 | ((code >> 12) & 0x3F));
    *dst++ = char(0x80 | ((code >> 6) & 0x3F));
    *dst++ = char(0x80 | (code & 0x3F));
    return dst;
}

#ifdef QUORLIN_CODEC_SSE2
__m128i load128(const unsigned char* from) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
}

// Widens sixteen ASCII bytes to sixteen UTF-16 units.
void store_units(char16_t* to, __m128i bytes) {
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8), _mm_unpackhi_epi8(bytes, zero));
}

#endif

// Copies the run of plain ASCII at `in` (no CR, nothing above 0x7F) to `out`, whole
// vectors of it: the caller finishes the run byte by byte. Line feeds inside the run are
// copied too, so that short lines never leave the fast path.
void copy_plain_ascii(const unsigned char*& in, const unsigned char* end, char16_t*& out) {
#ifdef QUORLIN_CODEC_SSE2
    // Thirty-two bytes a step, and sixteen where the next character that needs work is
    // in the second half.
    const __m128i cr = _mm_set1_epi8('\r');
    for (;;) {
        if (end - in >= 32) {
            const __m128i low = load128(in);
            const __m128i high = load128(in + 16);
            const __m128i crs = _mm_or_si128(_mm_cmpeq_epi8(low, cr), _mm_cmpeq_epi8(high, cr));
            if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(low, high), crs)) == 0) {
                store_units(out, low);
                store_units(out + 16, high);
                in += 32;
                out += 32;
                continue;
            }
        }
        if (end - in < 16)
            return;
        const __m128i bytes = load128(in);
        if (_mm_movemask_epi8(_mm_or_si128(bytes, _mm_cmpeq_epi8(bytes, cr))) != 0)
            return;
        store_units(out, bytes);
        in += 16;
        out += 16;
    }
#else
    while (end - in >= 16 && plain_ascii_bytes(load64(in)) && plain_ascii_bytes(load64(in + 8))) {
        for (int i = 0; i < 16; ++i)
            out[i] = in[i];
        in += 16;
        out += 16;
    }
#endif
}

// The decoder behind decode_document: decodes `bytes` to `out` (room for bytes.size()
// units), advancing it. False for bytes that are not UTF-8.
bool decode_into(QByteArrayView bytes, char16_t*& out) {
    // One pass that validates, converts and rewrites line breaks. Every byte gives at
    // most one UTF-16 unit (a four-byte sequence gives two), so the text fits in as many
    // units as there are bytes; pages never written to are never touched either.
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = in + bytes.size();

    while (in != end) {
        // Runs of plain ASCII a vector at a time, then byte by byte up to the next
        // character that needs work.
        copy_plain_ascii(in, end, out);
        while (in != end && *in < 0x80 && *in != '\r')
            *out++ = *in++;

        // Then a run of characters that need work: line breaks to rewrite and
        // multi-byte sequences (Japanese text is mostly runs of these).
        while (in != end && (*in >= 0x80 || *in == '\r')) {
            const unsigned char lead = *in;
            if (lead == '\r') {
                *out++ = u'\n';
                ++in;
                if (in != end && *in == '\n')
                    ++in;
                continue;
            }
            // Lead bytes C0, C1 and F5 to FF only ever start an overlong or out-of-range
            // sequence; 80 to BF are continuations without a lead. The allowed range of
            // the first continuation rules out the overlongs, the surrogates (ED A0 to
            // ED BF) and everything above U+10FFFF.
            const qsizetype left = end - in;
            if (lead < 0xC2 || lead > 0xF4)
                return false;
            if (lead < 0xE0) {
                if (left < 2 || !is_continuation(in[1]))
                    return false;
                *out++ = char16_t(((lead & 0x1F) << 6) | (in[1] & 0x3F));
                in += 2;
            } else if (lead < 0xF0) {
                const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
                const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
                if (left < 3 || in[1] < low || in[1] > high || !is_continuation(in[2]))
                    return false;
                *out++ = char16_t(((lead & 0x0F) << 12) | ((in[1] & 0x3F) << 6) | (in[2] & 0x3F));
                in += 3;
            } else {
                const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
                const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
                if (left < 4 || in[1] < low || in[1] > high || !is_continuation(in[2]) ||
                    !is_continuation(in[3]))
                    return false;
                const char32_t code = (char32_t(lead & 0x07) << 18) |
                                      (char32_t(in[1] & 0x3F) << 12) |
                                      (char32_t(in[2] & 0x3F) << 6) | char32_t(in[3] & 0x3F);
                *out++ = QChar::highSurrogate(code);
                *out++ = QChar::lowSurrogate(code);
                in += 4;
            }
        }
    }
    return true;
}

} // namespace

std::optional<QString> decode_document(QByteArrayView bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    auto* out = reinterpret_cast<char16_t*>(text.data());
    const char16_t* const out_begin = out;
    if (!decode_into(bytes, out))
        return std::nullopt;
    text.truncate(out - out_begin);
    text.squeeze();
    return text;
}

void DocumentEncoder::add(QStringView piece, QByteArray& out) {
    const qsizetype eol_size = eol_ == LineEnding::CrLf ? 2 : 1;
    // At most three bytes per unit, plus the held line breaks and a held surrogate (U+FFFD).
    const qsizetype old_size = out.size();
    out.resize(old_size + held_breaks_ * eol_size + piece.size() * 3 + 3);
    char* dst = out.data() + old_size;
    const char16_t* src = piece.utf16();
    const char16_t* const end = src + piece.size();

    const auto write_held_breaks = [&] {
        for (; held_breaks_ > 0; --held_breaks_) {
            if (eol_ == LineEnding::CrLf)
                *dst++ = '\r';
            *dst++ = '\n';
        }
    };

    if (held_high_surrogate_ && src != end) {
        // The pair was cut between two pieces.
        if (QChar::isLowSurrogate(*src))
            dst = put_four_bytes(dst, QChar::surrogateToUcs4(held_high_surrogate_, *src++));
        else
            dst = put_replacement(dst);
        held_high_surrogate_ = 0;
    }

    while (src != end) {
        if (*src == u'\n') {
            ++held_breaks_;
            ++src;
            continue;
        }
        write_held_breaks();
        if (*src < 0x80) {
            encode_ascii_run(src, end, dst);
            while (src != end && *src < 0x80 && *src != u'\n')
                *dst++ = char(*src++);
            continue;
        }
        // A run of other characters, which Japanese text is mostly made of.
        do {
            const char16_t c = *src++;
            if (c < 0x800) {
                *dst++ = char(0xC0 | (c >> 6));
                *dst++ = char(0x80 | (c & 0x3F));
            } else if (!QChar::isSurrogate(c)) {
                *dst++ = char(0xE0 | (c >> 12));
                *dst++ = char(0x80 | ((c >> 6) & 0x3F));
                *dst++ = char(0x80 | (c & 0x3F));
            } else if (QChar::isHighSurrogate(c) && src == end) {
                held_high_surrogate_ = c;
            } else if (QChar::isHighSurrogate(c) && QChar::isLowSurrogate(*src)) {
                dst = put_four_bytes(dst, QChar::surrogateToUcs4(c, *src++));
            } else {
                dst = put_replacement(dst);
            }
        } while (src != end && *src >= 0x80);
    }
    out.truncate(dst - out.constData());
}

void DocumentEncoder::add_utf8(QByteArrayView bytes, QByteArray& out) {
    if (bytes.isEmpty())
        return;
    if (held_high_surrogate_) {
        // A whole character follows the half: it has no partner.
        out.resize(out.size() + 3);
        put_replacement(out.data() + out.size() - 3);
        held_high_surrogate_ = 0;
    }
    qsizetype kept = bytes.size();
    while (kept > 0 && bytes[kept - 1] == '\n')
        --kept;
    if (kept == 0) {
        held_breaks_ += bytes.size();
        return;
    }
    const bool crlf = eol_ == LineEnding::CrLf;
    const qsizetype old_size = out.size();
    out.resize(old_size + held_breaks_ * (crlf ? 2 : 1) + kept * (crlf ? 2 : 1));
    char* dst = out.data() + old_size;
    for (; held_breaks_ > 0; --held_breaks_) {
        if (crlf)
            *dst++ = '\r';
        *dst++ = '\n';
    }
    const char* src = bytes.data();
    const char* const end = src + kept;
    if (!crlf) {
        // The bytes as they are: the text of an opened file is already UTF-8 with LF.
        std::memcpy(dst, src, std::size_t(kept));
        dst += kept;
    } else {
        while (src != end) {
            const auto* lf =
                static_cast<const char*>(std::memchr(src, '\n', std::size_t(end - src)));
            const char* const stop = lf ? lf : end;
            std::memcpy(dst, src, std::size_t(stop - src));
            dst += stop - src;
            src = stop;
            if (lf) {
                *dst++ = '\r';
                *dst++ = '\n';
                ++src;
            }
        }
    }
    held_breaks_ = bytes.size() - kept;
    out.truncate(dst - out.constData());
}

void DocumentEncoder::encode_ascii_run(const char16_t*& src, const char16_t* end,
                                       char*& dst) const {
#ifdef QUORLIN_CODEC_SSE2
    // Eight ASCII units a step. Line feeds inside a step are written at once: text follows
    // them in the same step, so none of them can be a trailing one to hold back.
    const __m128i high = _mm_set1_epi16(short(0xFF80));
    const __m128i line_feed = _mm_set1_epi16(u'\n');
    const __m128i zero = _mm_setzero_si128();
    while (end - src >= 8 && src[7] != u'\n') {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, high), zero)) != 0xFFFF)
            return;
        const int breaks = _mm_movemask_epi8(_mm_cmpeq_epi16(units, line_feed));
        if (breaks != 0 && eol_ == LineEnding::CrLf) {
            for (int i = 0; i < 8; ++i) {
                if (src[i] == u'\n')
                    *dst++ = '\r';
                *dst++ = char(src[i]);
            }
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(units, units));
            dst += 8;
        }
        src += 8;
    }
#else
    // Four units a step, none of them a line feed.
    while (end - src >= 4 && plain_ascii_units(load64(src))) {
        for (int i = 0; i < 4; ++i)
            dst[i] = char(src[i]);
        src += 4;
        dst += 4;
    }
#endif
}

char* DocumentEncoder::put_replacement(char* dst) {
    // An unpaired surrogate half has no UTF-8 form. U+FFFD marks the place in the file,
    // where QString::toUtf8() would write an ordinary '?' that nobody can tell from text.
    ++replaced_;
    *dst++ = char(0xEF);
    *dst++ = char(0xBF);
    *dst++ = char(0xBD);
    return dst;
}

void DocumentEncoder::finish(QByteArray& out) {
    if (held_high_surrogate_) {
        ++replaced_;
        out += "\xEF\xBF\xBD";
        held_high_surrogate_ = 0;
    }
    held_breaks_ = 0;
}

QByteArray encode_document(QStringView text, LineEnding eol) {
    QByteArray out;
    DocumentEncoder encoder(eol);
    encoder.add(text, out);
    encoder.finish(out);
    return out;
}

} // namespace quorlin
