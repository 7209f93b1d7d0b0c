// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The checker of opened files thirty-two bytes a step, with AVX2
// (utf8_vector_normalizer.inc on 32-byte vectors). Only the functions marked for AVX2 use
// it, and they run only once the processor has answered that it has it, so the program
// still starts on one without.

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

namespace {

#define QUORLIN_VECTOR __attribute__((target("avx2,popcnt,bmi")))

using Bytes = __m256i;
constexpr int width = 32;
constexpr int halves = 2;
using Table = std::array<std::uint8_t, 16>;
// Every step is checked whole, plain ASCII too: a branch on it costs more in text that
// mixes scripts than the check does.
constexpr bool skip_ascii = false;

QUORLIN_VECTOR inline Bytes zero() {
    return _mm256_setzero_si256();
}
QUORLIN_VECTOR inline Bytes splat(int byte) {
    return _mm256_set1_epi8(char(byte));
}
QUORLIN_VECTOR inline Bytes load(const unsigned char* from) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
}
QUORLIN_VECTOR inline void store(unsigned char* to, Bytes bytes) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), bytes);
}
QUORLIN_VECTOR inline Bytes and_of(Bytes a, Bytes b) {
    return _mm256_and_si256(a, b);
}
QUORLIN_VECTOR inline Bytes or_of(Bytes a, Bytes b) {
    return _mm256_or_si256(a, b);
}
QUORLIN_VECTOR inline Bytes xor_of(Bytes a, Bytes b) {
    return _mm256_xor_si256(a, b);
}
QUORLIN_VECTOR inline Bytes equal(Bytes a, Bytes b) {
    return _mm256_cmpeq_epi8(a, b);
}
QUORLIN_VECTOR inline Bytes max_of(Bytes a, Bytes b) {
    return _mm256_max_epu8(a, b);
}
QUORLIN_VECTOR inline Bytes saturated_minus(Bytes a, Bytes b) {
    return _mm256_subs_epu8(a, b);
}
// `if_set` in the bytes where `mask` is set, `otherwise` elsewhere.
QUORLIN_VECTOR inline Bytes select(Bytes mask, Bytes if_set, Bytes otherwise) {
    return _mm256_blendv_epi8(otherwise, if_set, mask);
}
QUORLIN_VECTOR inline std::uint32_t mask_of(Bytes bytes) {
    return std::uint32_t(_mm256_movemask_epi8(bytes));
}
QUORLIN_VECTOR inline bool any(Bytes bytes) {
    return !_mm256_testz_si256(bytes, bytes);
}
// Each byte of `index` (0 to 15) looked up in `table`.
QUORLIN_VECTOR inline Bytes lookup(const Table& table, Bytes index) {
    // The same sixteen entries in both halves: a lookup stays within its half.
    const __m128i entries = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data()));
    return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(entries), index);
}
QUORLIN_VECTOR inline Bytes high_halves(Bytes bytes) {
    return _mm256_and_si256(_mm256_srli_epi16(bytes, 4), splat(0x0F));
}
QUORLIN_VECTOR inline Bytes low_halves(Bytes bytes) {
    return _mm256_and_si256(bytes, splat(0x0F));
}
// The bytes `N` places back: the last ones of `before`, then those of `bytes`.
template <int N> QUORLIN_VECTOR inline Bytes back(Bytes bytes, Bytes before) {
    // The high half of `before`, then the low half of `bytes`: what each half of `bytes`
    // needs from before it.
    const __m256i joined = _mm256_permute2x128_si256(before, bytes, 0x21);
    return _mm256_alignr_epi8(bytes, joined, 16 - N);
}
// Nonzero where the last bytes of `bytes` start a character that would go on past them.
QUORLIN_VECTOR inline Bytes unfinished(Bytes bytes) {
    const __m256i highest = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                             -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                             -1, char(0xF0 - 1), char(0xE0 - 1), char(0xC0 - 1));
    return _mm256_subs_epu8(bytes, highest);
}
QUORLIN_VECTOR inline qsizetype count(std::uint32_t mask) {
    return qsizetype(_mm_popcnt_u32(mask));
}
// The lowest byte set in `mask`; `width` where none is.
QUORLIN_VECTOR inline int lowest(std::uint32_t mask) {
    return int(_tzcnt_u32(mask));
}
QUORLIN_VECTOR inline __m128i half(Bytes bytes, int which) {
    return which == 0 ? _mm256_castsi256_si128(bytes) : _mm256_extracti128_si256(bytes, 1);
}

#include "utf8_vector_normalizer.inc"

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
