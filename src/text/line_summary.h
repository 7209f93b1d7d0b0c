// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QtGlobal>
#include <algorithm>

namespace quorlin {

// The lines of a stretch of text, in UTF-16 units: its length, its line breaks, the
// first line's length (up to the first break), the last one's (after the last break),
// and the longest line between two breaks. Without breaks, head and tail are the whole
// length. Stretches side by side join in O(1), so sums of them can sit in trees.
struct LineSummary {
    qsizetype length = 0;
    qsizetype breaks = 0;
    qsizetype head = 0;
    qsizetype tail = 0;
    qsizetype inner = 0;

    // A stretch of `length` units with no line break.
    static LineSummary plain(qsizetype length) { return {length, 0, length, length, 0}; }

    // The lines of `a` followed by `b`.
    static LineSummary joined(const LineSummary& a, const LineSummary& b) {
        LineSummary out;
        out.length = a.length + b.length;
        out.breaks = a.breaks + b.breaks;
        out.head = a.breaks > 0 ? a.head : a.length + b.head;
        out.tail = b.breaks > 0 ? b.tail : a.tail + b.length;
        out.inner = std::max(a.inner, b.inner);
        if (a.breaks > 0 && b.breaks > 0)
            out.inner = std::max(out.inner, a.tail + b.head);
        return out;
    }

    // The longest line, counting the partial first and last ones.
    qsizetype longest() const { return std::max({head, tail, inner}); }

    friend bool operator==(const LineSummary&, const LineSummary&) = default;
};

} // namespace quorlin
