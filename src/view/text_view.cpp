// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "text_view.h"

#include "text_view_accessible.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <algorithm>
#include <cmath>
#include <functional>

namespace quorlin {

namespace {

// Room between the viewport's edges and the text.
constexpr int margin = 4;

} // namespace

TextView::TextView(QWidget* parent) : QAbstractScrollArea(parent) {
    install_text_view_accessibility();
    setAttribute(Qt::WA_InputMethodEnabled);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A range kept while the slider was held shrinks once it is let go.
    connect(horizontalScrollBar(), &QScrollBar::sliderReleased, this, [this] {
        estimate_width();
        update_scroll_ranges();
    });
    model_.set_change_listener([this](qsizetype offset, qsizetype removed, qsizetype inserted) {
        on_text_changed(offset, removed, inserted);
    });
    restyle();
}

TextView::~TextView() {
    model_.set_change_listener(nullptr);
}

// --- style and geometry

void TextView::restyle() {
    style_.font = font();
    const QFontMetricsF metrics(style_.font);
    style_.advance = metrics.horizontalAdvance(u'x');
    style_.ascent = metrics.ascent();
    // Qt's own default tab stop (80 px at 96 DPI); the painter scales it with the screen.
    style_.tab_stop = 80;
    line_height_ = std::max(1, int(std::ceil(metrics.height())));
    layouts_.clear();
    estimate_width();
    update_scroll_ranges();
    viewport()->update();
}

int TextView::line_height() const {
    return line_height_;
}

int TextView::full_rows() const {
    return std::max(1, (viewport()->height() - margin) / line_height_);
}

qsizetype TextView::first_visible_line() const {
    return verticalScrollBar()->value();
}

QPointF TextView::origin_of_line(qsizetype line) const {
    return QPointF(margin - qreal(scroll_x_),
                   margin + qreal(line - first_visible_line()) * line_height_);
}

LineLayout& TextView::layout_of(qsizetype line) {
    auto found = layouts_.find(line);
    if (found == layouts_.end()) {
        const PieceTree& text = model_.text();
        auto layout = std::make_unique<LineLayout>(text, text.line_start(line),
                                                   text.line_length(line), style_);
        if (preedit_ && text.position_of(preedit_at_).line == line)
            layout->set_preedit(preedit_for_layout());
        found = layouts_.emplace(line, std::move(layout)).first;
    }
    return *found->second;
}

void TextView::drop_far_layouts() {
    // Keep a screen's worth above and below the screen, and the caret's line.
    const qsizetype first = first_visible_line();
    const qsizetype rows = full_rows() + 1;
    const qsizetype caret_line = model_.text().position_of(caret_).line;
    for (auto it = layouts_.begin(); it != layouts_.end();) {
        const qsizetype line = it->first;
        if ((line < first - rows || line > first + 2 * rows) && line != caret_line)
            it = layouts_.erase(it);
        else
            ++it;
    }
}

void TextView::estimate_width() {
    // The longest line's length (the model keeps it, O(1)) by the width of a character:
    // no line is laid out for it. Lines laid out near the screen count with their real
    // width, and lines laid out later widen it where they are wider (widen_to). Measured
    // afresh after every change, so that the range also shrinks when the widest line
    // goes; not while the user drags the scroll bar, which would pull it from under them.
    qreal width = style_.advance * qreal(model_.text().longest_line() + 1);
    for (const auto& [line, layout] : layouts_)
        width = std::max(width, layout->width() + style_.advance);
    if (horizontalScrollBar()->isSliderDown())
        width = std::max(width, content_width_);
    content_width_ = width;
}

void TextView::widen_to(qreal width) {
    if (width + style_.advance > content_width_) {
        content_width_ = width + style_.advance;
        update_scroll_ranges();
    }
}

void TextView::update_scroll_ranges() {
    QScrollBar* vertical = verticalScrollBar();
    const int rows = full_rows();
    vertical->setPageStep(rows);
    vertical->setSingleStep(1);
    vertical->setRange(0, int(std::max<qsizetype>(0, line_count_ - rows)));
    // The horizontal position is kept in pixels as a 64-bit number (a 300 MB line is
    // billions of pixels wide); the scroll bar, whose values are ints, shows it in steps of
    // x_scale_ pixels where the range would not fit otherwise.
    const qint64 visible = std::max(1, viewport()->width() - 2 * margin);
    max_scroll_x_ = std::max<qint64>(0, qint64(std::ceil(content_width_)) - visible);
    x_scale_ = max_scroll_x_ / bar_limit + 1;
    QScrollBar* horizontal = horizontalScrollBar();
    syncing_bar_ = true;
    horizontal->setPageStep(int(std::max<qint64>(1, visible / x_scale_)));
    horizontal->setSingleStep(int(std::max<qint64>(1, qint64(style_.advance * 2) / x_scale_)));
    horizontal->setRange(0, int(max_scroll_x_ / x_scale_));
    syncing_bar_ = false;
    set_scroll_x(scroll_x_);
}

void TextView::set_scroll_x(qint64 x) {
    x = std::clamp<qint64>(x, 0, max_scroll_x_);
    const qint64 old = scroll_x_;
    scroll_x_ = x;
    QScrollBar* horizontal = horizontalScrollBar();
    const int value = int(x / x_scale_);
    syncing_bar_ = true;
    horizontal->setValue(value);
    syncing_bar_ = false;
    if (x != old)
        scrolled_by(int(std::clamp<qint64>(old - x, -bar_limit, bar_limit)), 0);
}

void TextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    update_scroll_ranges();
}

