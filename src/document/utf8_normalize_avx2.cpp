// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The checker of opened files thirty-two bytes a step. Each byte is judged with the one
// before it by three table lookups (the high and low half of the byte before, the high
// half of this one), each naming the faults that the pair could be part of; a fault is
// one that all three name. The bytes two and three back say where a third or fourth byte
// of a character must follow. The same vectors give the line breaks, the continuation
// bytes and the leads of four-byte characters, from which the lines are counted in UTF-16
// units without decoding.
//
// Only the functions marked for AVX2 use it, and they run only once the processor has
// answered that it has it, so the program still starts on one without.

#include "utf8_normalize.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define QUORLIN_UTF8_AVX2 1
#endif

namespace quorlin {

#ifdef QUORLIN_UTF8_AVX2

#define QUORLIN_AVX2 __attribute__((target("avx2,popcnt,bmi")))

namespace {

// The faults a pair of bytes (the one before, then this one) can show. A pair shows a
// fault when the three lookups all name it.
enum : std::uint8_t {
    too_short = 1 << 0,  // a lead byte, then no continuation
    too_long = 1 << 1,   // ASCII, then a continuation
    overlong_3 = 1 << 2, // E0, then 80..9F
    too_large = 1 << 3,  // F4 to FF, then 90..BF
    surrogate = 1 << 4,  // ED, then A0..BF
    overlong_2 = 1 << 5, // C0 or C1, then a continuation
    // F0, then 80..8F (overlong), or F5 to FF, then 80..8F (too large): the byte before
    // tells them apart, so they share a bit.
    overlong_4_or_large_80 = 1 << 6,
    two_continuations = 1 << 7, // right only as the third or fourth byte of a character
};

// The bits that do not depend on the low half of the byte before.
constexpr std::uint8_t any_low = too_short | too_long | two_continuations;

QUORLIN_AVX2 inline __m256i table(std::uint8_t a0, std::uint8_t a1, std::uint8_t a2,
                                  std::uint8_t a3, std::uint8_t a4, std::uint8_t a5,
                                  std::uint8_t a6, std::uint8_t a7, std::uint8_t a8,
                                  std::uint8_t a9, std::uint8_t a10, std::uint8_t a11,
                                  std::uint8_t a12, std::uint8_t a13, std::uint8_t a14,
                                  std::uint8_t a15) {
    // The same sixteen entries in both halves: a lookup stays within its half.
    return _mm256_setr_epi8(char(a0), char(a1), char(a2), char(a3), char(a4), char(a5), char(a6),
                            char(a7), char(a8), char(a9), char(a10), char(a11), char(a12),
                            char(a13), char(a14), char(a15), char(a0), char(a1), char(a2), char(a3),
                            char(a4), char(a5), char(a6), char(a7), char(a8), char(a9), char(a10),
                            char(a11), char(a12), char(a13), char(a14), char(a15));
}

QUORLIN_AVX2 inline __m256i high_halves(__m256i bytes) {
    return _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(0x0F));
}

// The bytes `N` places back: the last ones of `before`, then those of `bytes`.
template <int N> QUORLIN_AVX2 inline __m256i back(__m256i bytes, __m256i before) {
    // The high half of `before`, then the low half of `bytes`: what each half of `bytes`
    // needs from before it.
    const __m256i joined = _mm256_permute2x128_si256(before, bytes, 0x21);
    return _mm256_alignr_epi8(bytes, joined, 16 - N);
}

// Nonzero in the bytes of `bytes` whose pair with the byte before is a fault, or where a
// third or fourth byte of a character is missing or one is too many.
QUORLIN_AVX2 inline __m256i faults(__m256i bytes, __m256i before) {
    const __m256i first_high = table(
        // 0 to 7: ASCII
        too_long, too_long, too_long, too_long, too_long, too_long, too_long, too_long,
        // 8 to B: continuations
        two_continuations, two_continuations, two_continuations, two_continuations,
        // C, D, E, F: leads
        too_short | overlong_2, too_short, too_short | overlong_3 | surrogate,
        too_short | too_large | overlong_4_or_large_80);
    const __m256i first_low = table(
        any_low | overlong_3 | overlong_2 | overlong_4_or_large_80, // x0
        any_low | overlong_2,                                       // x1
        any_low, any_low,                                           // x2, x3
        any_low | too_large,                                        // x4
        any_low | too_large | overlong_4_or_large_80,               // x5 ..
        any_low | too_large | overlong_4_or_large_80, any_low | too_large | overlong_4_or_large_80,
        any_low | too_large | overlong_4_or_large_80, any_low | too_large | overlong_4_or_large_80,
        any_low | too_large | overlong_4_or_large_80, any_low | too_large | overlong_4_or_large_80,
        any_low | too_large | overlong_4_or_large_80,             // .. xC
        any_low | too_large | overlong_4_or_large_80 | surrogate, // xD
        any_low | too_large | overlong_4_or_large_80,             // xE
        any_low | too_large | overlong_4_or_large_80);            // xF
    constexpr std::uint8_t after_lead = too_long | overlong_2 | two_continuations;
    const __m256i second_high = table(
        // 0 to 7: ASCII after a lead is too short
        too_short, too_short, too_short, too_short, too_short, too_short, too_short, too_short,
        // 8 to B: continuations
        after_lead | overlong_3 | overlong_4_or_large_80, after_lead | overlong_3 | too_large,
        after_lead | surrogate | too_large, after_lead | surrogate | too_large,
        // C to F: a lead after a lead is too short
        too_short, too_short, too_short, too_short);

    const __m256i one_back = back<1>(bytes, before);
    const __m256i pair = _mm256_and_si256(
        _mm256_and_si256(
            _mm256_shuffle_epi8(first_high, high_halves(one_back)),
            _mm256_shuffle_epi8(first_low, _mm256_and_si256(one_back, _mm256_set1_epi8(0x0F)))),
        _mm256_shuffle_epi8(second_high, high_halves(bytes)));
    // Where the byte two back is E0 or above, or the one three back F0 or above, this byte
    // must be a continuation after a continuation: exactly there two_continuations is
    // right, and its absence a fault.
    const __m256i third =
        _mm256_subs_epu8(back<2>(bytes, before), _mm256_set1_epi8(char(0xE0 - 0x80)));
    const __m256i fourth =
        _mm256_subs_epu8(back<3>(bytes, before), _mm256_set1_epi8(char(0xF0 - 0x80)));
    const __m256i must_continue =
        _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(char(0x80)));
    return _mm256_xor_si256(pair, must_continue);
}

