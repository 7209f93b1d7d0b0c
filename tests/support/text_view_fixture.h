// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "text_buffer.h"
#include "text_view.h"

#include <QContextMenuEvent>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QMenu;
class QWidget;

// The view's room between the viewport's edges and the text.
inline constexpr int margin = 4;

// A marked text: '|' is the caret, '^' the anchor when there is a selection.
struct Marked {
    QString text;
    qsizetype anchor = 0;
    qsizetype caret = 0;
};

Marked parse(const QString& marked);
// The view's text marked with its caret and selection.
QString marked_of(const quorlin::TextView& view);
std::shared_ptr<const quorlin::TextBuffer> buffer_of(const QString& text);
// "line 0\nline 1\n…", each line ended by a break, the numbers padded with zeros to
// `width` digits.
QString numbered_lines(int count, int width = 0);
// Sends each character (a surrogate pair as one) as the key that types it.
void type(QWidget* widget, const QString& text);
// The middle of a cell, rounded to the left wherever it lies: QRect::center() rounds
// towards zero, which is to the right for a cell left of the viewport.
QPoint middle(const QRect& cell);
// Whether `offset` splits a surrogate pair of `text`.
bool inside_pair(const QString& text, qsizetype offset);
qsizetype grapheme_before(const QString& text, qsizetype offset);
qsizetype grapheme_after(const QString& text, qsizetype offset);

// A shown, focused text view, new for each test, and the ways a user drives it: keys,
// scripts of steps, the mouse, the wheel and the context menu. Test classes derive from
// it; its init() and cleanup() run around each of their tests.
class TextViewFixture : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

protected:
    // Loads a marked text as Open does, with its caret and selection, history closed.
    void load(const QString& marked);
    // Script steps: "type:TEXT", "clip:TEXT" (the clipboard's text; empty clears it),
    // "view:undo", "view:redo", "view:new", "view:open:TEXT", "wheel:up" (and down, left,
    // right: a notch), or a key sequence such as "Ctrl+Shift+Left".
    void run(const QStringList& script);
    void press(const QString& keys);
    QPoint point_for(qsizetype offset, const QString& where);
    void mouse_move_pressed(QPoint to);
    // With the left button: "click", "shift+click", "drag" (to `to`), "double-click",
    // "double-click, drag" (on by words to `to`), "triple-click", "triple-click, late" (the
    // third click after the double-click interval).
    void mouse_gesture(const QString& gesture, QPoint at, QPoint to = {});
    // How many whole lines the viewport shows.
    int visible_rows() const;
    // Opens the context menu at `point` (viewport coordinates), hands it to `use` while it
    // is open, then closes it.
    void with_context_menu(QPoint point, const std::function<void(QMenu&)>& use,
                           QContextMenuEvent::Reason reason = QContextMenuEvent::Mouse);
    void send_wheel(QPoint angle, Qt::KeyboardModifiers modifiers);

    std::unique_ptr<quorlin::TextView> view_;
};
