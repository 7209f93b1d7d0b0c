// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "piece_tree.h"

namespace quorlin {

// Where the caret may stop, found in a small window of text around an offset, so a move
// costs the same in a 5 MB line as in a short one. A line break is always a boundary.

// The next / previous grapheme-cluster boundary: never inside a surrogate pair, a
// combining sequence or an emoji sequence. At the text's ends, the end itself.
qsizetype next_grapheme(const PieceTree& text, qsizetype offset);
qsizetype previous_grapheme(const PieceTree& text, qsizetype offset);

// The start of the next word (the end of the line when none follows on it; the next
// line's start from the end of a line) and of the word the offset is in or after.
qsizetype next_word_start(const PieceTree& text, qsizetype offset);
qsizetype previous_word_start(const PieceTree& text, qsizetype offset);
// The end of the word the offset is in or before (Ctrl+Delete).
qsizetype next_word_end(const PieceTree& text, qsizetype offset);

struct TextSpan {
    qsizetype start = 0;
    qsizetype end = 0;
};
// The word (or the run of spaces or the single mark) at `offset`: what a double-click
// selects.
TextSpan word_at(const PieceTree& text, qsizetype offset);

} // namespace quorlin