// Nonzero where the last bytes of `bytes` start a character that would go on past them.
QUORLIN_AVX2 inline __m256i unfinished(__m256i bytes) {
    const __m256i highest = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                             -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                             -1, char(0xF0 - 1), char(0xE0 - 1), char(0xC0 - 1));
    return _mm256_subs_epu8(bytes, highest);
}

QUORLIN_AVX2 inline std::uint32_t mask_of(__m256i bytes) {
    return std::uint32_t(_mm256_movemask_epi8(bytes));
}

QUORLIN_AVX2 inline qsizetype count(std::uint32_t mask) {
    return qsizetype(_mm_popcnt_u32(mask));
}

// For each place in sixteen bytes, the shuffle that leaves out the byte there: the bytes
// after it move down by one.
constexpr auto without_one = [] {
    std::array<std::array<std::uint8_t, 16>, 16> shuffles{};
    for (std::size_t gap = 0; gap < 16; ++gap) {
        for (std::size_t i = 0; i < 16; ++i)
            shuffles[gap][i] = std::uint8_t(i < gap ? i : i + 1);
        shuffles[gap][15] = 0x80; // (a zero: this byte is written over or beyond the text)
    }
    return shuffles;
}();

// One step's bytes: `size` (up to 32) at `from`, padded with zeros to a vector.
struct Step {
    __m256i bytes;
    const unsigned char* from;
    int size;
};

class Normalizer {
public:
    QUORLIN_AVX2 explicit Normalizer(unsigned char* data) : out_(data) {}

