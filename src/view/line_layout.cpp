// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "line_layout.h"

#include "glyph_placeholders.h"
#include "text_boundaries.h"

#include <QGlyphRun>
#include <QPainter>
#include <QPalette>
#include <QRawFont>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace quorlin {

namespace {

// Lines up to this long are one segment; longer ones are cut about every
// `segment_length` units.
constexpr qsizetype long_line = 2048;
constexpr qsizetype segment_length = 1024;
// How far back from a cut a space is looked for.
constexpr qsizetype space_reach = 64;

bool is_low_surrogate(QChar c) {
    return c.isLowSurrogate();
}

bool extends_previous(QChar c) {
    // Marks and joiners belong to the character before them: a cut never goes there.
    switch (c.category()) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return c.unicode() == 0x200D || (c.unicode() >= 0xFE00 && c.unicode() <= 0xFE0F);
    }
}

} // namespace

LineLayout::LineLayout(const PieceTree& text, qsizetype line_start, qsizetype length,
                       const LineStyle& style)
    : text_(text), style_(style), line_start_(line_start), length_(length) {
    cut_into_segments(
        [this](qsizetype from, qsizetype to) { return style_.advance * qreal(to - from); });
}

LineLayout::~LineLayout() = default;

qsizetype LineLayout::cut_after(qsizetype from) const {
    // A cut about segment_length after `from`: after the last space in the window before
    // it, else where no character, pair or cluster is split.
    qsizetype cut = from + segment_length;
    if (length_ - cut < segment_length / 2)
        return length_;
    const QString window = text_.text(line_start_ + cut - space_reach, space_reach + 16);
    for (qsizetype i = space_reach - 1; i >= 0; --i) {
        if (window.at(i) == u' ' || window.at(i) == u'\t')
            return cut - space_reach + i + 1;
    }
    qsizetype i = space_reach;
    while (i < window.size() && (is_low_surrogate(window.at(i)) || extends_previous(window.at(i))))
        ++i;
    return cut - space_reach + i;
}

void LineLayout::cut_into_segments(const std::function<qreal(qsizetype, qsizetype)>& width_of) {
    segments_.clear();
    edges_valid_ = false;
    if (length_ <= long_line) {
        segments_.push_back(Segment{0, length_, width_of(0, length_), nullptr});
    } else {
        segments_.reserve(std::size_t(length_ / segment_length + 1));
        qsizetype from = 0;
        while (from < length_) {
            const qsizetype to = std::min(cut_after(from), length_);
            segments_.push_back(Segment{from, to - from, width_of(from, to), nullptr});
            from = to;
        }
    }
}

std::size_t LineLayout::segment_of(qsizetype column) const {
    // The last segment starting at or before the column.
    const auto after = std::upper_bound(
        segments_.begin(), segments_.end(), column,
        [](qsizetype value, const Segment& segment) { return value < segment.start; });
    return after == segments_.begin() ? 0 : std::size_t(after - segments_.begin() - 1);
}

bool LineLayout::holds_preedit(std::size_t index) const {
    if (!preedit_)
        return false;
    const Segment& segment = segments_[index];
    const qsizetype column = preedit_->column;
    // At a boundary between segments, the pre-edit belongs to the one it begins.
    return column >= segment.start &&
           (column < segment.start + segment.length ||
            (column == segment.start + segment.length && index + 1 == segments_.size()));
}

int LineLayout::layout_position(std::size_t index, qsizetype column) const {
    const Segment& segment = segments_[index];
    qsizetype position = column - segment.start;
    if (holds_preedit(index) && column > preedit_->column)
        position += preedit_->text.size();
    return int(position);
}

