#include "text_view.h"

#include "text_boundaries.h"
#include "text_view_accessible.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <QTextCharFormat>
#include <algorithm>
#include <cmath>
#include <functional>

namespace quorlin {

namespace {

// Room between the viewport's edges and the text.
constexpr int margin = 4;
// How far around the caret the input method is shown of a line.
constexpr qsizetype surrounding_reach = 512;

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
    return QPointF(margin - horizontalScrollBar()->value(),
                   margin + qreal(line - first_visible_line()) * line_height_);
}

LineLayout& TextView::layout_of(qsizetype line) {
    auto found = layouts_.find(line);
    if (found == layouts_.end()) {
        const PieceTree& text = model_.text();
        auto layout = std::make_unique<LineLayout>(text, text.line_start(line),
                                                   text.line_length(line), style_);
        if (preedit_ && text.position_of(caret_).line == line)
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
    // The longest line's length by the width of a character: no line is laid out for it.
    // Lines laid out later widen it where they are wider (widen_to).
    qsizetype longest = 0;
    qsizetype run = 0;
    const PieceTree& text = model_.text();
    text.for_each_piece(0, text.length(), [&](QStringView piece) {
        qsizetype from = 0;
        for (;;) {
            const qsizetype at = piece.indexOf(u'\n', from);
            if (at < 0) {
                run += piece.size() - from;
                break;
            }
            longest = std::max(longest, run + at - from);
            run = 0;
            from = at + 1;
        }
        return true;
    });
    longest = std::max(longest, run);
    content_width_ = style_.advance * qreal(longest + 1);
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
    QScrollBar* horizontal = horizontalScrollBar();
    const int visible = std::max(1, viewport()->width() - 2 * margin);
    horizontal->setPageStep(visible);
    horizontal->setSingleStep(std::max(1, int(style_.advance * 2)));
    horizontal->setRange(0, std::max(0, int(std::ceil(content_width_)) - visible));
}

void TextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    update_scroll_ranges();
}

void TextView::scrollContentsBy(int, int) {
    viewport()->update();
    updateMicroFocus();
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
    const qreal left = layout.x_of(at.column);
    const qreal right =
        at.column < layout.length() ? layout.x_of(at.column + 1) : left + style_.advance;
    const QPointF origin = origin_of_line(at.line);
    return QRectF(origin.x() + std::min(left, right), origin.y(), std::abs(right - left),
                  line_height_)
        .toAlignedRect();
}

QRect TextView::caret_rect() {
    const TextPosition at = model_.text().position_of(caret_);
    LineLayout& layout = layout_of(at.line);
    const qreal x = preedit_ ? layout.preedit_cursor_x() : layout.x_of(at.column);
    const QPointF origin = origin_of_line(at.line);
    const int width = std::max(1, style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this));
    return QRect(int(std::floor(origin.x() + x)), int(origin.y()), width, line_height_);
}