    QUORLIN_AVX2 void step(const Step& step, bool lf_follows) {
        const __m256i bytes = step.bytes;
        const std::uint32_t in_step = step.size == 32 ? ~0u : (1u << step.size) - 1;
        // Every step is checked whole, plain ASCII too: a branch on it costs more in text
        // that mixes scripts than the check does.
        faults_ = _mm256_or_si256(faults_, faults(bytes, before_));
        unfinished_ = unfinished(bytes);
        const std::uint32_t continuations = mask_of(_mm256_cmpeq_epi8(
            _mm256_and_si256(bytes, _mm256_set1_epi8(char(0xC0))), _mm256_set1_epi8(char(0x80))));
        const std::uint32_t fours =
            mask_of(_mm256_cmpeq_epi8(_mm256_max_epu8(bytes, _mm256_set1_epi8(char(0xF0))), bytes));
        before_ = bytes;

        const std::uint32_t lfs =
            mask_of(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\n'))) & in_step;
        const std::uint32_t crs =
            mask_of(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\r'))) & in_step;
        // Each byte is a unit but continuations (which add none) and four-byte leads (which
        // add two); a CR right before an LF goes, with its unit.
        std::uint32_t dropped = 0;
        if (crs == 0) {
            if (rewritten_)
                write(bytes, step.size);
            out_ += step.size;
        } else {
            const std::uint32_t lf_next = (lfs >> 1) | (lf_follows ? 1u << 31 : 0u);
            dropped = crs & lf_next;
            // Every CR becomes an LF; those before an LF are then left out.
            const __m256i rewritten = _mm256_blendv_epi8(
                bytes, _mm256_set1_epi8('\n'), _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\r')));
            if (dropped == 0 && !rewritten_) {
                write(rewritten, step.size);
                out_ += step.size;
            } else {
                write_without(rewritten, step.size, dropped);
                rewritten_ = true;
            }
        }
        const std::uint32_t breaks = lfs | (crs & ~dropped);
        const std::uint32_t not_one = continuations | dropped;
        count_lines(breaks, not_one, fours);
        units_ += step.size - count(not_one) + count(fours);
    }

    // The text's new length, or -1 for bytes that are not UTF-8.
    QUORLIN_AVX2 qsizetype finish(unsigned char* data, LineSummary& lines) {
        faults_ = _mm256_or_si256(faults_, unfinished_);
        if (!_mm256_testz_si256(faults_, faults_))
            return -1;
        lines = {units_, breaks_, breaks_ == 0 ? units_ : head_, units_ - last_ - 1, inner_};
        return out_ - data;
    }

private:
    // `size` bytes of `bytes` at out_; out_ never passes the bytes still to be read, and
    // a whole vector is stored only where all of it is in the text.
    QUORLIN_AVX2 void write(__m256i bytes, int size) {
        if (size == 32) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out_), bytes);
        } else {
            alignas(32) unsigned char staged[32];
            _mm256_store_si256(reinterpret_cast<__m256i*>(staged), bytes);
            std::memcpy(out_, staged, std::size_t(size));
        }
    }

    // The units before byte `at` (up to 32) of the step.
    QUORLIN_AVX2 qsizetype unit_at(int at, std::uint32_t not_one, std::uint32_t fours) const {
        const auto before_it = std::uint32_t((std::uint64_t(1) << at) - 1);
        return units_ + at - count(not_one & before_it) + count(fours & before_it);
    }

    // Counts the lines that the step's `breaks` end.
    QUORLIN_AVX2 void count_lines(std::uint32_t breaks, std::uint32_t not_one,
                                  std::uint32_t fours) {
        if (breaks_ == 0) {
            // Up to the first break the text is the first line, not one between breaks.
            if (breaks == 0)
                return;
            head_ = last_ = unit_at(int(_tzcnt_u32(breaks)), not_one, fours);
            breaks_ = 1;
            lines_between(breaks & (breaks - 1), not_one, fours);
            return;
        }
        // Lines end in most steps of most texts, one or two a step, unpredictably: only the
        // first and last break of the step are taken, without a branch on whether there
        // are any. The lines between two breaks of one step are shorter than a step; they
        // matter only while no longer line has come.
        const qsizetype first = unit_at(int(_tzcnt_u32(breaks)), not_one, fours);
        const qsizetype last = unit_at(31 - __builtin_clz(breaks | 1), not_one, fours);
        const qsizetype n = count(breaks);
        const qsizetype line = first - last_ - 1;
        inner_ = n != 0 && line > inner_ ? line : inner_;
        last_ = n != 0 ? first : last_;
        breaks_ += std::min<qsizetype>(n, 1);
        if (n > 1 && inner_ < 31) {
            lines_between(breaks & (breaks - 1), not_one, fours);
        } else if (n > 1) {
            last_ = last;
            breaks_ += n - 1;
        }
    }

