// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "text_view_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>

using namespace Qt::StringLiterals;
using quorlin::TextBuffer;
using quorlin::TextView;

// Reads both mark positions in the marked string, then takes one off whichever mark comes second,
// since removing the first shifts it left. "a^bc|d" has '^' at 1 and '|' at 4, which gives the
// text "abcd", anchor 1 and caret 3; "a|bc^d" gives caret 1 and anchor 3. Without '^' the anchor
// equals the caret, so nothing is selected. Every '|' and '^' is removed, so the text itself
// cannot contain either.
Marked parse(const QString& marked) {
    const qsizetype caret_at = marked.indexOf(u'|');
    const qsizetype anchor_at = marked.indexOf(u'^');
    Q_ASSERT(caret_at >= 0);
    Marked result;
    result.text = marked;
    result.text.remove(u'|').remove(u'^');
    result.caret = caret_at - (anchor_at >= 0 && anchor_at < caret_at ? 1 : 0);
    result.anchor = anchor_at < 0 ? result.caret : anchor_at - (caret_at < anchor_at ? 1 : 0);
    return result;
}

// The inverse of parse(). The mark at the larger offset goes in first, because an insertion would
// shift whatever comes after it: for "abcd" with anchor 3 and caret 1, '^' gives "abc^d" and then
// '|' gives "a|bc^d".
QString marked_of(const TextView& view) {
    QString text = view.plain_text();
    const qsizetype caret = view.caret();
    const qsizetype anchor = view.anchor();
    if (anchor == caret)
        return text.insert(caret, u'|');
    if (anchor > caret)
        return text.insert(anchor, u'^').insert(caret, u'|');
    return text.insert(caret, u'|').insert(anchor, u'^');
}

std::shared_ptr<const TextBuffer> buffer_of(const QString& text) {
    return std::make_shared<const TextBuffer>(TextBuffer::from_text(text));
}

QString numbered_lines(int count, int width) {
    QString text;
    for (int line = 0; line < count; ++line)
        text += u"line %1\n"_s.arg(line, width, 10, QChar(u'0'));
    return text;
}

void type(QWidget* widget, const QString& text) {
    for (qsizetype i = 0; i < text.size();) {
        // A high surrogate takes the next unit with it; one at the very end of the text goes
        // alone.
        const qsizetype units = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, units);
        const QChar first = character.at(0);
        // ASCII letters and digits share their upper-case code with Qt's key values, so 'a' goes
        // as Qt::Key_A. Other characters, a line feed among them, keep Key_unknown and are told
        // apart by the event's text alone. No Shift is sent, even for a capital.
        Qt::Key key = Qt::Key_unknown;
        if (first == u'\t')
            key = Qt::Key_Tab;
        else if (first == u' ')
            key = Qt::Key_Space;
        else if (first.unicode() < 0x80 && first.isLetterOrNumber())
            key = Qt::Key(first.toUpper().unicode());
        QTest::sendKeyEvent(QTest::Click, widget, key, character, Qt::NoModifier);
        i += units;
    }
}

// The half-width added is never negative for a cell that is not empty, so the division rounds
// down. A cell 8 wide at left -10 gives -10 + 7 / 2 = -7, where QRect::center() would give -6.
QPoint middle(const QRect& cell) {
    return QPoint(cell.left() + (cell.width() - 1) / 2, cell.top() + (cell.height() - 1) / 2);
}

bool inside_pair(const QString& text, qsizetype offset) {
    return offset > 0 && offset < text.size() && text.at(offset - 1).isHighSurrogate() &&
           text.at(offset).isLowSurrogate();
}

qsizetype grapheme_before(const QString& text, qsizetype offset) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(offset);
    // The finder returns -1 when no boundary is left, so the start of the text stays at 0.
    return std::max<qsizetype>(0, finder.toPreviousBoundary());
}

qsizetype grapheme_after(const QString& text, qsizetype offset) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(offset);
    const qsizetype next = finder.toNextBoundary();
    return next < 0 ? text.size() : next;
}

void TextViewFixture::init() {
    view_ = std::make_unique<TextView>();
    view_->resize(800, 600);
    view_->show();
    // The window must be on screen before it is activated and given the focus.
    QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
    view_->activateWindow();
    view_->setFocus();
}

void TextViewFixture::cleanup() {
    view_.reset();
    // The clipboard belongs to the application and outlives the view, so one test's text would
    // otherwise reach the next.
    QGuiApplication::clipboard()->clear();
}

void TextViewFixture::load(const QString& marked) {
    const Marked parsed = parse(marked);
    view_->replace_text(buffer_of(parsed.text));
    // The offsets count in the new text, so the selection has to follow replace_text().
    view_->select(parsed.anchor, parsed.caret);
    view_->end_step();
}

void TextViewFixture::press(const QString& keys) {
    const QKeySequence sequence = QKeySequence::fromString(keys, QKeySequence::PortableText);
    // Takes exactly one key with its modifiers; "Ctrl+K, Ctrl+C" counts as two and fails. run()
    // passes on every step it does not recognise, so a misspelt step name is caught here.
    QVERIFY2(sequence.count() == 1 && sequence[0].key() != Qt::Key_unknown, qPrintable(keys));
    QTest::keyClick(view_.get(), sequence[0].key(), sequence[0].keyboardModifiers());
}

