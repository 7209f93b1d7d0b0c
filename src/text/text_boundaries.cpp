// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "text_boundaries.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace quorlin {

namespace {

// How far around the offset a search looks. A cluster or word longer than this is cut
// at the window's edge, which keeps every move bounded.
constexpr qsizetype grapheme_reach = 128;
constexpr qsizetype word_reach = 1024;

// [from, to) of the offset's line, clipped to `reach` on either side.
struct Window {
    qsizetype from = 0;
    QString text;
    qsizetype to() const { return from + text.size(); }
};

Window window_around(const PieceTree& text, qsizetype offset, qsizetype reach) {
    const TextPosition at = text.position_of(offset);
    const qsizetype line_start = offset - at.column;
    const qsizetype line_end = line_start + text.line_length(at.line);
    const qsizetype from = std::max(line_start, offset - reach);
    const qsizetype to = std::min(line_end, offset + reach);
    return Window{from, text.text(from, to - from)};
}

bool is_space(QChar c) {
    return c.isSpace();
}

} // namespace

qsizetype next_grapheme(const PieceTree& text, qsizetype offset) {
    if (offset >= text.length())
        return text.length();
    if (text.at(offset) == u'\n')
        return offset + 1;
    const Window window = window_around(text, offset, grapheme_reach);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window.text);
    finder.setPosition(offset - window.from);
    const qsizetype next = finder.toNextBoundary();
    return next < 0 ? window.to() : window.from + next;
}

qsizetype previous_grapheme(const PieceTree& text, qsizetype offset) {
    if (offset <= 0)
        return 0;
    if (text.at(offset - 1) == u'\n')
        return offset - 1;
    const Window window = window_around(text, offset, grapheme_reach);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window.text);
    finder.setPosition(offset - window.from);
    const qsizetype previous = finder.toPreviousBoundary();
    return previous < 0 ? window.from : window.from + previous;
}

namespace {

// The first word boundary after `offset` on its line that `stops` accepts (given the
// window's text and the boundary's index in it); the end of the window when none does.
// A line break is a stop of its own.
template <typename Stop>
qsizetype next_word_stop(const PieceTree& text, qsizetype offset, Stop stops) {
    if (offset >= text.length())
        return text.length();
    if (text.at(offset) == u'\n')
        return offset + 1;
    const Window window = window_around(text, offset, word_reach);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, window.text);
    finder.setPosition(offset - window.from);
    while (finder.toNextBoundary() >= 0) {
        const qsizetype at = finder.position();
        if (at >= window.text.size())
            break;
        if (stops(window.text, at))
            return window.from + at;
    }
    return window.to();
}

} // namespace

qsizetype next_word_start(const PieceTree& text, qsizetype offset) {
    return next_word_stop(text, offset,
                          [](const QString& line, qsizetype at) { return !is_space(line.at(at)); });
}

qsizetype next_word_end(const PieceTree& text, qsizetype offset) {
    return next_word_stop(
        text, offset, [](const QString& line, qsizetype at) { return !is_space(line.at(at - 1)); });
}

qsizetype previous_word_start(const PieceTree& text, qsizetype offset) {
    if (offset <= 0)
        return 0;
    if (text.at(offset - 1) == u'\n')
        return offset - 1;
    const Window window = window_around(text, offset, word_reach);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, window.text);
    finder.setPosition(offset - window.from);
    while (finder.toPreviousBoundary() >= 0) {
        const qsizetype at = finder.position();
        if (at <= 0)
            break;
        if (!is_space(window.text.at(at)))
            return window.from + at;
    }
    return window.from;
}

TextSpan word_at(const PieceTree& text, qsizetype offset) {
    offset = std::clamp<qsizetype>(offset, 0, text.length());
    const Window window = window_around(text, offset, word_reach);
    if (window.text.isEmpty())
        return TextSpan{offset, offset};
    qsizetype at = offset - window.from;
    // Past the line's last character, the word before it.
    if (at >= window.text.size())
        at = window.text.size() - 1;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, window.text);
    finder.setPosition(at);
    qsizetype start = finder.isAtBoundary() ? at : finder.toPreviousBoundary();
    finder.setPosition(at);
    qsizetype end = finder.toNextBoundary();
    if (start < 0)
        start = 0;
    if (end < 0)
        end = window.text.size();
    return TextSpan{window.from + start, window.from + end};
}

} // namespace quorlin