void TextView::scrollContentsBy(int dx, int dy) {
    if (dx != 0) {
        // The user moved the bar (set_scroll_x() moves it too, and draws on its own).
        if (syncing_bar_)
            dx = 0;
        else {
            const qint64 old = scroll_x_;
            scroll_x_ = std::clamp<qint64>(qint64(horizontalScrollBar()->value()) * x_scale_, 0,
                                           max_scroll_x_);
            dx = int(std::clamp<qint64>(old - scroll_x_, -bar_limit, bar_limit));
        }
    }
    if (dx != 0 || dy != 0)
        scrolled_by(dx, dy);
}

void TextView::scrolled_by(int dx, int dy) {
    QWidget* port = viewport();
    const qint64 dy_pixels = qint64(dy) * line_height_; // the vertical bar counts lines
    if (painting_ || std::abs(dx) >= port->width() || std::abs(dy_pixels) >= port->height()) {
        port->update();
    } else {
        // What stays on screen moves; only what comes in is drawn. Lines above the first
        // are not drawn, so the top margin (and, moving down, the band the old margin
        // moved into) is drawn again, not moved.
        port->scroll(dx, int(dy_pixels));
        port->update(QRect(0, 0, port->width(), margin + std::max(0, int(dy_pixels))));
    }
    updateMicroFocus();
}

void TextView::update_lines(qsizetype from_line, qsizetype to_line) {
    const qsizetype first = first_visible_line();
    const qsizetype top = std::max(from_line, first);
    const qsizetype bottom = std::min(to_line, first + full_rows() + 1);
    if (top > bottom)
        return;
    viewport()->update(QRect(0, margin + int(top - first) * line_height_, viewport()->width(),
                             int(bottom - top + 1) * line_height_));
}

void TextView::update_between(qsizetype from, qsizetype to) {
    const PieceTree& text = model_.text();
    update_lines(text.position_of(std::min(from, to)).line,
                 text.position_of(std::max(from, to)).line);
}

void TextView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        restyle();
    else if (event->type() == QEvent::PaletteChange)
        viewport()->update();
}

QRect TextView::character_rect(qsizetype offset) {
    offset = std::clamp<qsizetype>(offset, 0, model_.length());
    const TextPosition at = model_.text().position_of(offset);
    LineLayout& layout = layout_of(at.line);
    auto [left, right] = layout.cell_of(at.column);
    if (at.column == layout.length())
        right = left + style_.advance; // the line break's cell
    const QPointF origin = origin_of_line(at.line);
    return on_screen_scale(QRectF(origin.x() + left, origin.y(), right - left, line_height_));
}

QRect TextView::caret_rect() {
    const TextPosition at = model_.text().position_of(caret_);
    LineLayout& layout = layout_of(at.line);
    const qreal x = caret_in_preedit() ? layout.preedit_cursor_x() : layout.x_of(at.column);
    const QPointF origin = origin_of_line(at.line);
    const int width = std::max(1, style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this));
    return on_screen_scale(QRectF(std::floor(origin.x() + x), origin.y(), width, line_height_));
}

qsizetype TextView::offset_at(QPoint point) {
    const qsizetype row = qsizetype(std::floor(qreal(point.y() - margin) / line_height_));
    const qsizetype line = std::clamp<qsizetype>(first_visible_line() + row, 0, line_count_ - 1);
    LineLayout& layout = layout_of(line);
    const qreal x = qreal(point.x() - margin) + qreal(scroll_x_);
    return model_.text().line_start(line) + layout.column_at(x);
}

