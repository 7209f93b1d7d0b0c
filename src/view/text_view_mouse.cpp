// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The text view and the mouse: clicks, selection by dragging, the wheel, the context
// menu, the X11 primary selection and drag and drop.

#include "text_boundaries.h"
#include "text_view.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleHints>
#include <algorithm>

namespace quorlin {

// --- mouse

void TextView::mousePressEvent(QMouseEvent* event) {
    // Input-method text still being composed is committed first, so the offsets taken below are
    // read from the text as it then stands.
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
    // mouseDoubleClickEvent() starts this timer and notes the point; a press counts as the third
    // click only while the timer runs and close to that point.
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
        // A press inside the selection must leave it alone, as it may begin a drag.
        // mouseMoveEvent() or mouseReleaseEvent() decides which it was.
        press_ = Press::MaybeDrag;
    } else {
        move_caret(offset, Move::Jump);
        press_ = Press::Select;
    }
}

void TextView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends a quick second press as a double click instead of a press, so for the other buttons
    // it is handed on as an ordinary press.
    if (event->button() != Qt::LeftButton) {
        mousePressEvent(event);
        return;
    }
    commit_preedit();
    const QPoint point = event->position().toPoint();
    const TextSpan word = word_at(model_.text(), offset_at(point));
    // The double-clicked word is kept as the anchor: mouseMoveEvent() extends by whole words
    // around it.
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
            // Cleared before start_drag(), which returns only when the drag is over, so that no
            // later move starts a second drag from the same press.
            press_ = Press::None;
            start_drag();
        }
        return;
    }
    if (press_ == Press::None)
        return;
    // A mouse held still outside the viewport sends no moves, so a timer keeps the scrolling
    // going. It is started only when idle, since a restart at each move would keep putting off its
    // next tick.
    if (viewport()->rect().contains(point))
        autoscroll_timer_.stop();
    else if (!autoscroll_timer_.isActive())
        autoscroll_timer_.start(50, this);
    const qsizetype offset = offset_at(point);
    // The anchor word stays selected whichever way the mouse goes. In "one two six" with "two" (4
    // to 7) as anchor, offset 1 selects from 7 back to 0 and offset 9 from 4 on to 11.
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
    // At least 1, so that a very narrow character width still scrolls.
    const qint64 step = std::max<qint64>(1, qint64(style_.advance * 2));
    if (point.y() < area.top())
        vertical->setValue(vertical->value() - 1);
    else if (point.y() > area.bottom())
        vertical->setValue(vertical->value() + 1);
    if (point.x() < area.left())
        set_scroll_x(scroll_x_ - step);
    else if (point.x() > area.right())
        set_scroll_x(scroll_x_ + step);
    // The point is brought back to the nearest edge after the scroll, so the selection grows to
    // the text just uncovered. In a viewport with rows 0 to 399, a mouse at y 450 counts as 399.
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
    // The jump comes first because paste_over_selection() is given no position: the text has to go
    // in where the click was.
    move_caret(offset_at(at), Move::Jump);
    paste_over_selection(mime);
}

void TextView::wheelEvent(QWheelEvent* event) {
    QPoint delta = event->angleDelta();
    // Shift turns the wheel sideways.
    if ((event->modifiers() & Qt::ShiftModifier) && delta.x() == 0)
        delta = QPoint(delta.y(), 0);
    // Fine-grained wheels and touchpads send small steps: they add up to whole lines.
    const int lines = std::max(1, QApplication::wheelScrollLines());
    // What is too small for a whole line stays in wheel_rest_. With 3 lines a notch (120 units), a
    // delta of 50 gives 150 / 120 = 1 line, which uses up 40 and leaves 10; a further 30 makes 40,
    // exactly one more line.
    wheel_rest_ += delta;
    const int down = wheel_rest_.y() * lines / 120;
    const int right = wheel_rest_.x() * lines / 120;
    wheel_rest_ -= QPoint(right * 120 / lines, down * 120 / lines);
    if (down != 0) {
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(bar->value() - down);
    }
    if (right != 0)
        set_scroll_x(scroll_x_ - right * std::max<qint64>(1, qint64(style_.advance * 2)));
    event->accept();
}

// --- context menu

std::unique_ptr<QMenu> TextView::context_menu() {
    // The caller owns the menu. Having the view as parent too does no harm, since a QObject
    // deleted earlier leaves its parent's list of children.
    auto menu = std::make_unique<QMenu>(this);
    const auto add = [&](const QString& label, const char* name, bool enabled, auto command) {
        QAction* action = menu->addAction(label);
        action->setObjectName(QString::fromLatin1(name));
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, command);
    };
    // What is enabled is settled once, as the menu is built, so contextMenuEvent() builds a new
    // one for each opening.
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
    // Done before the menu is built, because the commit can change what there is to undo or
    // select.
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
    auto* drag = new QDrag(this);
    drag->setMimeData(selection_data());
    // exec() below runs the drag to its end, and a drag over this view calls dragMoveEvent() and
    // dropEvent() meanwhile; they tell by this flag that the text is the view's own.
    dragging_from_here_ = true;
    moved_by_drop_here_ = false;
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    dragging_from_here_ = false;
    // After a move the source removes its text. dropEvent() has already done so for a move inside
    // the view and has selected the moved text, which a second deletion here would destroy.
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
    // Both ends count as inside, since moving text to its own edge changes nothing. A copy may
    // still be dropped there.
    if (dragging_from_here_ && drop_caret_ >= selection_start() && drop_caret_ <= selection_end() &&
        event->dropAction() == Qt::MoveAction) {
        event->ignore(); // onto itself: nothing to move
    } else {
        event->acceptProposedAction();
    }
    viewport()->update();
}

void TextView::dragLeaveEvent(QDragLeaveEvent*) {
    // -1 stands for no drop position.
    drop_caret_ = -1;
    viewport()->update();
}

void TextView::dropEvent(QDropEvent* event) {
    drop_caret_ = -1;
    const qsizetype at = offset_at(event->position().toPoint());
    const QMimeData* mime = event->mimeData();
    if (dragging_from_here_ && event->dropAction() == Qt::MoveAction && event->source() == this) {
        // A move inside the view: one step, the text out and in again.
        const qsizetype from = selection_start();
        const qsizetype to = selection_end();
        if (at >= from && at <= to) {
            event->ignore();
            return;
        }
        // The group joins the removal and the insertion, so one undo takes back the whole move.
        model_.begin_group();
        remove_range(from, to, TextModel::Grouping::NewStep);
        // Removing the text shifts whatever follows it. With 2 to 5 moved to 8, three characters
        // go and the target becomes 5; a target of 1 lies before them and stays.
        const qsizetype target = at > to ? at - (to - from) : at;
        const qsizetype inserted = insert_from_mime(mime, target);
        model_.end_group();
        select(target, target + inserted);
        moved_by_drop_here_ = true;
    } else {
        // A copy, or text from elsewhere: nothing is removed here, so the drop offset holds as it
        // is.
        move_caret(at, Move::Jump);
        const qsizetype inserted = insert_from_mime(mime, at);
        select(at, at + inserted);
    }
    // The accepted action is what the source's exec() returns, and by it the source knows whether
    // to remove its own text.
    event->acceptProposedAction();
    setFocus();
}

} // namespace quorlin
