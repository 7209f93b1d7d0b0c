// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The checker of opened files sixteen bytes a step, with SSSE3 and POPCNT
// (utf8_vector_normalizer.inc on 16-byte vectors): for processors without AVX2 that have
// these. Only the functions marked for them use them, and they run only once the
// processor has answered that it has them.

#include "utf8_normalize.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define QUORLIN_UTF8_SSSE3 1
#endif

namespace quorlin {

#ifdef QUORLIN_UTF8_SSSE3

namespace {

#define QUORLIN_VECTOR __attribute__((target("ssse3,popcnt")))

using Bytes = __m128i;
constexpr int width = 16;
constexpr int halves = 1;
using Table = std::array<std::uint8_t, 16>;
// A check of sixteen bytes costs more than a branch on whether they are plain ASCII.
constexpr bool skip_ascii = true;

QUORLIN_VECTOR inline Bytes zero() {
    return _mm_setzero_si128();
}
QUORLIN_VECTOR inline Bytes splat(int byte) {
    return _mm_set1_epi8(char(byte));
}
QUORLIN_VECTOR inline Bytes load(const unsigned char* from) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
}
QUORLIN_VECTOR inline void store(unsigned char* to, Bytes bytes) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
}
QUORLIN_VECTOR inline Bytes and_of(Bytes a, Bytes b) {
    return _mm_and_si128(a, b);
}
QUORLIN_VECTOR inline Bytes or_of(Bytes a, Bytes b) {
    return _mm_or_si128(a, b);
}
QUORLIN_VECTOR inline Bytes xor_of(Bytes a, Bytes b) {
    return _mm_xor_si128(a, b);
}
QUORLIN_VECTOR inline Bytes equal(Bytes a, Bytes b) {
    return _mm_cmpeq_epi8(a, b);
}
QUORLIN_VECTOR inline Bytes max_of(Bytes a, Bytes b) {
    return _mm_max_epu8(a, b);
}
QUORLIN_VECTOR inline Bytes saturated_minus(Bytes a, Bytes b) {
    return _mm_subs_epu8(a, b);
}
// `if_set` in the bytes where `mask` is set (all ones there), `otherwise` elsewhere.
QUORLIN_VECTOR inline Bytes select(Bytes mask, Bytes if_set, Bytes otherwise) {
    return _mm_or_si128(_mm_and_si128(mask, if_set), _mm_andnot_si128(mask, otherwise));
}
QUORLIN_VECTOR inline std::uint32_t mask_of(Bytes bytes) {
    return std::uint32_t(_mm_movemask_epi8(bytes));
}
QUORLIN_VECTOR inline bool any(Bytes bytes) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())) != 0xFFFF;
}
// Each byte of `index` (0 to 15) looked up in `table`.
QUORLIN_VECTOR inline Bytes lookup(const Table& table, Bytes index) {
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())), index);
}
QUORLIN_VECTOR inline Bytes high_halves(Bytes bytes) {
    return _mm_and_si128(_mm_srli_epi16(bytes, 4), splat(0x0F));
}
QUORLIN_VECTOR inline Bytes low_halves(Bytes bytes) {
    return _mm_and_si128(bytes, splat(0x0F));
}
// The bytes `N` places back: the last ones of `before`, then those of `bytes`.
template <int N> QUORLIN_VECTOR inline Bytes back(Bytes bytes, Bytes before) {
    return _mm_alignr_epi8(bytes, before, 16 - N);
}
// Nonzero where the last bytes of `bytes` start a character that would go on past them.
QUORLIN_VECTOR inline Bytes unfinished(Bytes bytes) {
    const __m128i highest = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                          char(0xF0 - 1), char(0xE0 - 1), char(0xC0 - 1));
    return _mm_subs_epu8(bytes, highest);
}
QUORLIN_VECTOR inline qsizetype count(std::uint32_t mask) {
    return qsizetype(_mm_popcnt_u32(mask));
}
// The lowest byte set in `mask`; `width` where none is.
QUORLIN_VECTOR inline int lowest(std::uint32_t mask) {
    return __builtin_ctz(mask | (1u << width));
}
QUORLIN_VECTOR inline __m128i half(Bytes bytes, int) {
    return bytes;
}

#include "utf8_vector_normalizer.inc"

} // namespace

bool ssse3_normalize_available() {
    __builtin_cpu_init(); // (it may be asked before the static constructors have run)
    return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
}

qsizetype normalize_utf8_ssse3(char* data, qsizetype size, LineSummary& lines) {
    return normalize(data, size, lines);
}

#else

bool ssse3_normalize_available() {
    return false;
}

qsizetype normalize_utf8_ssse3(char* data, qsizetype size, LineSummary& lines) {
    return normalize_utf8_portable(data, size, lines);
}

#endif

} // namespace quorlin