QTextLayout& LineLayout::laid_out(std::size_t index) {
    Segment& segment = segments_[index];
    if (segment.layout)
        return *segment.layout;
    auto layout = std::make_unique<QTextLayout>(
        displayed_text(text_.text(line_start_ + segment.start, segment.length)), style_.font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(style_.tab_stop);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    if (holds_preedit(index)) {
        const int at = int(preedit_->column - segment.start);
        layout->setPreeditArea(at, preedit_->text);
        QList<QTextLayout::FormatRange> formats = preedit_->formats;
        for (QTextLayout::FormatRange& range : formats)
            range.start += at;
        layout->setFormats(formats);
    }
    layout->beginLayout();
    QTextLine line = layout->createLine();
    if (line.isValid())
        line.setPosition(QPointF(0, 0));
    layout->endLayout();
    const qreal width = line.isValid() ? line.horizontalAdvance() : 0;
    if (width != segment.width) {
        segment.width = width;
        edges_valid_ = false;
    }
    segment.layout = std::move(layout);
    return *segment.layout;
}

QTextLayout& LineLayout::laid_out_with_lead(std::size_t index) {
    // A caret is scrolled into view by its x; drawing the screen left of it would later
    // lay out those segments, and their real widths, not the estimates, would push it off
    // the screen. So they are laid out before the x is taken.
    for (std::size_t before = index >= 2 ? index - 2 : 0; before < index; ++before)
        laid_out(before);
    return laid_out(index);
}

const std::vector<qreal>& LineLayout::left_edges() {
    if (!edges_valid_) {
        left_edges_.resize(segments_.size() + 1);
        qreal x = 0;
        for (std::size_t i = 0; i < segments_.size(); ++i) {
            left_edges_[i] = x;
            x += segments_[i].width;
        }
        left_edges_[segments_.size()] = x;
        edges_valid_ = true;
    }
    return left_edges_;
}

qreal LineLayout::width() {
    return left_edges().back();
}

qreal LineLayout::x_of(qsizetype column) {
    column = std::clamp<qsizetype>(column, 0, length_);
    const std::size_t index = segment_of(column);
    QTextLayout& layout = laid_out_with_lead(index);
    const QTextLine line = layout.lineAt(0);
    const qreal within = line.isValid() ? line.cursorToX(layout_position(index, column)) : 0;
    return left_edges()[index] + within;
}

std::pair<qreal, qreal> LineLayout::cell_of(qsizetype column) {
    column = std::clamp<qsizetype>(column, 0, length_);
    if (column == length_) {
        const qreal x = x_of(column);
        return {x, x};
    }
    const std::size_t index = segment_of(column);
    QTextLayout& layout = laid_out_with_lead(index);
    const QTextLine line = layout.lineAt(0);
    if (!line.isValid())
        return {0, 0};
    // A pre-edit at the column is drawn before the character there.
    const int position =
        layout_position(index, column) +
        (holds_preedit(index) && column == preedit_->column ? int(preedit_->text.size()) : 0);
    const qreal left = left_edges()[index];
    // The layout's text holds the line's characters only, not the pre-edit.
    const QChar::Direction direction =
        layout.text().at(column - segments_[index].start).direction();
    if (direction == QChar::DirR || direction == QChar::DirAL) {
        // Caret positions at the edge of a right-to-left run are ambiguous (either side of
        // the run); the character's own glyphs say where it is drawn.
        qreal from = std::numeric_limits<qreal>::max();
        qreal to = std::numeric_limits<qreal>::lowest();
        for (const QGlyphRun& run : line.glyphRuns(position, 1)) {
            const QList<QPointF> positions = run.positions();
            const QList<QPointF> advances =
                run.rawFont().advancesForGlyphIndexes(run.glyphIndexes());
            for (qsizetype i = 0; i < positions.size() && i < advances.size(); ++i) {
                from = std::min(from, positions[i].x());
                to = std::max(to, positions[i].x() + advances[i].x());
            }
        }
        if (from <= to)
            return {left + from, left + to};
    }
    // Left to right: from the caret stop before the character to the one after it.
    const qreal from = line.cursorToX(position);
    const qreal to = line.cursorToX(layout_position(index, column + 1));
    return {left + std::min(from, to), left + std::max(from, to)};
}

qreal LineLayout::preedit_cursor_x() {
    if (!preedit_)
        return 0;
    const std::size_t index = segment_of(preedit_->column);
    QTextLayout& layout = laid_out_with_lead(index);
    const QTextLine line = layout.lineAt(0);
    const int at = int(preedit_->column - segments_[index].start) + preedit_->cursor;
    return left_edges()[index] + (line.isValid() ? line.cursorToX(at) : 0);
}

bool LineLayout::moves_logically(std::size_t index) {
    if (holds_preedit(index))
        return true;
    const QString& text = laid_out(index).text();
    return std::none_of(text.begin(), text.end(), [](QChar c) {
        const QChar::Direction direction = c.direction();
        return direction == QChar::DirR || direction == QChar::DirAL ||
               direction == QChar::DirRLE || direction == QChar::DirRLO ||
               direction == QChar::DirRLI;
    });
}

std::optional<qsizetype> LineLayout::step_within(std::size_t index, qsizetype column,
                                                 bool rightwards) {
    const Segment& segment = segments_[index];
    const qsizetype end = segment.start + segment.length;
    // A segment's end is where the next one starts, and the caret there is drawn in the
    // next one: no stop of this segment.
    const auto stops_here = [&](qsizetype to) {
        return to >= segment.start && (to < end || (to == end && index + 1 == segments_.size()));
    };
    QTextLayout& layout = laid_out(index);
    const QString& text = layout.text();
    if (moves_logically(index)) {
        const bool forwards = rightwards != text.isRightToLeft();
        const qsizetype at = line_start_ + column;
        const qsizetype to =
            (forwards ? next_grapheme(text_, at) : previous_grapheme(text_, at)) - line_start_;
        if (to == column || !stops_here(to))
            return std::nullopt;
        return to;
    }
    // Qt's visual moves can stop between the two halves of an astral character (an emoji
    // or a historic letter in a right-to-left run): such a stop is passed over, in the
    // same direction, up to the next place a caret may stand.
    const int from = int(column - segment.start);
    int to = from;
    for (qsizetype step = 0; step <= text.size(); ++step) {
        const int next =
            rightwards ? layout.rightCursorPosition(to) : layout.leftCursorPosition(to);
        if (next == to)
            return std::nullopt;
        to = next;
        const bool splits_pair = to > 0 && to < text.size() && text.at(to - 1).isHighSurrogate() &&
                                 text.at(to).isLowSurrogate();
        if (to != from && !splits_pair && layout.isValidCursorPosition(to) &&
            stops_here(segment.start + to))
            return segment.start + to;
    }
    return std::nullopt;
}

qsizetype LineLayout::edge_stop(std::size_t index, bool left_edge) {
    const Segment& segment = segments_[index];
    const qsizetype end = segment.start + segment.length;
    QTextLayout& layout = laid_out(index);
    qsizetype edge = segment.start;
    if (moves_logically(index)) {
        if (left_edge == layout.text().isRightToLeft())
            edge = end;
    } else if (const QTextLine line = layout.lineAt(0); line.isValid()) {
        // The stop nearest the edge inside the run drawn there, and on to the edge in
        // Qt's own order of stops (past either end of the line Qt answers by the text's
        // order instead).
        const qreal inside = std::min<qreal>(0.5, line.naturalTextWidth() / 2);
        int at = line.xToCursor(left_edge ? inside : line.naturalTextWidth() - inside);
        for (qsizetype step = 0; step < segment.length; ++step) {
            const int next =
                left_edge ? layout.leftCursorPosition(at) : layout.rightCursorPosition(at);
            if (next == at)
                break;
            at = next;
        }
        edge += at;
    }
    if (edge < end || index + 1 == segments_.size())
        return edge;
    // The end is the next segment's: the stop next to it, inwards.
    return step_within(index, edge, left_edge).value_or(segment.start);
}

std::optional<qsizetype> LineLayout::visual_neighbour(qsizetype column, bool rightwards) {
    column = std::clamp<qsizetype>(column, 0, length_);
    const std::size_t index = segment_of(column);
    if (const std::optional<qsizetype> next = step_within(index, column, rightwards))
        return next;
    // Past the segment's edge: the nearest stop of the segment drawn next to it, up to the
    // line's own edge.
    if (rightwards ? index + 1 == segments_.size() : index == 0)
        return std::nullopt;
    return edge_stop(rightwards ? index + 1 : index - 1, rightwards);
}

bool LineLayout::reads_right_to_left() const {
    return text_.text(line_start_, segments_.front().length).isRightToLeft();
}

qsizetype LineLayout::column_at(qreal x) {
    if (x <= 0)
        return 0;
    // Laying a segment out can change its width: search again until it holds still.
    std::size_t index = 0;
    for (int round = 0; round < 3; ++round) {
        const std::vector<qreal>& edges = left_edges();
        const auto after = std::upper_bound(edges.begin(), edges.end() - 1, x);
        index = std::size_t(std::max<std::ptrdiff_t>(0, after - edges.begin() - 1));
        if (segments_[index].layout)
            break;
        laid_out(index);
    }
    if (x >= width())
        return length_;
    const Segment& segment = segments_[index];
    const QTextLine line = laid_out(index).lineAt(0);
    if (!line.isValid())
        return segment.start;
    qsizetype position =
        line.xToCursor(x - left_edges()[index], QTextLine::CursorBetweenCharacters);
    if (holds_preedit(index)) {
        const qsizetype at = preedit_->column - segment.start;
        if (position > at + preedit_->text.size())
            position -= preedit_->text.size();
        else if (position > at)
            position = at;
    }
    return std::clamp<qsizetype>(segment.start + position, segment.start,
                                 segment.start + segment.length);
}

void LineLayout::draw(QPainter& painter, QPointF origin, qreal left, qreal right,
                      const Selection& selection, const QPalette& palette) {
    QTextCharFormat selected;
    selected.setBackground(palette.brush(QPalette::Highlight));
    selected.setForeground(palette.brush(QPalette::HighlightedText));
    std::size_t index = segment_of(column_at(std::max<qreal>(left, 0)));
    for (; index < segments_.size(); ++index) {
        QTextLayout& layout = laid_out(index);
        const qreal x = left_edges()[index];
        if (x > right)
            break;
        const Segment& segment = segments_[index];
        QList<QTextLayout::FormatRange> selections;
        const qsizetype from = std::max(selection.from, segment.start);
        const qsizetype to = std::min(selection.to, segment.start + segment.length);
        if (from < to) {
            const int start = layout_position(index, from);
            selections.append({start, layout_position(index, to) - start, selected});
        }
        const QTextLine line = layout.lineAt(0);
        const qreal baseline_shift = line.isValid() ? style_.ascent - line.ascent() : 0;
        layout.draw(&painter, origin + QPointF(x, baseline_shift), selections);
    }
    if (selection.includes_line_break) {
        // The selected line break: a space's width after the line's last character, as
        // tall as the view's line pitch, the height the text's own selection is rounded
        // up to; the font's bare height leaves a seam between lines at fractional scales.
        const qreal end = width();
        if (end <= right)
            painter.fillRect(QRectF(origin.x() + end, origin.y(), style_.advance,
                                    std::ceil(QFontMetricsF(style_.font).height())),
                             palette.brush(QPalette::Highlight));
    }
}

void LineLayout::edited(qsizetype column, qsizetype removed, qsizetype inserted) {
    // Until it is laid out again the line is taken to be as wide as it was, wider by what
    // came: never narrower than drawn. An estimate by length counts a kanji as half its
    // width, and would shrink the view's range under the caret.
    const qreal grown_by = style_.advance * qreal(std::max<qsizetype>(0, inserted - removed));
    const std::size_t index = segment_of(column);
    Segment& segment = segments_[index];
    const bool within = column + removed <= segment.start + segment.length;
    const qsizetype grown = segment.length - removed + inserted;
    length_ += inserted - removed;
    edges_valid_ = false;
    if (segments_.size() == 1 && length_ <= long_line) {
        // A short line stays one segment.
        segment.length = length_;
        segment.width += grown_by;
        segment.layout.reset();
        return;
    }
    if (!within || length_ <= long_line || grown <= 0 || grown > 2 * segment_length) {
        recut_after_edit(column, removed, inserted);
        return;
    }
    // Only the edited segment is laid out again; those after it move along.
    segment.length = grown;
    segment.width += grown_by;
    segment.layout.reset();
    for (std::size_t i = index + 1; i < segments_.size(); ++i)
        segments_[i].start += inserted - removed;
}

void LineLayout::recut_after_edit(qsizetype column, qsizetype removed, qsizetype inserted) {
    // The new segments take the widths the old ones gave their text: the text around the
    // edit keeps where it was drawn, the removed text's width stays at the edit until it is
    // measured, and what came is taken as wide as its length.
    const std::vector<Segment> old = std::move(segments_);
    std::vector<qreal> old_edges(old.size() + 1, 0);
    for (std::size_t i = 0; i < old.size(); ++i)
        old_edges[i + 1] = old_edges[i] + old[i].width;
    const auto old_x = [&](qsizetype at) { // old columns, within a segment by its share
        const auto after = std::upper_bound(
            old.begin(), old.end(), at,
            [](qsizetype value, const Segment& segment) { return value < segment.start; });
        const std::size_t i = after == old.begin() ? 0 : std::size_t(after - old.begin() - 1);
        if (old[i].length == 0)
            return old_edges[i];
        const qsizetype within = std::min(at - old[i].start, old[i].length);
        return old_edges[i] + old[i].width * qreal(within) / qreal(old[i].length);
    };
    const auto new_x = [&](qsizetype at) {
        if (at <= column)
            return old_x(at);
        if (at < column + inserted)
            return old_x(column + removed) + style_.advance * qreal(at - column);
        return old_x(at - inserted + removed) + style_.advance * qreal(inserted);
    };
    cut_into_segments([&](qsizetype from, qsizetype to) { return new_x(to) - new_x(from); });
}

void LineLayout::measure(qsizetype column) {
    laid_out_with_lead(segment_of(std::clamp<qsizetype>(column, 0, length_)));
}

void LineLayout::set_preedit(std::optional<Preedit> preedit) {
    const auto drop = [this](const std::optional<Preedit>& at) {
        if (!at)
            return;
        segments_[segment_of(at->column)].layout.reset();
        // A pre-edit at the very end of a segment is laid out with the next one.
        const std::size_t next = segment_of(at->column);
        if (next + 1 < segments_.size())
            segments_[next + 1].layout.reset();
    };
    drop(preedit_);
    preedit_ = std::move(preedit);
    drop(preedit_);
    edges_valid_ = false;
}

} // namespace quorlin