qsizetype TextView::offset_at(QPoint point) {
    const qsizetype row = qsizetype(std::floor(qreal(point.y() - margin) / line_height_));
    const qsizetype line = std::clamp<qsizetype>(first_visible_line() + row, 0, line_count_ - 1);
    LineLayout& layout = layout_of(line);
    const qreal x = qreal(point.x() - margin + horizontalScrollBar()->value());
    return model_.text().line_start(line) + layout.column_at(x);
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
    const qreal left = horizontalScrollBar()->value();
    const qreal right = left + viewport()->width();
    const qsizetype from = selection_start();
    const qsizetype to = selection_end();
    const PieceTree& text = model_.text();
    for (qsizetype line = first; line < std::min(first + rows, line_count_); ++line) {
        const QPointF origin = origin_of_line(line);
        if (origin.y() > event->rect().bottom() || origin.y() + line_height_ < event->rect().top())
            continue;
        LineLayout& layout = layout_of(line);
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
    const bool show_caret = hasFocus() && caret_visible_ && (!preedit_ || preedit_->cursor >= 0);
    if (show_caret || drop_caret_ >= 0) {
        QRect caret = caret_rect();
        if (drop_caret_ >= 0) {
            const TextPosition at = text.position_of(drop_caret_);
            const QPointF origin = origin_of_line(at.line);
            caret.moveTo(int(origin.x() + layout_of(at.line).x_of(at.column)), int(origin.y()));
        }
        painter.fillRect(caret, colors.brush(QPalette::Text));
    }
    drop_far_layouts();
}

// --- changes of the text

void TextView::on_text_changed(qsizetype offset, qsizetype removed, qsizetype inserted) {
    const PieceTree& text = model_.text();
    const qsizetype old_count = line_count_;
    line_count_ = text.line_count();
    const bool whole =
        removed > 0 ? offset == 0 && text.length() == inserted : inserted == text.length();
    if (line_count_ == old_count && (removed == 0 || inserted == 0) && !whole) {
        // Inside one line: only that line is laid out again; the lines below moved.
        const TextPosition at = text.position_of(offset);
        const auto edited = layouts_.find(at.line);
        if (edited != layouts_.end())
            edited->second->edited(at.column, removed, inserted);
        for (auto it = layouts_.upper_bound(at.line); it != layouts_.end(); ++it)
            it->second->moved_to(it->second->line_start() + inserted - removed);
        widen_to(style_.advance * qreal(text.line_length(at.line)));
    } else {
        layouts_.clear();
        if (whole)
            estimate_width();
        else
            widen_to(style_.advance * qreal(text.line_length(text.position_of(offset).line)));
    }
    const auto shifted = [&](qsizetype position) {
        if (position >= offset + removed)
            return position + inserted - removed;
        return position > offset ? offset : position;
    };
    const qsizetype old_caret = caret_;
    const qsizetype old_anchor = anchor_;
    caret_ = shifted(caret_);
    anchor_ = shifted(anchor_);
    update_scroll_ranges();
    viewport()->update();
    report_text_change(this, offset, removed, inserted);
    emit text_changed(offset, removed, inserted);
    // The caret and the selection moved with the text (typing, a selection removed): their
    // listeners hear of it here, as the move that follows finds nothing left to move.
    if (old_anchor != old_caret && (anchor_ != old_anchor || caret_ != old_caret))
        emit selection_changed();
    if (caret_ != old_caret)
        emit caret_moved(caret_);
}

void TextView::remove_range(qsizetype from, qsizetype to, TextModel::Grouping grouping) {
    if (from >= to)
        return;
    report_text_removal(this, from, to);
    model_.remove(from, to - from, grouping);
    move_caret(from, Move::Jump);
}

void TextView::replace_selection(const QString& text, TextModel::Grouping grouping) {
    commit_preedit();
    const qsizetype from = selection_start();
    const qsizetype to = selection_end();
    if (from == to) {
        model_.insert(caret_, text, grouping);
        move_caret(from + text.size(), Move::Jump);
        return;
    }
    model_.begin_group();
    remove_range(from, to, TextModel::Grouping::NewStep);
    model_.insert(from, text);
    model_.end_group();
    move_caret(from + text.size(), Move::Jump);
}

void TextView::insert_text(const QString& text) {
    if (text.isEmpty() && !has_selection())
        return;
    replace_selection(text, TextModel::Grouping::NewStep);
}

void TextView::delete_selection() {
    if (has_selection())
        remove_range(selection_start(), selection_end(), TextModel::Grouping::NewStep);
}

QString TextView::selected_text() const {
    return model_.text().text(selection_start(), selection_end() - selection_start());
}

void TextView::copy() const {
    if (has_selection())
        QGuiApplication::clipboard()->setText(selected_text(), QClipboard::Clipboard);
}

void TextView::cut() {
    if (!has_selection())
        return;
    copy();
    delete_selection();
}

QString TextView::with_line_feeds(QString text) {
    // Text from other programs may break lines with CR LF or CR: the text has only LF,
    // as a file read from disk does.
    if (text.contains(u'\r')) {
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(u'\r', u'\n');
    }
    return text;
}

void TextView::paste() {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (mime && mime->hasText())
        insert_text(with_line_feeds(mime->text()));
}

void TextView::undo() {
    commit_preedit();
    if (const std::optional<TextModel::Range> range = model_.undo())
        move_caret(range->offset + range->length, Move::Jump);
}

void TextView::redo() {
    commit_preedit();
    if (const std::optional<TextModel::Range> range = model_.redo())
        move_caret(range->offset + range->length, Move::Jump);
}

void TextView::clear_text() {
    commit_preedit();
    model_.clear();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    move_caret(0, Move::Jump);
}

void TextView::replace_text(std::shared_ptr<const TextBuffer> buffer) {
    commit_preedit();
    model_.replace_all(std::move(buffer));
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    move_caret(0, Move::Jump);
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
    const bool selection_moved = anchor != anchor_ || (caret != caret_ && caret != anchor);
    const bool had_selection = has_selection();
    const bool caret_moved_now = caret != caret_;
    anchor_ = anchor;
    caret_ = caret;
    if (caret_moved_now)
        model_.end_step();
    caret_changed(keep_preferred_x);
    if (selection_moved || had_selection != has_selection()) {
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
    viewport()->update();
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
    const qreal x = preedit_ ? layout.preedit_cursor_x() : layout.x_of(at.column);
    widen_to(x);
    QScrollBar* horizontal = horizontalScrollBar();
    const int visible = std::max(1, viewport()->width() - 2 * margin);
    if (x < horizontal->value())
        horizontal->setValue(std::max(0, int(x) - visible / 4));
    else if (x > horizontal->value() + visible - 2)
        horizontal->setValue(int(x) - visible + visible / 4);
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
        clipboard->setText(selected_text(), QClipboard::Selection);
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

// --- keys

bool TextView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // The editing keys are the view's own, ahead of any shortcut of the window; undo
        // and redo are left to the window.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo))
            return QAbstractScrollArea::event(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers();
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut) ||
            key->matches(QKeySequence::Paste) || key->matches(QKeySequence::SelectAll) ||
            key->matches(QKeySequence::Delete) || key->matches(QKeySequence::DeleteEndOfWord) ||
            key->matches(QKeySequence::DeleteStartOfWord) ||
            ((modifiers & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == 0 &&
             !key->text().isEmpty())) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TextView::move_vertically(qsizetype lines, Move move) {
    const TextPosition at = model_.text().position_of(caret_);
    const qsizetype target = std::clamp<qsizetype>(at.line + lines, 0, line_count_ - 1);
    if (preferred_x_ < 0)
        preferred_x_ = layout_of(at.line).x_of(at.column);
    const qsizetype column = layout_of(target).column_at(preferred_x_);
    move_caret(model_.text().line_start(target) + column, move, true);
}

bool TextView::handle_standard_key(QKeyEvent* event) {
    const PieceTree& text = model_.text();
    const auto line_start_of = [&](qsizetype offset) {
        return offset - text.position_of(offset).column;
    };
    const auto line_end_of = [&](qsizetype offset) {
        const TextPosition at = text.position_of(offset);
        return offset - at.column + text.line_length(at.line);
    };
    struct Motion {
        QKeySequence::StandardKey jump;
        QKeySequence::StandardKey extend;
        std::function<qsizetype()> target;
        bool collapses_left = false; // with a selection and no Shift: to its start
        bool collapses_right = false;
    };
    const Motion motions[] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar,
         [&] { return next_grapheme(text, caret_); }, false, true},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar,
         [&] { return previous_grapheme(text, caret_); }, true, false},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord,
         [&] { return next_word_start(text, caret_); }},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord,
         [&] { return previous_word_start(text, caret_); }},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine,
         [&] { return line_start_of(caret_); }},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine,
         [&] { return line_end_of(caret_); }},
        {QKeySequence::MoveToStartOfBlock, QKeySequence::SelectStartOfBlock,
         [&] { return line_start_of(caret_); }},
        {QKeySequence::MoveToEndOfBlock, QKeySequence::SelectEndOfBlock,
         [&] { return line_end_of(caret_); }},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument,
         [&] { return qsizetype(0); }},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument,
         [&] { return model_.length(); }},
    };
    for (const Motion& motion : motions) {
        const bool jump = event->matches(motion.jump);
        if (!jump && !event->matches(motion.extend))
            continue;
        if (jump && has_selection() && (motion.collapses_left || motion.collapses_right)) {
            move_caret(motion.collapses_left ? selection_start() : selection_end(), Move::Jump);
            return true;
        }
        move_caret(motion.target(), jump ? Move::Jump : Move::Extend);
        return true;
    }
    const struct {
        QKeySequence::StandardKey jump;
        QKeySequence::StandardKey extend;
        qsizetype lines;
    } vertical[] = {
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, 1},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, -1},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, full_rows()},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, -full_rows()},
    };
    for (const auto& move : vertical) {
        const bool jump = event->matches(move.jump);
        if (!jump && !event->matches(move.extend))
            continue;
        if (std::abs(move.lines) > 1) {
            // A page: the view moves as far as the caret.
            QScrollBar* bar = verticalScrollBar();
            bar->setValue(bar->value() + int(move.lines));
        }
        move_vertically(move.lines, jump ? Move::Jump : Move::Extend);
        return true;
    }
    using Key = QKeySequence::StandardKey;
    const auto erase = [&](qsizetype from, qsizetype to, TextModel::Grouping grouping) {
        commit_preedit();
        if (has_selection())
            delete_selection();
        else
            remove_range(std::min(from, to), std::max(from, to), grouping);
    };
    if (event->matches(Key::SelectAll)) {
        select_all();
    } else if (event->matches(Key::Copy)) {
        copy();
    } else if (event->matches(Key::Cut)) {
        cut();
    } else if (event->matches(Key::Paste)) {
        paste();
    } else if (event->matches(Key::Delete)) {
        erase(caret_, next_grapheme(text, caret_), TextModel::Grouping::Typing);
    } else if (event->matches(Key::Backspace) ||
               (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier))) {
        erase(previous_grapheme(text, caret_), caret_, TextModel::Grouping::Typing);
    } else if (event->matches(Key::DeleteStartOfWord)) {
        erase(previous_word_start(text, caret_), caret_, TextModel::Grouping::NewStep);
    } else if (event->matches(Key::DeleteEndOfWord)) {
        erase(caret_, next_word_end(text, caret_), TextModel::Grouping::NewStep);
    } else if (event->matches(Key::DeleteEndOfLine)) {
        const qsizetype end = line_end_of(caret_);
        erase(caret_, end == caret_ ? std::min(end + 1, model_.length()) : end,
              TextModel::Grouping::NewStep);
    } else if (event->matches(Key::DeleteCompleteLine)) {
        const qsizetype start = line_start_of(caret_);
        erase(start, std::min(line_end_of(caret_) + 1, model_.length()),
              TextModel::Grouping::NewStep);
    } else if (event->matches(Key::InsertParagraphSeparator) ||
               event->matches(Key::InsertLineSeparator)) {
        replace_selection(QStringLiteral("\n"), TextModel::Grouping::Typing);
    } else {
        return false;
    }
    return true;
}

