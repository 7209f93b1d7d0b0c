// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "line_summary.h"

#include <QtGlobal>

namespace quorlin {

// Checks that `size` bytes at `data` are strict UTF-8 (no invalid, overlong, surrogate or
// truncated sequence) and rewrites their line ends in place (CR LF and a lone CR become
// LF): the new length, with their lines in `lines`, or -1 for bytes that are not UTF-8.
// Runs the widest vector checker the processor has, the portable one where it has none:
// all give the same answer for any bytes.
qsizetype normalize_utf8(char* data, qsizetype size, LineSummary& lines);

// normalize_utf8() a character at a time (with a shortcut over plain ASCII): for every
// processor.
qsizetype normalize_utf8_portable(char* data, qsizetype size, LineSummary& lines);

// Whether this processor runs normalize_utf8_avx2().
bool avx2_normalize_available();
// normalize_utf8() thirty-two bytes a step, with AVX2: only where
// avx2_normalize_available() says so.
qsizetype normalize_utf8_avx2(char* data, qsizetype size, LineSummary& lines);
// Whether this processor runs normalize_utf8_ssse3().
bool ssse3_normalize_available();
// normalize_utf8() sixteen bytes a step, with SSSE3 and POPCNT, for processors without
// AVX2: only where ssse3_normalize_available() says so.
qsizetype normalize_utf8_ssse3(char* data, qsizetype size, LineSummary& lines);

} // namespace quorlin