void TextViewFixture::run(const QStringList& script) {
    // The order of the branches matters: "type:" comes first, so "type:view:undo" types those
    // letters, and the bare "clip:" is tested before the prefix that would also match it. The
    // numbers given to mid() are the prefix lengths.
    for (const QString& step : script) {
        if (step.startsWith(u"type:"))
            type(view_.get(), step.mid(5));
        else if (step.startsWith(u"clip:") && step.size() == 5)
            QGuiApplication::clipboard()->clear();
        else if (step.startsWith(u"clip:"))
            QGuiApplication::clipboard()->setText(step.mid(5));
        else if (step == u"view:undo")
            view_->undo();
        else if (step == u"view:redo")
            view_->redo();
        else if (step == u"wheel:up" || step == u"wheel:down")
            send_wheel(QPoint(0, step == u"wheel:up" ? 120 : -120), Qt::NoModifier);
        else if (step == u"wheel:left" || step == u"wheel:right")
            send_wheel(QPoint(step == u"wheel:left" ? 120 : -120, 0), Qt::NoModifier);
        else if (step == u"view:new")
            view_->clear_text();
        else if (step.startsWith(u"view:open:"))
            view_->replace_text(buffer_of(step.mid(10)));
        else
            press(step);
    }
}

// "left" and "right" lie one pixel inside the cell's edges: a cell at left 10 and 8 wide covers 10
// to 17, giving 11 and 16. "far right" and "below" measure from the viewport's edges instead, so
// "below" is under the text only if the text ends higher up.
QPoint TextViewFixture::point_for(qsizetype offset, const QString& where) {
    const QRect cell = view_->character_rect(offset);
    const int row_middle = cell.top() + cell.height() / 2;
    if (where == u"left")
        return QPoint(cell.left() + 1, row_middle);
    if (where == u"right")
        return QPoint(cell.left() + cell.width() - 2, row_middle);
    if (where == u"far right")
        return QPoint(view_->viewport()->width() - 10, row_middle);
    if (where == u"below")
        return QPoint(cell.left() + 1, view_->viewport()->height() - 10);
    qFatal("no such place: %s", qPrintable(where));
}

void TextViewFixture::mouse_move_pressed(QPoint to) {
    QWidget* viewport = view_->viewport();
    // A move has no button that caused it, hence NoButton, but the held buttons must include the
    // left one for it to count as a drag.
    QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
}

void TextViewFixture::mouse_gesture(const QString& gesture, QPoint at, QPoint to) {
    QWidget* viewport = view_->viewport();
    if (gesture == u"click" || gesture == u"shift+click") {
        QTest::mouseClick(viewport, Qt::LeftButton,
                          gesture == u"shift+click" ? Qt::ShiftModifier : Qt::NoModifier, at);
    } else if (gesture == u"drag") {
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, at);
        // Passes through the halfway point, so the view gets two moves between press and release.
        mouse_move_pressed((at + to) / 2);
        mouse_move_pressed(to);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
    } else if (gesture.startsWith(u"double-click")) {
        // What the window system sends for a double-click: a click, then a second press that
        // comes as a double-click.
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
        // On a widget this sends only the second press, so the button stays down until the release
        // below and a drag can come in between.
        QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
        const bool drags = gesture == u"double-click, drag";
        if (drags)
            mouse_move_pressed(to);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, drags ? to : at);
    } else if (gesture.startsWith(u"triple-click")) {
        mouse_gesture(u"double-click"_s, at);
        // Waits 100 ms beyond the system's interval, so the third click can no longer belong to
        // the double-click.
        if (gesture == u"triple-click, late")
            QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
    } else {
        qFatal("no such gesture: %s", qPrintable(gesture));
    }
}

int TextViewFixture::visible_rows() const {
    // Rounds down, so a partly shown row is not counted: a height of 600 with lines of 20 gives
    // 596 / 20 = 29.
    return (view_->viewport()->height() - margin) / view_->line_height();
}

void TextViewFixture::with_context_menu(QPoint point, const std::function<void(QMenu&)>& use,
                                        QContextMenuEvent::Reason reason) {
    bool seen = false;
    int polls = 0;
    QTimer poll;
    poll.setInterval(10);
    // The timer fires only while sendEvent() below is running, so this relies on the menu running
    // its own event loop there. It gives up after about 300 polls of 10 ms, some three seconds, so
    // that a test cannot hang.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu && menu->isVisible()) {
            // Stopped before `use` runs: if `use` processes events, another timeout would call it
            // a second time on the same menu.
            poll.stop();
            seen = true;
            use(*menu);
            menu->close();
        } else if (++polls > 300) {
            // Never shown as the popup: close whatever menu is open so the test goes on.
            poll.stop();
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (qobject_cast<QMenu*>(widget) && widget->isVisible())
                    widget->close();
            }
        }
    });
    // Must start before the event is sent, as sendEvent() does not return until an open menu has
    // closed.
    poll.start();
    // The mouse's menu comes to the viewport, the menu key's to the view.
    QWidget* target = reason == QContextMenuEvent::Mouse ? view_->viewport() : view_.get();
    QContextMenuEvent event(reason, point, target->mapToGlobal(point));
    QCoreApplication::sendEvent(target, &event);
    poll.stop();
    // Fails both when no menu came up and when the polling gave up.
    QVERIFY2(seen, "the context menu did not open");
}

// Qt counts the angle in eighths of a degree, 120 to a notch, with positive values for up and
// left. The pixel delta stays null, so only the angle tells how far to scroll.
void TextViewFixture::send_wheel(QPoint angle, Qt::KeyboardModifiers modifiers) {
    QWidget* viewport = view_->viewport();
    const QPointF at = viewport->rect().center();
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &wheel);
}