void TextView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
        event->ignore(); // the window's
        return;
    }
    if (handle_standard_key(event)) {
        event->accept();
        return;
    }
    const QString text = event->text();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Control and Meta make commands, not characters (AltGr, which some layouts report as
    // Control+Alt, still types).
    const bool command = (modifiers & Qt::MetaModifier) ||
                         ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier));
    if (!command && !text.isEmpty() &&
        (text.at(0).isPrint() || text.at(0) == u'\t' || text.at(0).isSurrogate())) {
        replace_selection(text, TextModel::Grouping::Typing);
        event->accept();
        return;
    }
    event->ignore();
}

// --- input methods

Preedit TextView::preedit_for_layout() const {
    // A hidden pre-edit cursor (< 0) is laid out at the pre-edit's start.
    Preedit shown = *preedit_;
    shown.cursor = std::max(0, shown.cursor);
    return shown;
}

void TextView::commit_preedit() {
    if (!preedit_)
        return;
    // The input method is told to finish; what it commits comes back as an event.
    QGuiApplication::inputMethod()->commit();
    if (preedit_) {
        // It did not answer: the pre-edit is dropped, as it never was text.
        const qsizetype line = model_.text().position_of(caret_).line;
        preedit_.reset();
        if (auto found = layouts_.find(line); found != layouts_.end())
            found->second->set_preedit(std::nullopt);
        viewport()->update();
    }
}