    // The lines ended by `breaks`, each after the last break so far.
    QUORLIN_AVX2 void lines_between(std::uint32_t breaks, std::uint32_t not_one,
                                    std::uint32_t fours) {
        for (; breaks != 0; breaks &= breaks - 1) {
            const qsizetype at = unit_at(int(_tzcnt_u32(breaks)), not_one, fours);
            inner_ = std::max(inner_, at - last_ - 1);
            last_ = at;
            ++breaks_;
        }
    }

    // The bytes of a step at out_, but those marked `dropped`.
    QUORLIN_AVX2 void write_without(__m256i bytes, int size, std::uint32_t dropped) {
        const std::uint32_t low = dropped & 0xFFFF;
        const std::uint32_t high = dropped >> 16;
        if (size == 32 && (low & (low - 1)) == 0 && (high & (high - 1)) == 0) {
            // At most one in each half, as in text with CR LF line ends: each half is
            // shuffled down over its dropped byte and stored whole. A store reaches no
            // further than the half it came from, which is read already.
            write_half_without(_mm256_castsi256_si128(bytes), low);
            write_half_without(_mm256_extracti128_si256(bytes, 1), high);
            return;
        }
        alignas(32) unsigned char staged[32];
        _mm256_store_si256(reinterpret_cast<__m256i*>(staged), bytes);
        int from = 0;
        for (; dropped != 0; dropped &= dropped - 1) {
            const auto at = int(_tzcnt_u32(dropped));
            std::memmove(out_, staged + from, std::size_t(at - from));
            out_ += at - from;
            from = at + 1;
        }
        std::memmove(out_, staged + from, std::size_t(size - from));
        out_ += size - from;
    }

    QUORLIN_AVX2 void write_half_without(__m128i half, std::uint32_t dropped) {
        if (dropped == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out_), half);
            out_ += 16;
            return;
        }
        const auto* shuffle = without_one[_tzcnt_u32(dropped)].data();
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out_),
            _mm_shuffle_epi8(half, _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffle))));
        out_ += 15;
    }

    unsigned char* out_;
    bool rewritten_ = false; // whether the text already moved down (a CR LF left out)
    qsizetype units_ = 0;
    // The lines so far (as LineCounter counts them): breaks, the first line's length, the
    // longest between two breaks, and where the last break is (units).
    qsizetype breaks_ = 0;
    qsizetype head_ = 0;
    qsizetype inner_ = 0;
    qsizetype last_ = -1;
    __m256i before_ = _mm256_setzero_si256();
    __m256i faults_ = _mm256_setzero_si256();
    __m256i unfinished_ = _mm256_setzero_si256();
};

QUORLIN_AVX2 qsizetype normalize(char* data, qsizetype size, LineSummary& lines) {
    auto* const begin = reinterpret_cast<unsigned char*>(data);
    const unsigned char* in = begin;
    const unsigned char* const end = begin + size;
    Normalizer normalizer(begin);
    for (; end - in >= 32; in += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        normalizer.step({bytes, in, 32}, end - in > 32 && in[32] == '\n');
    }
    if (in != end) {
        // The last few bytes, padded with zeros: ASCII, so a character cut short by the
        // end is a fault as one cut short by ASCII is.
        alignas(32) unsigned char padded[32] = {};
        std::memcpy(padded, in, std::size_t(end - in));
        const __m256i bytes = _mm256_load_si256(reinterpret_cast<const __m256i*>(padded));
        normalizer.step({bytes, in, int(end - in)}, false);
    }
    return normalizer.finish(begin, lines);
}

} // namespace

bool avx2_normalize_available() {
    __builtin_cpu_init(); // (it may be asked before the static constructors have run)
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
           __builtin_cpu_supports("bmi");
}

qsizetype normalize_utf8_avx2(char* data, qsizetype size, LineSummary& lines) {
    return normalize(data, size, lines);
}

#else

bool avx2_normalize_available() {
    return false;
}

qsizetype normalize_utf8_avx2(char* data, qsizetype size, LineSummary& lines) {
    return normalize_utf8_portable(data, size, lines);
}

#endif

} // namespace quorlin
