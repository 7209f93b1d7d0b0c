// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "utf8_normalize.h"

#include <algorithm>
#include <bit>
#include <cstring>

// SSE2 is part of every x86-64 processor; elsewhere the checker goes a byte at a time.
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QUORLIN_UTF8_SSE2 1
#endif

namespace quorlin {

namespace {

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The lines of a stretch as its line breaks are met, in UTF-16 units.
class LineCounter {
public:
    void add_break(qsizetype at) {
        if (breaks_ == 0)
            head_ = at;
        else
            inner_ = std::max(inner_, at - last_ - 1);
        last_ = at;
        ++breaks_;
    }
    LineSummary finish(qsizetype units) const {
        return {units, breaks_, breaks_ == 0 ? units : head_, units - last_ - 1, inner_};
    }

private:
    qsizetype breaks_ = 0;
    qsizetype head_ = 0;
    qsizetype inner_ = 0;
    qsizetype last_ = -1;
};

} // namespace

qsizetype normalize_utf8(char* data, qsizetype size, LineSummary& lines) {
    // Asked once: the answer does not change while the program runs.
    static const auto checker = avx2_normalize_available()    ? normalize_utf8_avx2
                                : ssse3_normalize_available() ? normalize_utf8_ssse3
                                                              : normalize_utf8_portable;
    return checker(data, size, lines);
}

qsizetype normalize_utf8_portable(char* data, qsizetype size, LineSummary& lines) {
    // One pass that checks the bytes, rewrites line ends and counts the lines. A rewritten
    // CR LF shortens the text, so bytes move down (`out` never passes `in`).
    auto* in = reinterpret_cast<unsigned char*>(data);
    auto* out = in;
    const auto* const end = in + size;
    qsizetype units = 0;
    LineCounter counter;

    while (in != end) {
#ifdef QUORLIN_UTF8_SSE2
        // Sixteen bytes of plain ASCII (no CR) a step; Japanese text seldom has such runs
        // and goes on below at once.
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i lf = _mm_set1_epi8('\n');
        while (end - in >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
            const auto special =
                unsigned(_mm_movemask_epi8(_mm_or_si128(bytes, _mm_cmpeq_epi8(bytes, cr))));
            // The plain bytes before the first that needs work, all sixteen when none does.
            const int plain = special == 0 ? 16 : std::countr_zero(special);
            // (Bytes move down only by what was rewritten before: a whole vector is
            // stored only where all of it is plain, so no unread byte is overwritten.)
            if (out != in && plain == 16)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
            else if (out != in)
                std::memmove(out, in, std::size_t(plain));
            auto breaks = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)));
            if (plain < 16)
                breaks &= (1u << plain) - 1;
            for (; breaks != 0; breaks &= breaks - 1)
                counter.add_break(units + std::countr_zero(breaks));
            in += plain;
            out += plain;
            units += plain;
            if (plain < 16)
                break;
        }
#endif
        while (in != end && *in < 0x80 && *in != '\r') {
            if (*in == '\n')
                counter.add_break(units);
            *out++ = *in++;
            ++units;
        }

        // Then a run of characters that need work: line ends to rewrite and multi-byte
        // sequences.
        while (in != end && (*in >= 0x80 || *in == '\r')) {
            const unsigned char lead = *in;
            if (lead == '\r') {
                counter.add_break(units++);
                *out++ = '\n';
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
            qsizetype length;
            if (lead < 0xC2 || lead > 0xF4)
                return -1;
            if (lead < 0xE0) {
                if (left < 2 || !is_continuation(in[1]))
                    return -1;
                length = 2;
            } else if (lead < 0xF0) {
                const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
                const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
                if (left < 3 || in[1] < low || in[1] > high || !is_continuation(in[2]))
                    return -1;
                length = 3;
            } else {
                const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
                const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
                if (left < 4 || in[1] < low || in[1] > high || !is_continuation(in[2]) ||
                    !is_continuation(in[3]))
                    return -1;
                length = 4;
                ++units; // a pair of surrogates
            }
            ++units;
            if (out != in)
                std::memmove(out, in, std::size_t(length));
            in += length;
            out += length;
        }
    }
    lines = counter.finish(units);
    return out - reinterpret_cast<unsigned char*>(data);
}

} // namespace quorlin