void TextView::inputMethodEvent(QInputMethodEvent* event) {
    const bool edits = !event->commitString().isEmpty() || event->replacementLength() > 0;
    const qsizetype old_line = model_.text().position_of(caret_).line;
    if (auto found = layouts_.find(old_line); found != layouts_.end() && preedit_)
        found->second->set_preedit(std::nullopt);
    preedit_.reset();
    if (edits || (!event->preeditString().isEmpty() && has_selection())) {
        // One step: the selection (or the range the input method names) and what comes in
        // its place.
        model_.begin_group();
        qsizetype from = selection_start();
        qsizetype to = selection_end();
        if (event->replacementLength() > 0 || event->replacementStart() != 0) {
            from = std::clamp<qsizetype>(caret_ + event->replacementStart(), 0, model_.length());
            to = std::clamp<qsizetype>(from + event->replacementLength(), from, model_.length());
        }
        if (has_selection() && (from != selection_start() || to != selection_end()))
            remove_range(selection_start(), selection_end(), TextModel::Grouping::NewStep);
        remove_range(from, to, TextModel::Grouping::NewStep);
        const QString commit = event->commitString();
        model_.insert(caret_, commit);
        const qsizetype after = caret_ + commit.size();
        model_.end_group();
        move_caret(after, Move::Jump);
    }
    const QString preedit = event->preeditString();
    if (!preedit.isEmpty()) {
        Preedit shown;
        shown.column = model_.text().position_of(caret_).column;
        shown.text = preedit;
        shown.cursor = int(preedit.size());
        for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
            if (attribute.type == QInputMethodEvent::TextFormat) {
                QTextCharFormat format = attribute.value.value<QTextFormat>().toCharFormat();
                if (format.isValid() && attribute.length > 0)
                    shown.formats.append({attribute.start, attribute.length, format});
            } else if (attribute.type == QInputMethodEvent::Cursor) {
                // A cursor of length 0 hides the caret while the reading is converted.
                shown.cursor = attribute.length == 0 ? -1 : attribute.start;
            }
        }
        preedit_ = shown;
        layout_of(model_.text().position_of(caret_).line).set_preedit(preedit_for_layout());
    }
    for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Selection && preedit.isEmpty() && !edits) {
            const qsizetype line_start = caret_ - model_.text().position_of(caret_).column;
            select(line_start + attribute.start, line_start + attribute.start + attribute.length);
        }
    }
    ensure_caret_visible();
    viewport()->update();
    updateMicroFocus();
    event->accept();
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const {
    return inputMethodQuery(query, QVariant());
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query, QVariant argument) const {
    auto* self = const_cast<TextView*>(this);
    const PieceTree& text = model_.text();
    // The input method sees a window of the caret's line, at most surrounding_reach
    // units either side: positions are relative to its start.
    const TextPosition at = text.position_of(caret_);
    const qsizetype line_start = caret_ - at.column;
    const qsizetype line_end = line_start + text.line_length(at.line);
    const qsizetype from = std::max(line_start, caret_ - surrounding_reach);
    const qsizetype to = std::min(line_end, caret_ + surrounding_reach);
    const auto relative = [&](qsizetype offset) {
        return int(std::clamp(offset, from, to) - from);
    };
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    case Qt::ImCursorRectangle:
        return QRectF(self->caret_rect().translated(viewport()->geometry().topLeft()));
    case Qt::ImAnchorRectangle: {
        const qsizetype saved = self->caret_;
        self->caret_ = anchor_;
        const QRect rect = self->caret_rect();
        self->caret_ = saved;
        return QRectF(rect.translated(viewport()->geometry().topLeft()));
    }
    case Qt::ImFont:
        return style_.font;
    case Qt::ImCursorPosition:
        return relative(caret_);
    case Qt::ImAnchorPosition:
        return relative(anchor_);
    case Qt::ImAbsolutePosition:
        return qlonglong(caret_);
    case Qt::ImSurroundingText:
        return text.text(from, to - from);
    case Qt::ImCurrentSelection: {
        const qsizetype start = std::clamp(selection_start(), from, to);
        const qsizetype end = std::clamp(selection_end(), from, to);
        return text.text(start, end - start);
    }
    case Qt::ImTextBeforeCursor:
        return text.text(from, caret_ - from);
    case Qt::ImTextAfterCursor:
        return text.text(caret_, to - caret_);
    case Qt::ImMaximumTextLength:
        return QVariant();
    case Qt::ImReadOnly:
        return false;
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
    Q_UNUSED(argument);
}