QRect TextView::on_screen_scale(const QRectF& rect) {
    // Far off the screen (a column millions of pixels to the right, a line a billion rows
    // down) a rectangle is pinned at a distance that ints hold; on screen it is exact.
    constexpr qreal far = 1 << 28;
    const qreal x = std::clamp(rect.x(), -far, far);
    const qreal y = std::clamp(rect.y(), -far, far);
    return QRectF(x, y, std::min(rect.width(), far), std::min(rect.height(), far)).toAlignedRect();
}

// --- drawing

void TextView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QPalette& colors = palette();
    painter.fillRect(event->rect(), colors.brush(QPalette::Base));
    painter.setPen(colors.color(QPalette::Text));
    painter.setFont(style_.font);
    const qsizetype first = first_visible_line();
    const qsizetype rows = (viewport()->height() - margin) / line_height_ + 2;
    const qreal left = qreal(scroll_x_);
    const qreal right = left + viewport()->width();
    const qsizetype from = selection_start();
    const qsizetype to = selection_end();
    const PieceTree& text = model_.text();
    painting_ = true;
    for (qsizetype line = first; line < std::min(first + rows, line_count_); ++line) {
        const QPointF origin = origin_of_line(line);
        LineLayout& layout = layout_of(line);
        // Every line on screen widens the range, drawn now or not (once drawn, by its width
        // as laid out).
        if (origin.y() > event->rect().bottom() ||
            origin.y() + line_height_ < event->rect().top()) {
            widen_to(layout.width());
            continue;
        }
        LineLayout::Selection selected;
        if (from != to) {
            const qsizetype start = layout.line_start();
            const qsizetype end = start + layout.length();
            if (from <= end && to > start) {
                selected.from = std::max<qsizetype>(0, from - start);
                selected.to = std::min(to, end) - start;
                selected.includes_line_break = to > end;
            }
        }
        layout.draw(painter, origin, left - margin, right, selected, colors);
        widen_to(layout.width());
    }
    const bool show_caret =
        hasFocus() && caret_visible_ && (!caret_in_preedit() || preedit_->cursor >= 0);
    if (show_caret || drop_caret_ >= 0) {
        QRect caret = caret_rect();
        if (drop_caret_ >= 0) {
            const TextPosition at = text.position_of(drop_caret_);
            const QPointF origin = origin_of_line(at.line);
            caret.moveTo(int(origin.x() + layout_of(at.line).x_of(at.column)), int(origin.y()));
        }
        painter.fillRect(caret, colors.brush(QPalette::Text));
    }
    painting_ = false;
    drop_far_layouts();
}

// --- changes of the text

void TextView::on_text_changed(qsizetype offset, qsizetype removed, qsizetype inserted) {
    const PieceTree& text = model_.text();
    const qsizetype old_count = line_count_;
    line_count_ = text.line_count();
    const bool whole =
        removed > 0 ? offset == 0 && text.length() == inserted : inserted == text.length();
    const qsizetype edited_line = text.position_of(offset).line;
    const bool in_line = line_count_ == old_count && (removed == 0 || inserted == 0) && !whole;
    if (in_line) {
        // Inside one line: only that line is laid out again (and drawn again); the lines
        // below moved in the text, not on the screen. It is measured now, where the caret
        // goes next, so that the range shrinks by its drawn width, never by an estimate.
        const auto edited = layouts_.find(edited_line);
        if (edited != layouts_.end()) {
            LineLayout& layout = *edited->second;
            const qsizetype column = offset - layout.line_start();
            layout.edited(column, removed, inserted);
            layout.measure(column + inserted);
        }
        for (auto it = layouts_.upper_bound(edited_line); it != layouts_.end(); ++it)
            it->second->moved_to(it->second->line_start() + inserted - removed);
    } else {
        // Lines came or went: everything from the edit down moved.
        layouts_.clear();
    }
    estimate_width();
    const auto shifted = [&](qsizetype position) {
        if (position >= offset + removed)
            return position + inserted - removed;
        return position > offset ? offset : position;
    };
    const qsizetype old_caret = caret_;
    const qsizetype old_anchor = anchor_;
    caret_ = shifted(caret_);
    anchor_ = shifted(anchor_);
    if (preedit_ || finishing_) {
        // A reading waiting for the input method's answer moves with the text around it;
        // text put where it stands goes after it, as it was composed first.
        const qsizetype old_place = preedit_at_;
        preedit_at_ = offset < preedit_at_ ? shifted(preedit_at_) : preedit_at_;
        if (preedit_ && (preedit_at_ != old_place || !in_line))
            place_preedit();
    }
    update_scroll_ranges();
    // After the ranges, which may have scrolled: the edited line's row, or, where lines
    // came or went, everything from the edit down.
    if (in_line)
        update_lines(edited_line, edited_line);
    else
        update_lines(whole ? 0 : edited_line, line_count_ + old_count);
    report_text_change(this, offset, removed, inserted);
    emit text_changed(offset, removed, inserted);
    // The caret and the selection moved with the text (typing, a selection removed): their
    // listeners hear of it here, as the move that follows finds nothing left to move.
    if (old_anchor != old_caret && (anchor_ != old_anchor || caret_ != old_caret))
        emit selection_changed();
    if (caret_ != old_caret)
        emit caret_moved(caret_);
}

