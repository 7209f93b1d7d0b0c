// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "piece_tree.h"

#include <QFont>
#include <QList>
#include <QTextLayout>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QPainter;
class QPalette;

namespace quorlin {

// What every line of a view shares: its font and metrics, and how wide text that has
// not been laid out yet is taken to be.
struct LineStyle {
    QFont font;
    qreal tab_stop = 80;
    qreal advance = 8; // of one character, for text not laid out yet
    qreal ascent = 12; // of the font: every line's baseline sits this far down
};

// An input method's pre-edit text shown at a column of the line. It is drawn, never
// part of the text.
struct Preedit {
    qsizetype column = 0;
    QString text;
    QList<QTextLayout::FormatRange> formats; // positions within `text`
    int cursor = 0;                          // within `text`
};

// The drawing of one line: the line cut into segments, each laid out (a QTextLayout)
// only when it is drawn or measured, with the segments' widths summed so that x ↔
// column costs a search and the layout of one segment. A short line is one segment;
// a long one is cut every thousand or so characters (after a space where there is one,
// never inside a character), so a keystroke in a 5 MB line lays out one segment.
// Widths of segments not laid out yet are estimated from their length.
class LineLayout {
public:
    LineLayout(const PieceTree& text, qsizetype line_start, qsizetype length,
               const LineStyle& style);
    ~LineLayout();

    qsizetype length() const { return length_; }
    qsizetype line_start() const { return line_start_; }
    // The whole line's width (exact once every segment has been laid out).
    qreal width();
    // Where the caret stands before `column`, from the line's left edge.
    qreal x_of(qsizetype column);
    // The left and right edges of the character at `column` as drawn (in a
    // right-to-left run its leading edge is the right one); at the line's end, nothing
    // wide at x_of(column).
    std::pair<qreal, qreal> cell_of(qsizetype column);
    // The column nearest to `x`.
    qsizetype column_at(qreal x);
    // The caret stop next to `column` on the screen, to the right or to the left: in the
    // order as drawn where the line holds right-to-left text, by whole characters in the
    // segment's reading direction elsewhere and while a pre-edit is shown. Past a
    // segment's edge, the nearest stop of the segment drawn next to it. Nothing at the
    // line's own edge that way: the move leaves the line.
    std::optional<qsizetype> visual_neighbour(qsizetype column, bool rightwards);
    // Whether the line reads right to left (its first strong character, looked for in
    // its first segment): its right edge on the screen is where it begins.
    bool reads_right_to_left() const;
    // Where the pre-edit's own cursor stands.
    qreal preedit_cursor_x();

    struct Selection {
        qsizetype from = 0;
        qsizetype to = 0;                 // columns; from == to: none in the line
        bool includes_line_break = false; // the selection goes on past the line's end
    };
    // Draws the part of the line between `left` and `right` (line coordinates) with the
    // line's left edge at `origin.x()` and its top at `origin.y()`.
    void draw(QPainter& painter, QPointF origin, qreal left, qreal right,
              const Selection& selection, const QPalette& palette);

    // The line's text changed inside it: at `column`, `removed` units went and `inserted`
    // came. No line break came or went. Its width is not taken narrower until measured.
    void edited(qsizetype column, qsizetype removed, qsizetype inserted);
    // Lays out the segment holding `column` (and the two before it), so that width()
    // counts them as drawn.
    void measure(qsizetype column);
    // The line now starts at `line_start` (text before it changed).
    void moved_to(qsizetype line_start) { line_start_ = line_start; }
    void set_preedit(std::optional<Preedit> preedit);

private:
    struct Segment {
        qsizetype start = 0;
        qsizetype length = 0;
        qreal width = 0;
        std::unique_ptr<QTextLayout> layout;
    };
    // Cuts the line afresh, each segment as wide as `width_of` its columns [from, to).
    void cut_into_segments(const std::function<qreal(qsizetype, qsizetype)>& width_of);
    // After an edit that changes the cuts: the old segments' widths kept for their text.
    void recut_after_edit(qsizetype column, qsizetype removed, qsizetype inserted);
    qsizetype cut_after(qsizetype from) const;
    std::size_t segment_of(qsizetype column) const;
    QTextLayout& laid_out(std::size_t index);
    // The segment laid out with the two before it, which hold more than a screen's width.
    QTextLayout& laid_out_with_lead(std::size_t index);
    const std::vector<qreal>& left_edges();
    // Position in the segment's layout of a column (the pre-edit shifts what follows it).
    int layout_position(std::size_t index, qsizetype column) const;
    bool holds_preedit(std::size_t index) const;
    // Whether the segment's caret stops go in the text's order: it holds no right-to-left
    // text, or it shows a pre-edit.
    bool moves_logically(std::size_t index);
    // The stop of the segment next to `column` on the screen, that way; nothing at its edge.
    std::optional<qsizetype> step_within(std::size_t index, qsizetype column, bool rightwards);
    // The segment's stop at its left or right edge on the screen.
    qsizetype edge_stop(std::size_t index, bool left_edge);

    const PieceTree& text_;
    const LineStyle& style_;
    qsizetype line_start_;
    qsizetype length_;
    std::vector<Segment> segments_;
    std::vector<qreal> left_edges_; // size segments_ + 1 when valid
    bool edges_valid_ = false;
    std::optional<Preedit> preedit_;
};

} // namespace quorlin