// --- mouse

void TextView::mousePressEvent(QMouseEvent* event) {
    commit_preedit();
    const QPoint point = event->position().toPoint();
    last_mouse_point_ = point;
    press_point_ = point;
    if (event->button() == Qt::MiddleButton) {
        paste_primary_selection(point);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    const qsizetype offset = offset_at(point);
    if (triple_click_timer_.isActive() &&
        (point - triple_click_point_).manhattanLength() < QApplication::startDragDistance()) {
        // A third click: the whole line, with its line break.
        triple_click_timer_.stop();
        const PieceTree& text = model_.text();
        const qsizetype line = text.position_of(offset).line;
        const qsizetype start = text.line_start(line);
        const qsizetype end = std::min(start + text.line_length(line) + 1, model_.length());
        select(start, end);
        press_ = Press::None;
        return;
    }
    if (event->modifiers() & Qt::ShiftModifier) {
        move_caret(offset, Move::Extend);
        press_ = Press::Select;
    } else if (has_selection() && offset >= selection_start() && offset < selection_end()) {
        press_ = Press::MaybeDrag;
    } else {
        move_caret(offset, Move::Jump);
        press_ = Press::Select;
    }
}

void TextView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        mousePressEvent(event);
        return;
    }
    commit_preedit();
    const QPoint point = event->position().toPoint();
    const TextSpan word = word_at(model_.text(), offset_at(point));
    word_anchor_start_ = word.start;
    word_anchor_end_ = word.end;
    select(word.start, word.end);
    press_ = Press::SelectWords;
    triple_click_point_ = point;
    triple_click_timer_.start(QGuiApplication::styleHints()->mouseDoubleClickInterval(), this);
}