// --- caret and selection

void TextView::set_caret(qsizetype offset) {
    move_caret(offset, Move::Jump);
}

void TextView::select(qsizetype anchor, qsizetype caret) {
    set_selection(anchor, caret, false);
}

void TextView::select_all() {
    set_selection(0, model_.length(), false);
}

void TextView::move_caret(qsizetype offset, Move move, bool keep_preferred_x) {
    set_selection(move == Move::Extend ? anchor_ : offset, offset, keep_preferred_x);
}

void TextView::set_selection(qsizetype anchor, qsizetype caret, bool keep_preferred_x) {
    const qsizetype length = model_.length();
    anchor = std::clamp<qsizetype>(anchor, 0, length);
    caret = std::clamp<qsizetype>(caret, 0, length);
    const bool had_selection = has_selection();
    const qsizetype old_start = selection_start();
    const qsizetype old_end = selection_end();
    const bool caret_moved_now = caret != caret_;
    const qsizetype old_anchor = anchor_;
    const qsizetype old_caret = caret_;
    anchor_ = anchor;
    caret_ = caret;
    // Only a selection that appeared, went away or covers other text now is news: with
    // nothing selected before and after, a caret move leaves the selection as it was.
    const bool selection_moved =
        had_selection != has_selection() ||
        (has_selection() && (selection_start() != old_start || selection_end() != old_end));
    if (caret_moved_now)
        model_.end_step();
    caret_changed(keep_preferred_x);
    // What the selection gained or lost lies between the old and the new ends.
    update_between(old_caret, caret_);
    if (anchor_ != old_anchor)
        update_between(old_anchor, anchor_);
    if (selection_moved) {
        report_selection(this);
        if (has_selection())
            primary_timer_.start(0, this);
        emit selection_changed();
    }
    if (caret_moved_now) {
        report_caret(this);
        emit caret_moved(caret_);
    }
}

void TextView::caret_changed(bool keep_preferred_x) {
    if (!keep_preferred_x)
        preferred_x_ = -1;
    ensure_caret_visible();
    restart_blinking();
    updateMicroFocus();
}

void TextView::ensure_caret_visible() {
    const TextPosition at = model_.text().position_of(caret_);
    QScrollBar* vertical = verticalScrollBar();
    const qsizetype rows = full_rows();
    if (at.line < vertical->value())
        vertical->setValue(int(at.line));
    else if (at.line >= vertical->value() + rows)
        vertical->setValue(int(at.line - rows + 1));
    LineLayout& layout = layout_of(at.line);
    const qreal x = caret_in_preedit() ? layout.preedit_cursor_x() : layout.x_of(at.column);
    widen_to(x);
    const qint64 visible = std::max(1, viewport()->width() - 2 * margin);
    const auto at_x = qint64(std::floor(x));
    if (at_x < scroll_x_)
        set_scroll_x(at_x - visible / 4);
    else if (at_x > scroll_x_ + visible - 2)
        set_scroll_x(at_x - visible + visible / 4);
}

void TextView::restart_blinking() {
    caret_visible_ = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flash > 0)
        blink_timer_.start(flash / 2, this);
    else
        blink_timer_.stop();
}

void TextView::timerEvent(QTimerEvent* event) {
    if (event->timerId() == blink_timer_.timerId()) {
        caret_visible_ = !caret_visible_;
        viewport()->update(caret_rect().adjusted(-1, 0, 1, 0));
    } else if (event->timerId() == autoscroll_timer_.timerId()) {
        autoscroll_towards(last_mouse_point_);
    } else if (event->timerId() == primary_timer_.timerId()) {
        primary_timer_.stop();
        publish_primary_selection();
    } else if (event->timerId() == triple_click_timer_.timerId()) {
        triple_click_timer_.stop();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

void TextView::publish_primary_selection() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection() && has_selection())
        clipboard->setMimeData(selection_data(), QClipboard::Selection);
}

void TextView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    restart_blinking();
    viewport()->update();
}

void TextView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    blink_timer_.stop();
    viewport()->update();
}

bool TextView::focusNextPrevChild(bool) {
    // Tab is a character here, not a move to the next widget.
    return false;
}

} // namespace quorlin