void TextView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    last_mouse_point_ = point;
    if (!(event->buttons() & Qt::LeftButton))
        return;
    if (press_ == Press::MaybeDrag) {
        if ((point - press_point_).manhattanLength() >= QApplication::startDragDistance()) {
            press_ = Press::None;
            start_drag();
        }
        return;
    }
    if (press_ == Press::None)
        return;
    if (viewport()->rect().contains(point))
        autoscroll_timer_.stop();
    else if (!autoscroll_timer_.isActive())
        autoscroll_timer_.start(50, this);
    const qsizetype offset = offset_at(point);
    if (press_ == Press::SelectWords) {
        const TextSpan word = word_at(model_.text(), offset);
        if (offset < word_anchor_start_)
            set_selection(word_anchor_end_, word.start, false);
        else
            set_selection(word_anchor_start_, std::max(word.end, word_anchor_end_), false);
    } else {
        move_caret(offset, Move::Extend);
    }
}

void TextView::autoscroll_towards(QPoint point) {
    const QRect area = viewport()->rect();
    if (area.contains(point)) {
        autoscroll_timer_.stop();
        return;
    }
    QScrollBar* vertical = verticalScrollBar();
    QScrollBar* horizontal = horizontalScrollBar();
    if (point.y() < area.top())
        vertical->setValue(vertical->value() - 1);
    else if (point.y() > area.bottom())
        vertical->setValue(vertical->value() + 1);
    if (point.x() < area.left())
        horizontal->setValue(horizontal->value() - horizontal->singleStep());
    else if (point.x() > area.right())
        horizontal->setValue(horizontal->value() + horizontal->singleStep());
    const QPoint inside(std::clamp(point.x(), area.left(), area.right()),
                        std::clamp(point.y(), area.top(), area.bottom()));
    move_caret(offset_at(inside), Move::Extend);
}

void TextView::mouseReleaseEvent(QMouseEvent* event) {
    autoscroll_timer_.stop();
    if (event->button() == Qt::LeftButton && press_ == Press::MaybeDrag)
        move_caret(offset_at(event->position().toPoint()), Move::Jump); // a click, no drag
    press_ = Press::None;
}

void TextView::paste_primary_selection(QPoint at) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        return;
    const QMimeData* mime = clipboard->mimeData(QClipboard::Selection);
    if (!mime || !mime->hasText())
        return;
    move_caret(offset_at(at), Move::Jump);
    insert_text(with_line_feeds(mime->text()));
}

void TextView::wheelEvent(QWheelEvent* event) {
    QPoint delta = event->angleDelta();
    // Shift turns the wheel sideways.
    if ((event->modifiers() & Qt::ShiftModifier) && delta.x() == 0)
        delta = QPoint(delta.y(), 0);
    // Fine-grained wheels and touchpads send small steps: they add up to whole lines.
    const int lines = std::max(1, QApplication::wheelScrollLines());
    wheel_rest_ += delta;
    const int down = wheel_rest_.y() * lines / 120;
    const int right = wheel_rest_.x() * lines / 120;
    wheel_rest_ -= QPoint(right * 120 / lines, down * 120 / lines);
    if (down != 0) {
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(bar->value() - down);
    }
    if (right != 0) {
        QScrollBar* bar = horizontalScrollBar();
        bar->setValue(bar->value() - right * bar->singleStep());
    }
    event->accept();
}

// --- context menu

std::unique_ptr<QMenu> TextView::context_menu() {
    auto menu = std::make_unique<QMenu>(this);
    const auto add = [&](const QString& label, const char* name, bool enabled, auto command) {
        QAction* action = menu->addAction(label);
        action->setObjectName(QString::fromLatin1(name));
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, command);
    };
    const bool selected = has_selection();
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    add(QStringLiteral("元に戻す"), "undo", model_.can_undo(), [this] { undo(); });
    add(QStringLiteral("やり直し"), "redo", model_.can_redo(), [this] { redo(); });
    menu->addSeparator();
    add(QStringLiteral("切り取り"), "cut", selected, [this] { cut(); });
    add(QStringLiteral("コピー"), "copy", selected, [this] { copy(); });
    add(QStringLiteral("貼り付け"), "paste", clip && clip->hasText(), [this] { paste(); });
    add(QStringLiteral("削除"), "delete", selected, [this] { delete_selection(); });
    menu->addSeparator();
    add(QStringLiteral("すべて選択"), "select_all", model_.length() > 0, [this] { select_all(); });
    return menu;
}

void TextView::contextMenuEvent(QContextMenuEvent* event) {
    commit_preedit();
    const std::unique_ptr<QMenu> menu = context_menu();
    // From the keyboard (the Menu key) the menu opens at the caret, not at the mouse.
    const QPoint at = event->reason() == QContextMenuEvent::Keyboard
                          ? viewport()->mapToGlobal(caret_rect().bottomLeft())
                          : event->globalPos();
    menu->exec(at);
}

// --- drag and drop

void TextView::start_drag() {
    auto* mime = new QMimeData;
    mime->setText(selected_text());
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    dragging_from_here_ = true;
    moved_by_drop_here_ = false;
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    dragging_from_here_ = false;
    if (action == Qt::MoveAction && !moved_by_drop_here_)
        delete_selection(); // moved to another program
    moved_by_drop_here_ = false;
}

void TextView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TextView::dragMoveEvent(QDragMoveEvent* event) {
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    drop_caret_ = offset_at(event->position().toPoint());
    if (dragging_from_here_ && drop_caret_ >= selection_start() && drop_caret_ <= selection_end() &&
        event->dropAction() == Qt::MoveAction) {
        event->ignore(); // onto itself: nothing to move
    } else {
        event->acceptProposedAction();
    }
    viewport()->update();
}

void TextView::dragLeaveEvent(QDragLeaveEvent*) {
    drop_caret_ = -1;
    viewport()->update();
}

void TextView::dropEvent(QDropEvent* event) {
    drop_caret_ = -1;
    const qsizetype at = offset_at(event->position().toPoint());
    const QString text = with_line_feeds(event->mimeData()->text());
    if (dragging_from_here_ && event->dropAction() == Qt::MoveAction && event->source() == this) {
        // A move inside the view: one step, the text out and in again.
        const qsizetype from = selection_start();
        const qsizetype to = selection_end();
        if (at >= from && at <= to) {
            event->ignore();
            return;
        }
        model_.begin_group();
        remove_range(from, to, TextModel::Grouping::NewStep);
        const qsizetype target = at > to ? at - (to - from) : at;
        model_.insert(target, text);
        model_.end_group();
        select(target, target + text.size());
        moved_by_drop_here_ = true;
    } else {
        move_caret(at, Move::Jump);
        model_.insert(at, text);
        select(at, at + text.size());
    }
    event->acceptProposedAction();
    setFocus();
}

} // namespace quorlin
