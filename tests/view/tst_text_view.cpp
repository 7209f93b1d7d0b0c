// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The text view driven as a user drives it: keys, the mouse, the context menu, drag and
// drop, the geometry of long lines and of control characters, and a long random session
// checked step by step against a copy of the text and of its undo history kept apart from
// the view.
//
// Texts in the tables are marked: '|' is the caret, '^' the anchor when there is a
// selection.

#include "editor_font.h"
#include "text_buffer.h"
#include "text_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QRandomGenerator>
#include <QScreen>
#include <QScrollBar>
#include <QStyleHints>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QWheelEvent>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using quorlin::TextBuffer;
using quorlin::TextView;

namespace {

// The view's room between the viewport's edges and the text.
constexpr int margin = 4;

// A marked text taken apart: the text without its marks, and the two ends of the selection as
// offsets in UTF-16 units into that text. The anchor equals the caret when nothing is selected.
struct Marked {
    QString text;
    qsizetype anchor = 0;
    qsizetype caret = 0;
};

// Each mark takes up one unit in the marked string, so whichever mark comes second has its
// position lowered by one. In "a^bc|d" the marks are at 1 and 4, which gives anchor 1 and caret 3
// in "abcd"; in "a|bc^d" they give caret 1 and anchor 3. There must be one caret mark and at most
// one anchor mark, and a text that contains either sign itself cannot be written this way.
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

// The reverse of parse(), read from the live view. The mark further along goes in first, because
// an insertion shifts everything after it: with caret 1 and anchor 3 in "abcd", inserting at 3 and
// then at 1 gives "a|bc^d", while the other order would put the anchor mark one unit too early.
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

// Wraps a text as the shared, constant buffer that replace_text() is given throughout these tests.
std::shared_ptr<const TextBuffer> buffer_of(const QString& text) {
    return std::make_shared<const TextBuffer>(TextBuffer::from_text(text));
}

// "line 0\nline 1\n…", each line ended by a break, the numbers padded with zeros to
// `width` digits.
QString numbered_lines(int count, int width = 0) {
    // Because each line ends with a break, the text has an empty line after the last number: three
    // numbers make four lines. A test that needs the last number on the last line chops the final
    // break off.
    QString text;
    for (int line = 0; line < count; ++line)
        text += u"line %1\n"_s.arg(line, width, 10, QChar(u'0'));
    return text;
}

// Sends each character (a surrogate pair as one) as the key that types it.
void type(QWidget* widget, const QString& text) {
    // Every character goes out as a key event of its own, so the view sees a run of separate
    // keystrokes and not one long insertion. The index advances by one or two units, and a high
    // surrogate at the very end of the text counts as one.
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype units = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, units);
        const QChar first = character.at(0);
        // For ASCII letters and digits the Qt key code equals the code of the upper-case
        // character, so an "a" goes out as Key_A (0x41) with "a" as its text. Other characters,
        // kanji and punctuation among them, have no code worked out here and go out as an unknown
        // key whose text alone says what is typed.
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

// The middle of a cell, rounded to the left wherever it lies: QRect::center() rounds
// towards zero, which is to the right for a cell left of the viewport.
QPoint middle(const QRect& cell) {
    // The width is not negative, so the division always rounds down: a cell 5 wide starting at -10
    // gives -8, and a cell 1 wide gives its own left column. The tests feed the result to
    // offset_at(), where rounding to the right could put a narrow cell's point into its
    // neighbour's half.
    return QPoint(cell.left() + (cell.width() - 1) / 2, cell.top() + (cell.height() - 1) / 2);
}

// Whether `offset` splits a surrogate pair of `text`.
bool inside_pair(const QString& text, qsizetype offset) {
    // Offsets lie between units, so the two ends of the text never split anything. In "a" followed
    // by an emoji, offset 2 is inside the pair, while 1 and 3 are not.
    return offset > 0 && offset < text.size() && text.at(offset - 1).isHighSurrogate() &&
           text.at(offset).isLowSurrogate();
}

// Where Backspace should start removing. At offset 0 the finder has no previous boundary and
// returns -1, which becomes 0 here: the caller then sees an empty range and expects nothing to
// happen.
qsizetype grapheme_before(const QString& text, qsizetype offset) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(offset);
    return std::max<qsizetype>(0, finder.toPreviousBoundary());
}

// Where Delete should stop removing. The finder returns -1 when there is no further boundary, and
// the end of the text stands in for it, so at the end the range is empty.
qsizetype grapheme_after(const QString& text, qsizetype offset) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(offset);
    const qsizetype next = finder.toNextBoundary();
    return next < 0 ? text.size() : next;
}

} // namespace

// Every test gets a fresh view from init(), also for each row of its table. Most tests follow one
// path: load() sets text, caret and selection from a marked string, run(), press() or
// mouse_gesture() send real events to the view, and marked_of() turns the result back into a
// marked string to compare. The geometry tests ask the view for character_rect() and offset_at()
// and check the two against each other. The private helpers work on view_, so none of them may be
// called outside a running test.
class TestTextView : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void typing_data();
    void typing();
    void keys_data();
    void keys();
    void page_keys_data();
    void page_keys();
    void clipboard_keys_data();
    void clipboard_keys();
    void copy_is_the_text_selected_when_copied_data();
    void copy_is_the_text_selected_when_copied();
    void undo_steps_data();
    void undo_steps();
    void modified_keys_data();
    void modified_keys();
    void undo_and_redo_keys_are_left_to_the_window_data();
    void undo_and_redo_keys_are_left_to_the_window();
    void signals_follow_every_change_data();
    void signals_follow_every_change();
    void word_moves_in_a_word_longer_than_the_search_stay_between_characters_data();
    void word_moves_in_a_word_longer_than_the_search_stay_between_characters();

    void mouse_selects_data();
    void mouse_selects();
    void dragging_below_the_view_scrolls_and_selects_on();
    void wheel_scrolls_data();
    void wheel_scrolls();
    void typing_brings_the_caret_back_into_view_data();
    void typing_brings_the_caret_back_into_view();
    void middle_click_pastes_the_primary_selection_where_there_is_one();

    void context_menu_entries_data();
    void context_menu_entries();
    void menu_key_opens_the_menu_at_the_caret();
    void context_menu_commands_data();
    void context_menu_commands();

    void drop_data();
    void drop();

    void horizontal_range_follows_the_widest_line_data();
    void horizontal_range_follows_the_widest_line();
    void typing_over_a_selection_in_a_long_line_leaves_the_view_data();
    void typing_over_a_selection_in_a_long_line_leaves_the_view();
    void partial_repaints_match_a_full_one_data();
    void partial_repaints_match_a_full_one();
    void long_line_geometry_data();
    void long_line_geometry();
    void caret_in_a_long_line_stays_on_screen_once_drawn_data();
    void caret_in_a_long_line_stays_on_screen_once_drawn();
    void end_of_a_five_megabyte_line_data();
    void end_of_a_five_megabyte_line();
    void line_wider_than_an_int_of_pixels();
    void control_characters_are_one_stop_each_data();
    void control_characters_are_one_stop_each();
    void no_point_or_arrow_key_splits_a_character_data();
    void no_point_or_arrow_key_splits_a_character();
    void left_and_right_pass_every_stop_once_then_leave_the_line_data();
    void left_and_right_pass_every_stop_once_then_leave_the_line();
    void right_to_left_runs_are_drawn_in_visual_order_data();
    void right_to_left_runs_are_drawn_in_visual_order();

    void random_session_keeps_view_and_text_in_step();

private:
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
    // What breaks the view's promises about its caret and geometry; empty when none does.
    QString inconsistency(const QString& expected);

    // The view under test: made in init(), destroyed in cleanup(), and null in between.
    std::unique_ptr<TextView> view_;
};

// The view is shown and exposed before a test starts, because the tests depend on a laid-out
// viewport, on painting and on key events reaching a focused widget. The fixed size makes the
// number of visible rows depend on the font alone.
void TestTextView::init() {
    view_ = std::make_unique<TextView>();
    view_->resize(800, 600);
    view_->show();
    QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
    view_->activateWindow();
    view_->setFocus();
}

// The clipboard belongs to the whole process and outlives the view, so it is emptied here;
// otherwise the next row would begin with text it did not put there.
void TestTextView::cleanup() {
    view_.reset();
    QGuiApplication::clipboard()->clear();
}

// The selection comes after the text, because its offsets refer to the new text. The final
// end_step() matters to the tests that count undo steps: they read undo_count() after loading, and
// the first edit that follows must not be merged into what load() did.
void TestTextView::load(const QString& marked) {
    const Marked parsed = parse(marked);
    view_->replace_text(buffer_of(parsed.text));
    view_->select(parsed.anchor, parsed.caret);
    view_->end_step();
}

// Takes exactly one key with its modifiers, written in the portable form, so "Ctrl" and "Del" mean
// the same in every locale. A name Qt does not know fails the test. The check returns from press()
// only: the failure is recorded, but the calling test carries on to its next statement.
void TestTextView::press(const QString& keys) {
    const QKeySequence sequence = QKeySequence::fromString(keys, QKeySequence::PortableText);
    QVERIFY2(sequence.count() == 1 && sequence[0].key() != Qt::Key_unknown, qPrintable(keys));
    QTest::keyClick(view_.get(), sequence[0].key(), sequence[0].keyboardModifiers());
}

void TestTextView::run(const QStringList& script) {
    for (const QString& step : script) {
        // The first matching form wins, so the order matters: an empty "clip:" is tested before
        // the general one, because it clears the clipboard instead of setting an empty text. What
        // follows a prefix is taken as it stands, colons and line breaks included. A step that
        // matches no prefix is read as a key sequence, so a misspelt step fails in press() instead
        // of being skipped.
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

// Turns a character and a place on it into viewport coordinates. "left" and "right" stay one pixel
// inside the cell: a cell at x 20 that is 10 wide gives 21 and 28. "far right" keeps the
// character's row but goes to 10 pixels from the viewport's edge, past the end of a short line.
// "below" keeps the column and goes to 10 pixels above the bottom, which lies under the text only
// while the text is short.
QPoint TestTextView::point_for(qsizetype offset, const QString& where) {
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
    // Does not return, which is why the function needs no return statement after it.
    qFatal("no such place: %s", qPrintable(where));
}

// The event carries no button of its own, since a move presses nothing, but lists the left button
// as held: that is what makes it part of a drag. It is sent straight to the viewport, so the point
// may also lie outside it, as it does when a drag goes below the last row.
void TestTextView::mouse_move_pressed(QPoint to) {
    QWidget* viewport = view_->viewport();
    QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
}

// Plays a named gesture with viewport coordinates. The second point is used by the two dragging
// gestures only. An unknown name ends the run, so a typing mistake in a table cannot pass as a
// gesture that did nothing.
void TestTextView::mouse_gesture(const QString& gesture, QPoint at, QPoint to) {
    QWidget* viewport = view_->viewport();
    if (gesture == u"click" || gesture == u"shift+click") {
        QTest::mouseClick(viewport, Qt::LeftButton,
                          gesture == u"shift+click" ? Qt::ShiftModifier : Qt::NoModifier, at);
    } else if (gesture == u"drag") {
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, at);
        // The pointer goes by way of the midpoint, so the view sees a move in progress before the
        // one that ends the drag.
        mouse_move_pressed((at + to) / 2);
        mouse_move_pressed(to);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
    } else if (gesture.startsWith(u"double-click")) {
        // What the window system sends for a double-click: a click, then a second press that
        // comes as a double-click.
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
        // The button stays down between the double-click and the move, because selecting on by
        // words depends on it being held. It comes up where the pointer was last: at the target
        // after a drag, at the starting point otherwise.
        const bool drags = gesture == u"double-click, drag";
        if (drags)
            mouse_move_pressed(to);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, drags ? to : at);
    } else if (gesture.startsWith(u"triple-click")) {
        // A triple-click is a whole double-click followed by one more click at the same point. In
        // the late form the wait goes 100 milliseconds past the system's double-click interval, so
        // the third click must count as a plain click that sets the caret.
        mouse_gesture(u"double-click"_s, at);
        if (gesture == u"triple-click, late")
            QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
    } else {
        qFatal("no such gesture: %s", qPrintable(gesture));
    }
}

int TestTextView::visible_rows() const {
    return (view_->viewport()->height() - margin) / view_->line_height();
}

// The menu is handled from a timer, because the event that opens it is expected to return only
// after the menu has closed. While that call is running its own event loop, the timer looks for
// the popup every 10 milliseconds, passes it to the callback and closes it, which lets the call
// return. A menu that did not hold up the event would not be found at all, since the timer is
// stopped right after the event.
void TestTextView::with_context_menu(QPoint point, const std::function<void(QMenu&)>& use,
                                     QContextMenuEvent::Reason reason) {
    bool seen = false;
    int polls = 0;
    QTimer poll;
    poll.setInterval(10);
    // The callback uses local variables by reference. The timer is itself a local and is stopped
    // before the function ends, so it cannot fire once they are gone.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu && menu->isVisible()) {
            poll.stop();
            seen = true;
            use(*menu);
            // Closed here and not by the callback, so the waiting event returns even when the
            // callback only looks at the entries.
            menu->close();
        } else if (++polls > 300) {
            // Never shown as the popup: close whatever menu is open so the test goes on.
            poll.stop();
            // Reached after more than 300 polls, about three seconds. Every visible menu is
            // closed, since an open one would keep the event from returning and hang the whole
            // run; the check at the end of the function then reports the failure.
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (qobject_cast<QMenu*>(widget) && widget->isVisible())
                    widget->close();
            }
        }
    });
    poll.start();
    // The mouse's menu comes to the viewport, the menu key's to the view.
    QWidget* target = reason == QContextMenuEvent::Mouse ? view_->viewport() : view_.get();
    QContextMenuEvent event(reason, point, target->mapToGlobal(point));
    QCoreApplication::sendEvent(target, &event);
    poll.stop();
    QVERIFY2(seen, "the context menu did not open");
}

// The angle is in eighths of a degree, so 120 is one notch of an ordinary wheel. The pixel delta
// is left empty, which leaves the view only the angle to go by. The event is placed at the middle
// of the viewport.
void TestTextView::send_wheel(QPoint angle, Qt::KeyboardModifiers modifiers) {
    QWidget* viewport = view_->viewport();
    const QPointF at = viewport->rect().center();
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &wheel);
}

// --- keys

void TestTextView::typing_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("after");

    QTest::newRow("latin") << u"|"_s << u"Hello, world"_s << u"Hello, world|"_s;
    QTest::newRow("japanese in the middle")
        << u"前|後"_s << u"日本語です"_s << u"前日本語です|後"_s;
    // The pair goes to the view as one key event with two units of text and must be stored whole,
    // with the caret after both units.
    QTest::newRow("a surrogate pair in one key") << u"a|b"_s << u"😀"_s << u"a😀|b"_s;
    QTest::newRow("letters of the supplementary planes") << u"|"_s << u"𝐀𠀋"_s << u"𝐀𠀋|"_s;
    QTest::newRow("a tab") << u"a|b"_s << u"\t"_s << u"a\t|b"_s;
    // The two rows over a selection end alike whichever end the caret was on: the selected text
    // goes and the caret stands after what was typed.
    QTest::newRow("over a selection") << u"ab^cd|ef"_s << u"日"_s << u"ab日|ef"_s;
    QTest::newRow("over a backward selection") << u"ab|cd^ef"_s << u"x"_s << u"abx|ef"_s;
    QTest::newRow("on the second line") << u"one\n|"_s << u"two"_s << u"one\ntwo|"_s;
    // Format characters that keyboard layouts send (Persian's ZWNJ, the joiner, the marks
    // that set the direction) are text; so are private-use characters.
    QTest::newRow("zero width non-joiner") << u"می|"_s << u"\u200Cخواهم"_s << u"می\u200Cخواهم|"_s;
    QTest::newRow("zero width joiner") << u"a|"_s << u"\u200D"_s << u"a\u200D|"_s;
    QTest::newRow("direction marks") << u"|"_s << u"\u200E\u200F"_s << u"\u200E\u200F|"_s;
    QTest::newRow("a private-use character") << u"|"_s << u"\uE000"_s << u"\uE000|"_s;
    // Control characters that come as a key's text are keys, not text.
    QTest::newRow("escape and other controls are not typed")
        << u"a|b"_s << u"\u001B\u0001\u007F\u0085"_s << u"a|b"_s;
}

void TestTextView::typing() {
    QFETCH(QString, before);
    QFETCH(QString, typed);
    QFETCH(QString, after);
    load(before);
    type(view_.get(), typed);
    QCOMPARE(marked_of(*view_), after);
}

void TestTextView::keys_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("after");

    // Three emoji of two units each and two joiners: eight units that form one grapheme cluster.
    // One Backspace, Delete or arrow key must take all eight.
    const QString family = u"👩\u200D👩\u200D👧"_s;
    // A letter and a combining accent: two units, one cluster, with no surrogate in it. It shows
    // that staying out of surrogate pairs is not enough.
    const QString accent = u"e\u0301"_s;

    // Whole grapheme clusters, never half of one.
    QTest::newRow("backspace: surrogate pair") << u"a😀|b"_s << QStringList{"Backspace"} << u"a|b"_s;
    QTest::newRow("delete: surrogate pair") << u"a|😀b"_s << QStringList{"Del"} << u"a|b"_s;
    QTest::newRow("backspace: emoji sequence")
        << u"x"_s + family + u"|y"_s << QStringList{"Backspace"} << u"x|y"_s;
    QTest::newRow("delete: emoji sequence")
        << u"x|"_s + family + u"y"_s << QStringList{"Del"} << u"x|y"_s;
    // Each flag is two regional indicators, four units in all. Four indicators in a row belong
    // together in pairs counted from the left, so Backspace has to remove the second pair and
    // leave the first flag whole.
    QTest::newRow("backspace: flag") << u"🇯🇵🇺🇸|"_s << QStringList{"Backspace"} << u"🇯🇵|"_s;
    QTest::newRow("delete: flag") << u"|🇯🇵🇺🇸"_s << QStringList{"Del"} << u"|🇺🇸"_s;
    QTest::newRow("backspace: combining accent")
        << u"a"_s + accent + u"|b"_s << QStringList{"Backspace"} << u"a|b"_s;
    QTest::newRow("delete: combining accent")
        << u"a|"_s + accent + u"b"_s << QStringList{"Del"} << u"a|b"_s;
    QTest::newRow("right: surrogate pair") << u"|😀b"_s << QStringList{"Right"} << u"😀|b"_s;
    QTest::newRow("right: emoji sequence")
        << u"|"_s + family + u"y"_s << QStringList{"Right"} << family + u"|y"_s;
    QTest::newRow("left: flag") << u"🇯🇵🇺🇸|"_s << QStringList{"Left"} << u"🇯🇵|🇺🇸"_s;
    QTest::newRow("left: combining accent")
        << u"a"_s + accent + u"|"_s << QStringList{"Left"} << u"a|"_s + accent;
    QTest::newRow("shift+right: combining accent")
        << u"|"_s + accent + u"x"_s << QStringList{"Shift+Right"} << u"^"_s + accent + u"|x"_s;
    // The anchor stays at 4 while the caret goes from 4 to 2 to 0, two units for each emoji.
    QTest::newRow("shift+left: surrogate pairs")
        << u"😀😀|"_s << QStringList{"Shift+Left", "Shift+Left"} << u"|😀😀^"_s;

    QTest::newRow("backspace joins lines")
        << u"ab\n|cd"_s << QStringList{"Backspace"} << u"ab|cd"_s;
    QTest::newRow("delete joins lines") << u"ab|\ncd"_s << QStringList{"Del"} << u"ab|cd"_s;
    QTest::newRow("backspace at the start") << u"|ab"_s << QStringList{"Backspace"} << u"|ab"_s;
    QTest::newRow("delete at the end") << u"ab|"_s << QStringList{"Del"} << u"ab|"_s;
    QTest::newRow("backspace removes the selection")
        << u"a^bc|d"_s << QStringList{"Backspace"} << u"a|d"_s;
    QTest::newRow("delete removes a backward selection")
        << u"a|bc^d"_s << QStringList{"Del"} << u"a|d"_s;
    QTest::newRow("return") << u"ab|cd"_s << QStringList{"Return"} << u"ab\n|cd"_s;
    QTest::newRow("enter") << u"ab|cd"_s << QStringList{"Enter"} << u"ab\n|cd"_s;
    QTest::newRow("return replaces the selection")
        << u"a^bc|d"_s << QStringList{"Return"} << u"a\n|d"_s;
    QTest::newRow("tab") << u"a|b"_s << QStringList{"Tab"} << u"a\t|b"_s;
    QTest::newRow("tab twice") << u"|"_s << QStringList{"Tab", "Tab"} << u"\t\t|"_s;

    // With a selection, a plain arrow key goes to the selection's edge on that side and moves no
    // further: from "a|bc^d" Right gives offset 3, not 4. Only with Shift does the caret itself
    // move.
    QTest::newRow("right collapses a selection to its end")
        << u"a|bc^d"_s << QStringList{"Right"} << u"abc|d"_s;
    QTest::newRow("left collapses a selection to its start")
        << u"a^bc|d"_s << QStringList{"Left"} << u"a|bcd"_s;
    QTest::newRow("shift+left shrinks a selection")
        << u"a^bc|d"_s << QStringList{"Shift+Left"} << u"a^b|cd"_s;
    QTest::newRow("right at the end") << u"ab|"_s << QStringList{"Right"} << u"ab|"_s;
    QTest::newRow("left at the start") << u"|ab"_s << QStringList{"Left"} << u"|ab"_s;
    QTest::newRow("right over a line break")
        << u"ab|\ncd"_s << QStringList{"Right"} << u"ab\n|cd"_s;

    // In right-to-left text the arrows move the way they point on the screen: Right goes
    // back in the text, Left forward.
    const QString hebrew = u"אבג"_s;
    QTest::newRow("right inside a hebrew run")
        << u"ab א|בג cd"_s << QStringList{"Right"} << u"ab |אבג cd"_s;
    QTest::newRow("left inside a hebrew run")
        << u"ab א|בג cd"_s << QStringList{"Left"} << u"ab אב|ג cd"_s;
    QTest::newRow("shift+left inside a hebrew run")
        << u"ab א|בג cd"_s << QStringList{"Shift+Left"} << u"ab א^ב|ג cd"_s;
    // In a right-to-left line offset 0 is at the right edge, so each Left goes one letter forward
    // in the text: two presses lead from 0 to 2.
    QTest::newRow("left from the start of a hebrew line")
        << u"|שלום"_s << QStringList{"Left", "Left"} << u"של|ום"_s;
    QTest::newRow("right in a hebrew line") << u"של|ום"_s << QStringList{"Right"} << u"ש|לום"_s;
    // The caret stands at the line's start, which is its right edge on the screen. Right therefore
    // leaves the line backwards, over the break, to offset 2 at the end of the Latin line.
    QTest::newRow("right at the right edge of a hebrew line goes to the line before")
        << u"ab\n|שלום"_s << QStringList{"Right"} << u"ab|\nשלום"_s;
    QTest::newRow("left in an arabic line") << u"مر|حبا"_s << QStringList{"Left"} << u"مرح|با"_s;
    QTest::newRow("left and right come back in a hebrew run")
        << u"x ש|לום y"_s << QStringList{"Left", "Right"} << u"x ש|לום y"_s;

    // Ctrl+Right passes the word and the space after it, and stops at the next word's start,
    // offset 6. With no further word it stops at the end of the text, as the next row shows.
    QTest::newRow("ctrl+right") << u"|hello world"_s << QStringList{"Ctrl+Right"}
                                << u"hello |world"_s;
    QTest::newRow("ctrl+right twice")
        << u"|hello world"_s << QStringList{"Ctrl+Right", "Ctrl+Right"} << u"hello world|"_s;
    QTest::newRow("ctrl+right at a line's end")
        << u"ab|\ncd"_s << QStringList{"Ctrl+Right"} << u"ab\n|cd"_s;
    QTest::newRow("ctrl+left inside a word")
        << u"hello wor|ld"_s << QStringList{"Ctrl+Left"} << u"hello |world"_s;
    QTest::newRow("ctrl+left at a word's start")
        << u"hello |world"_s << QStringList{"Ctrl+Left"} << u"|hello world"_s;
    QTest::newRow("ctrl+left at a line's start")
        << u"ab\n|cd"_s << QStringList{"Ctrl+Left"} << u"ab|\ncd"_s;
    QTest::newRow("ctrl+shift+right")
        << u"|hello world"_s << QStringList{"Ctrl+Shift+Right"} << u"^hello |world"_s;
    QTest::newRow("ctrl+shift+left")
        << u"hello world|"_s << QStringList{"Ctrl+Shift+Left"} << u"hello |world^"_s;
    QTest::newRow("ctrl+backspace")
        << u"hello world|"_s << QStringList{"Ctrl+Backspace"} << u"hello |"_s;
    QTest::newRow("ctrl+backspace inside a word")
        << u"hello wor|ld"_s << QStringList{"Ctrl+Backspace"} << u"hello |ld"_s;
    QTest::newRow("ctrl+backspace at a line's start")
        << u"ab\n|cd"_s << QStringList{"Ctrl+Backspace"} << u"ab|cd"_s;
    // Ctrl+Delete reaches less far than Ctrl+Right: from the same place it removes "hello" and
    // leaves the space, while the move goes past the space.
    QTest::newRow("ctrl+delete") << u"|hello world"_s << QStringList{"Ctrl+Del"} << u"| world"_s;
    QTest::newRow("ctrl+delete inside a word")
        << u"hel|lo world"_s << QStringList{"Ctrl+Del"} << u"hel| world"_s;
    // Starting at a space, Ctrl+Delete takes the space and the word after it, so "hello| world"
    // keeps only "hello".
    QTest::newRow("ctrl+delete before a space")
        << u"hello| world"_s << QStringList{"Ctrl+Del"} << u"hello|"_s;
    // A selection comes before the word rule: only "wo" is removed, and the rest of the word
    // stays.
    QTest::newRow("ctrl+backspace removes the selection")
        << u"hello ^wo|rld"_s << QStringList{"Ctrl+Backspace"} << u"hello |rld"_s;

    QTest::newRow("home") << u"ab\ncd|ef"_s << QStringList{"Home"} << u"ab\n|cdef"_s;
    QTest::newRow("end") << u"ab\nc|def\ngh"_s << QStringList{"End"} << u"ab\ncdef|\ngh"_s;
    QTest::newRow("shift+home") << u"ab\ncd|ef"_s << QStringList{"Shift+Home"} << u"ab\n|cd^ef"_s;
    QTest::newRow("shift+end") << u"ab\nc|def\ngh"_s << QStringList{"Shift+End"}
                               << u"ab\nc^def|\ngh"_s;
    QTest::newRow("ctrl+home") << u"ab\ncd|ef"_s << QStringList{"Ctrl+Home"} << u"|ab\ncdef"_s;
    QTest::newRow("ctrl+end") << u"ab\ncd|ef"_s << QStringList{"Ctrl+End"} << u"ab\ncdef|"_s;
    QTest::newRow("ctrl+shift+home")
        << u"ab\ncd|ef"_s << QStringList{"Ctrl+Shift+Home"} << u"|ab\ncd^ef"_s;
    QTest::newRow("ctrl+shift+end")
        << u"ab\ncd|ef"_s << QStringList{"Ctrl+Shift+End"} << u"ab\ncd^ef|"_s;

    // The caret starts at column 3. The middle line has only two letters, so the caret stands at
    // its end, but the column is remembered and the second Down returns to 3.
    QTest::newRow("down keeps the column past a short line")
        << u"abc|def\nab\nabcdef"_s << QStringList{"Down", "Down"} << u"abcdef\nab\nabc|def"_s;
    QTest::newRow("down onto a short line")
        << u"abc|def\nab\nabcdef"_s << QStringList{"Down"} << u"abcdef\nab|\nabcdef"_s;
    QTest::newRow("up keeps the column past a short line")
        << u"abcdef\nab\nabc|def"_s << QStringList{"Up", "Up"} << u"abc|def\nab\nabcdef"_s;
    QTest::newRow("down and up come back")
        << u"abc|def\nab\nabcdef"_s << QStringList{"Down", "Up"} << u"abc|def\nab\nabcdef"_s;
    QTest::newRow("japanese column")
        << u"日本|語\nあ\n日本語"_s << QStringList{"Down", "Down"} << u"日本語\nあ\n日本|語"_s;
    // Down reaches the short line with column 3 remembered; Home replaces that with column 0, so
    // the second Down goes to the start of the last line and not to its middle.
    QTest::newRow("a sideways move forgets the column")
        << u"abc|def\nab\nabcdef"_s << QStringList{"Down", "Home", "Down"}
        << u"abcdef\nab\n|abcdef"_s;
    // With no line above, Up leaves the caret where it is instead of going to the line's start.
    QTest::newRow("up on the first line") << u"ab|c\nabc"_s << QStringList{"Up"} << u"ab|c\nabc"_s;
    QTest::newRow("shift+down") << u"ab|c\nabc"_s << QStringList{"Shift+Down"} << u"ab^c\nab|c"_s;
    QTest::newRow("shift+down twice keeps the column")
        << u"ab|cd\na\nabcd"_s << QStringList{"Shift+Down", "Shift+Down"} << u"ab^cd\na\nab|cd"_s;
    QTest::newRow("shift+up") << u"abc\nab|c"_s << QStringList{"Shift+Up"} << u"ab|c\nab^c"_s;

    QTest::newRow("select all") << u"ab|\ncd"_s << QStringList{"Ctrl+A"} << u"^ab\ncd|"_s;
    QTest::newRow("select all, then typing replaces it")
        << u"ab|\ncd"_s << QStringList{"Ctrl+A", "type:x"} << u"x|"_s;
}

void TestTextView::keys() {
    QFETCH(QString, before);
    QFETCH(QStringList, keys);
    QFETCH(QString, after);
    load(before);
    run(keys);
    QCOMPARE(marked_of(*view_), after);
}

void TestTextView::page_keys_data() {
    // Lines "line 000" to "line 299" with the caret in column 3. Expected lines and first
    // visible lines are counted in pages (full rows) from the top, or from the last line and
    // the last scroll position where `from_bottom`.
    QTest::addColumn<int>("start_line");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<bool>("from_bottom");
    QTest::addColumn<int>("line_pages");
    QTest::addColumn<int>("first_pages");
    QTest::addColumn<bool>("extends");

    QTest::newRow("page down") << 0 << QStringList{"PgDown"} << false << 1 << 1 << false;
    QTest::newRow("page down twice")
        << 0 << QStringList{"PgDown", "PgDown"} << false << 2 << 2 << false;
    QTest::newRow("page down, page up")
        << 0 << QStringList{"PgDown", "PgUp"} << false << 0 << 0 << false;
    QTest::newRow("page up at the top") << 0 << QStringList{"PgUp"} << false << 0 << 0 << false;
    QTest::newRow("shift+page down") << 0 << QStringList{"Shift+PgDown"} << false << 1 << 1 << true;
    QTest::newRow("page down at the bottom")
        << 299 << QStringList{"PgDown"} << true << 0 << 0 << false;
    QTest::newRow("shift+page up from the bottom")
        << 299 << QStringList{"Shift+PgUp"} << true << -1 << -1 << true;
}

// The expected position is worked out from the number of whole rows on the screen, so the test
// holds for any font that shows more than two rows. The caret and the first visible line are
// checked separately, since a page key has to move both.
void TestTextView::page_keys() {
    QFETCH(int, start_line);
    QFETCH(QStringList, keys);
    QFETCH(bool, from_bottom);
    QFETCH(int, line_pages);
    QFETCH(int, first_pages);
    QFETCH(bool, extends);
    view_->replace_text(buffer_of(numbered_lines(300, 3).chopped(1)));
    const qsizetype start = qsizetype(start_line) * 9 + 3;
    view_->set_caret(start);
    const int rows = visible_rows();
    QVERIFY(rows > 2);
    const int last_first = 300 - rows;
    // Putting the caret on the last line must by itself have scrolled to the last position; the
    // expected lines below are counted from there.
    if (from_bottom)
        QCOMPARE(view_->first_visible_line(), last_first);

    run(keys);
    const int line = std::clamp((from_bottom ? 299 : 0) + line_pages * rows, 0, 299);
    const int first =
        std::clamp((from_bottom ? last_first : 0) + first_pages * rows, 0, last_first);
    QCOMPARE(view_->caret(), qsizetype(line) * 9 + 3);
    QCOMPARE(view_->first_visible_line(), first);
    // With Shift the anchor stays where the caret began; without it the anchor moves along, so
    // nothing is selected.
    QCOMPARE(view_->anchor(), extends ? start : view_->caret());
}

void TestTextView::clipboard_keys_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("clipboard_after");

    QTest::newRow("copy keeps japanese and line breaks")
        << u"^日本語\n二行目|"_s << u"old"_s << u"Ctrl+C"_s << u"^日本語\n二行目|"_s
        << u"日本語\n二行目"_s;
    QTest::newRow("copy of a backward selection")
        << u"a|😀\nb^c"_s << u"old"_s << u"Ctrl+C"_s << u"a|😀\nb^c"_s << u"😀\nb"_s;
    QTest::newRow("cut") << u"前^日本\n語|後"_s << u"old"_s << u"Ctrl+X"_s << u"前|後"_s
                         << u"日本\n語"_s;
    QTest::newRow("paste") << u"a|b"_s << u"日本\n語😀"_s << u"Ctrl+V"_s << u"a日本\n語😀|b"_s
                           << u"日本\n語😀"_s;
    QTest::newRow("paste over a selection")
        << u"^ab|c"_s << u"x\ny"_s << u"Ctrl+V"_s << u"x\ny|c"_s << u"x\ny"_s;
    QTest::newRow("copy without a selection keeps the clipboard")
        << u"ab|"_s << u"old"_s << u"Ctrl+C"_s << u"ab|"_s << u"old"_s;
    QTest::newRow("cut without a selection changes nothing")
        << u"ab|"_s << u"old"_s << u"Ctrl+X"_s << u"ab|"_s << u"old"_s;
    // The breaks are changed in the text only: three lines arrive joined by line feeds, while the
    // clipboard still holds its CR LF and CR afterwards.
    QTest::newRow("paste brings CR LF and CR as LF")
        << u"a|b"_s << u"1\r\n2\r3"_s << u"Ctrl+V"_s << u"a1\n2\n3|b"_s << u"1\r\n2\r3"_s;
    QTest::newRow("paste of an empty clipboard changes nothing")
        << u"a^b|"_s << QString() << u"Ctrl+V"_s << u"a^b|"_s << QString();
    QTest::newRow("shift+delete cuts")
        << u"a^bc|"_s << u"old"_s << u"Shift+Del"_s << u"a|"_s << u"bc"_s;
    QTest::newRow("shift+insert pastes")
        << u"a|"_s << u"z"_s << u"Shift+Ins"_s << u"az|"_s << u"z"_s;
}

void TestTextView::clipboard_keys() {
    QFETCH(QString, before);
    QFETCH(QString, clipboard);
    QFETCH(QString, keys);
    QFETCH(QString, after);
    QFETCH(QString, clipboard_after);
    QClipboard* board = QGuiApplication::clipboard();
    // A null string in the table stands for a clipboard with nothing on it, which is not the same
    // as a clipboard holding some text.
    if (clipboard.isNull())
        board->clear();
    else
        board->setText(clipboard);
    load(before);
    press(keys);
    QCOMPARE(marked_of(*view_), after);
    QCOMPARE(board->text(), clipboard_after.isNull() ? QString() : clipboard_after);
}

void TestTextView::copy_is_the_text_selected_when_copied_data() {
    // The text is made of pieces: the opened text with `typed` typed in at `typed_at`. The
    // selection [from, to) is copied (or cut), then `later` changes the text.
    QTest::addColumn<QString>("opened");
    QTest::addColumn<int>("typed_at");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("later");

    // 31 units: 10 and a break, then 7, the emoji at 18 to 20, 5 and a break, then 5. The offsets
    // in the rows are counted in this text with the typed piece added: "mid " makes 35, and "!"
    // typed at 31 makes 32.
    const QString opened = u"first line\nsecond 😀 line\nthird"_s;
    const QStringList edits{"Ctrl+Home", "type:new ",  "Ctrl+End", "BackSpace",
                            "Ctrl+Home", "Shift+Down", "Del"};
    QTest::newRow("start, then edits") << opened << 0 << u""_s << 0 << 5 << u"Ctrl+C"_s << edits;
    QTest::newRow("middle across typed pieces, then undo and redo")
        << opened << 6 << u"[typed\n]"_s << 2 << 20 << u"Ctrl+C"_s
        << QStringList{"view:undo", "view:undo", "view:redo", "type:more"};
    QTest::newRow("astral ends, then the text under it retyped")
        << opened << 0 << u""_s << 18 << 20 << u"Ctrl+C"_s << QStringList{"Ctrl+A", "type:gone"};
    QTest::newRow("end, cut, then undone") << opened << 31 << u"!"_s << 24 << 32 << u"Ctrl+X"_s
                                           << QStringList{"view:undo", "Ctrl+End", "type:+"};
    QTest::newRow("whole text, outliving New")
        << opened << 11 << u"mid "_s << 0 << 35 << u"Ctrl+C"_s << QStringList{"view:new"};
    QTest::newRow("whole text, outliving Open")
        << opened << 0 << u""_s << 0 << 31 << u"Ctrl+C"_s
        << QStringList{"view:open:another text", "Ctrl+End", "type:x"};
}

// Checks that the clipboard keeps the text as it was at the moment of copying, whatever is edited,
// undone or replaced afterwards, and that it can be pasted back into the text it came from.
void TestTextView::copy_is_the_text_selected_when_copied() {
    QFETCH(QString, opened);
    QFETCH(int, typed_at);
    QFETCH(QString, typed);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, command);
    QFETCH(QStringList, later);
    load(u"|"_s + opened);
    view_->set_caret(typed_at);
    type(view_.get(), typed);
    // Taken before the copy and through plain_text(), so the expected text does not depend on the
    // clipboard code. The size check catches a row whose offsets reach past the end of the text,
    // because mid() would silently return less.
    const QString selected = view_->plain_text().mid(from, to - from);
    QCOMPARE(selected.size(), to - from);
    view_->select(from, to);
    press(command);
    run(later);
    QClipboard* board = QGuiApplication::clipboard();
    QCOMPARE(board->text(), selected);

    // Pasted into the text it came from (or what replaced it), at the end and over a
    // selection: each paste one step.
    const QString now = view_->plain_text();
    view_->set_caret(now.size());
    press(u"Ctrl+V"_s);
    QCOMPARE(view_->plain_text(), now + selected);
    QCOMPARE(view_->caret(), now.size() + selected.size());
    // Selects the first unit, or nothing when the text is empty, as it is after New. In that case
    // mid(1) is empty too, and the same expectation holds.
    view_->select(0, std::min<qsizetype>(1, now.size()));
    press(u"Ctrl+V"_s);
    QCOMPARE(view_->plain_text(), selected + now.mid(1) + selected);
    // Each undo must take back one whole paste. The first brings back the replaced unit together
    // with the removal of the pasted text; the second removes the text pasted at the end.
    view_->undo();
    QCOMPARE(view_->plain_text(), now + selected);
    view_->undo();
    QCOMPARE(view_->plain_text(), now);
    QCOMPARE(board->text(), selected);
}

void TestTextView::undo_steps_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("steps");
    // The text and caret after one undo: the caret where it stood before the undone edit.
    QTest::addColumn<QString>("undone");

    QTest::newRow("a run of typing")
        << u"|"_s << QStringList{"type:abc"} << u"abc|"_s << 1 << u"|"_s;
    QTest::newRow("typing japanese")
        << u"x|"_s << QStringList{"type:日本語"} << u"x日本語|"_s << 1 << u"x|"_s;
    QTest::newRow("typing in the middle")
        << u"ab|cd"_s << QStringList{"type:xyz"} << u"abxyz|cd"_s << 1 << u"ab|cd"_s;
    // The undone text has the selected word back but no selection: the caret alone returns to
    // where it stood, here at the end of the word. In the backward row that follows it returns to
    // the front.
    QTest::newRow("typing over a selection")
        << u"hello ^world|"_s << QStringList{"type:X"} << u"hello X|"_s << 1 << u"hello world|"_s;
    QTest::newRow("typing japanese over a backward selection")
        << u"|日本^語"_s << QStringList{"type:あ"} << u"あ|語"_s << 1 << u"|日本語"_s;
    // Moving the caret between the two pieces of typing makes two steps. One undo removes only the
    // "c", and the caret goes back to offset 1, where that typing began.
    QTest::newRow("a moved caret ends the run")
        << u"|"_s << QStringList{"type:ab", "Left", "type:c"} << u"ac|b"_s << 2 << u"a|b"_s;
    QTest::newRow("a run of backspaces")
        << u"abc|"_s << QStringList{"Backspace", "Backspace"} << u"a|"_s << 1 << u"abc|"_s;
    QTest::newRow("a run of deletes")
        << u"|abc"_s << QStringList{"Del", "Del"} << u"|c"_s << 1 << u"|abc"_s;
    QTest::newRow("a run of deletes in the middle of a line")
        << u"one\ntw|o three"_s << QStringList{"Del", "Del", "Del"} << u"one\ntw|hree"_s << 1
        << u"one\ntw|o three"_s;
    // Delete removes the unit from 2 to 3 and Backspace the one from 1 to 2. Both removals touch
    // offset 2, so they form one run and one undo brings both letters back.
    QTest::newRow("deletes, then backspaces from the same place")
        << u"ab|cd"_s << QStringList{"Del", "Backspace"} << u"a|d"_s << 1 << u"ab|cd"_s;
    QTest::newRow("ctrl+backspace") << u"hello world|"_s << QStringList{"Ctrl+Backspace"}
                                    << u"hello |"_s << 1 << u"hello world|"_s;
    QTest::newRow("ctrl+delete") << u"|hello world"_s << QStringList{"Ctrl+Del"} << u"| world"_s
                                 << 1 << u"|hello world"_s;
    QTest::newRow("paste over a selection") << u"a^bc|d"_s << QStringList{"clip:日本\n語", "Ctrl+V"}
                                            << u"a日本\n語|d"_s << 1 << u"abc|d"_s;
    QTest::newRow("cut") << u"a^bc|d"_s << QStringList{"Ctrl+X"} << u"a|d"_s << 1 << u"abc|d"_s;
    QTest::newRow("cut of a backward selection")
        << u"a|bc^d"_s << QStringList{"Ctrl+X"} << u"a|d"_s << 1 << u"a|bcd"_s;
    QTest::newRow("return") << u"ab|"_s << QStringList{"Return"} << u"ab\n|"_s << 1 << u"ab|"_s;
    QTest::newRow("moves and copies are no steps")
        << u"ab|"_s << QStringList{"Left", "Shift+Home", "Ctrl+C", "Ctrl+End"} << u"ab|"_s << 0
        << QString();
}

// The count is compared with the one taken after load(), so whatever loading itself adds to the
// history does not matter. Only one undo is made, even in the row with two steps: it must reach
// the state between them.
void TestTextView::undo_steps() {
    QFETCH(QString, before);
    QFETCH(QStringList, script);
    QFETCH(QString, after);
    QFETCH(int, steps);
    QFETCH(QString, undone);
    load(before);
    const qsizetype count = view_->model().undo_count();
    run(script);
    QCOMPARE(marked_of(*view_), after);
    QCOMPARE(view_->model().undo_count(), count + steps);
    if (steps > 0) {
        view_->undo();
        QCOMPARE(marked_of(*view_), undone);
        // Redone, the text is back and the caret after it again.
        view_->redo();
        QCOMPARE(view_->plain_text(), parse(after).text);
    }
}

void TestTextView::modified_keys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text"); // what the key event carries
    QTest::addColumn<QString>("after");

    QTest::newRow("shift types the capital")
        << int(Qt::Key_A) << int(Qt::ShiftModifier) << u"A"_s << u"xA|"_s;
    // Windows reports AltGr as Ctrl and Alt together, so both held at once must still let the
    // character through, while Ctrl alone, two rows further on, must not.
    QTest::newRow("altgr, as ctrl+alt, types")
        << int(Qt::Key_Q) << int(Qt::ControlModifier | Qt::AltModifier) << u"@"_s << u"x@|"_s;
    QTest::newRow("a keypad digit types")
        << int(Qt::Key_5) << int(Qt::KeypadModifier) << u"5"_s << u"x5|"_s;
    QTest::newRow("ctrl makes no character")
        << int(Qt::Key_Q) << int(Qt::ControlModifier) << u"q"_s << u"x|"_s;
    QTest::newRow("meta makes no character")
        << int(Qt::Key_X) << int(Qt::MetaModifier) << u"x"_s << u"x|"_s;
    QTest::newRow("escape is no character") << int(Qt::Key_Escape) << 0 << u"\x1b"_s << u"x|"_s;
}

// The key, its text and the modifiers are given separately, because a keyboard layout may combine
// them in ways that cannot be worked out from the key alone. The two enums travel through the
// table as ints and are turned back here.
void TestTextView::modified_keys() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(QString, after);
    load(u"x|"_s);
    QTest::sendKeyEvent(QTest::Click, view_.get(), Qt::Key(key), text,
                        Qt::KeyboardModifiers(modifiers));
    QCOMPARE(marked_of(*view_), after);
}

void TestTextView::undo_and_redo_keys_are_left_to_the_window_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("taken"); // whether the view takes the key from the window

    QTest::newRow("ctrl+z") << u"Ctrl+Z"_s << false;
    QTest::newRow("ctrl+y") << u"Ctrl+Y"_s << false;
    QTest::newRow("ctrl+shift+z") << u"Ctrl+Shift+Z"_s << false;
    // A key of the view's own, against which the ones above are measured.
    QTest::newRow("ctrl+c") << u"Ctrl+C"_s << true;
}

// Sends the two events a key press consists of and checks that the view leaves the undo keys
// alone. For each key the text, the selection, the number of steps and the ability to redo must be
// as before, also for Ctrl+C, which the view does take.
void TestTextView::undo_and_redo_keys_are_left_to_the_window() {
    QFETCH(QString, keys);
    QFETCH(bool, taken);
    // Leaves a typed step in the history and then goes through undo and redo, so a view that acted
    // on Ctrl+Z by itself would have something to take back and the comparison below would show
    // it.
    type(view_.get(), u"abc"_s);
    press(u"Shift+Left"_s);
    view_->undo();
    view_->redo();
    const QString before = marked_of(*view_);
    const qsizetype steps = view_->model().undo_count();
    const bool could_redo = view_->model().can_redo();
    const QKeyCombination key = QKeySequence::fromString(keys)[0];

    // Qt sends this event before it looks for a shortcut; a widget that accepts it keeps the key
    // for itself, and the window's shortcut does not fire. It starts out ignored here, so an
    // accepted event can only be the view's doing.
    QKeyEvent shortcut(QEvent::ShortcutOverride, key.key(), key.keyboardModifiers());
    shortcut.ignore();
    QCoreApplication::sendEvent(view_.get(), &shortcut);
    QCOMPARE(shortcut.isAccepted(), taken);

    // A key press starts out accepted, the other way round. To leave the key to the window, the
    // view has to ignore it explicitly.
    QKeyEvent pressed(QEvent::KeyPress, key.key(), key.keyboardModifiers());
    QCoreApplication::sendEvent(view_.get(), &pressed);
    QCOMPARE(pressed.isAccepted(), taken);
    QCOMPARE(marked_of(*view_), before);
    QCOMPARE(view_->model().undo_count(), steps);
    QCOMPARE(view_->model().can_redo(), could_redo);
}

void TestTextView::signals_follow_every_change_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("changes"); // text_changed: "offset removed inserted"

    // Two typed letters are reported as two changes, one unit each at 2 and at 3, although
    // together they are a single undo step.
    QTest::newRow("typing") << u"ab|"_s << QStringList{"type:cd"} << QStringList{"2 0 1", "3 0 1"};
    QTest::newRow("typing over a selection")
        << u"a^bc|"_s << QStringList{"type:x"} << QStringList{"1 2 0", "1 0 1"};
    // Typing over a selection is told as two changes: the removal of two units at 1, then the
    // insertion of one unit at the same offset. A listener that adds up the changes in order keeps
    // the right length, 3 to 1 to 2.
    QTest::newRow("typing over a backward selection")
        << u"a|bc^"_s << QStringList{"type:x"} << QStringList{"1 2 0", "1 0 1"};
    QTest::newRow("backspace") << u"ab😀|"_s << QStringList{"Backspace"} << QStringList{"2 2 0"};
    QTest::newRow("delete of a selection from its start")
        << u"a|bc^d"_s << QStringList{"Del"} << QStringList{"1 2 0"};
    QTest::newRow("cut") << u"a^bc|d"_s << QStringList{"Ctrl+X"} << QStringList{"1 2 0"};
    QTest::newRow("paste") << u"a|"_s << QStringList{"clip:x\ny", "Ctrl+V"} << QStringList{"1 0 3"};
    QTest::newRow("undo") << u"ab|"_s << QStringList{"type:c", "Home", "view:undo"}
                          << QStringList{"2 0 1", "2 1 0"};
    QTest::newRow("moves") << u"ab|"_s << QStringList{"Left", "Shift+Home", "Ctrl+A"}
                           << QStringList{};
}

void TestTextView::signals_follow_every_change() {
    // Whoever follows the signals (a status bar, the Cut and Copy commands) sees every
    // change of the text, the caret and the selection.
    QFETCH(QString, before);
    QFETCH(QStringList, script);
    QFETCH(QStringList, changes);
    load(before);
    // The selection as a string such as "1-3", or "none", so that the state a listener last heard
    // can be compared with the present one in a single comparison.
    const auto selection = [this] {
        return view_->has_selection()
                   ? u"%1-%2"_s.arg(view_->selection_start()).arg(view_->selection_end())
                   : u"none"_s;
    };
    QStringList told;
    qsizetype caret = view_->caret();
    QString selected = selection();
    QStringList missed;
    connect(view_.get(), &TextView::text_changed, this,
            [&](qsizetype offset, qsizetype removed, qsizetype inserted) {
                told << u"%1 %2 %3"_s.arg(offset).arg(removed).arg(inserted);
            });
    // The number sent with the signal must already be the view's caret when the signal arrives, so
    // a listener may read the view instead of its argument.
    connect(view_.get(), &TextView::caret_moved, this, [&](qsizetype now) {
        QCOMPARE(now, view_->caret());
        caret = now;
    });
    connect(view_.get(), &TextView::selection_changed, this, [&] { selected = selection(); });
    for (const QString& step : script) {
        run({step});
        // What the listeners last heard must be the view's state after every step.
        if (caret != view_->caret())
            missed << u"the caret after "_s + step;
        if (selected != selection())
            missed << u"the selection after "_s + step;
        // Taken afresh after each step, so that one missed signal is reported for the step that
        // missed it and not again for all the steps after it.
        caret = view_->caret();
        selected = selection();
    }
    QCOMPARE(told, changes);
    QCOMPARE(missed.join(u", "_s), QString());
}

void TestTextView::word_moves_in_a_word_longer_than_the_search_stay_between_characters_data() {
    // One word of 2100 units, letters of both planes alternating, so that a search window
    // of any even reach ends inside a pair somewhere.
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<QString>("keys");

    // The word repeats three units: a letter, then a pair. An offset splits a pair when it leaves
    // 2 after division by 3. Looking back 1024 units from 2100, for example, ends at 1076, and
    // forward 1024 from 1 ends at 1025; both leave 2. From 3, a reach of 512 ends at 515, which
    // does too. The different starting points therefore catch different reaches.
    QTest::newRow("ctrl+left from the end") << qsizetype(2100) << u"Ctrl+Left"_s;
    QTest::newRow("ctrl+right from the second letter") << qsizetype(1) << u"Ctrl+Right"_s;
    QTest::newRow("ctrl+right from the third letter") << qsizetype(3) << u"Ctrl+Right"_s;
    QTest::newRow("ctrl+backspace from the end") << qsizetype(2100) << u"Ctrl+Backspace"_s;
    QTest::newRow("ctrl+delete from the second letter") << qsizetype(1) << u"Ctrl+Del"_s;
    QTest::newRow("ctrl+shift+left from the end") << qsizetype(2100) << u"Ctrl+Shift+Left"_s;
}

void TestTextView::word_moves_in_a_word_longer_than_the_search_stay_between_characters() {
    QFETCH(qsizetype, start);
    QFETCH(QString, keys);
    const QString word = u"a𝐀"_s.repeated(700);
    view_->replace_text(buffer_of(word));
    view_->set_caret(start);
    press(keys);
    const QString text = view_->plain_text();
    // Something must have happened, or the checks below would prove nothing. A move changes the
    // caret; Ctrl+Delete leaves the caret in place but changes the text.
    QVERIFY(view_->caret() != start || text != word);
    QVERIFY2(!inside_pair(text, view_->caret()), qPrintable(QString::number(view_->caret())));
    QVERIFY(!inside_pair(text, view_->anchor()));
    // Whatever was removed was whole characters.
    QVERIFY(text.isValidUtf16());
}

// --- mouse

void TestTextView::mouse_selects_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("gesture");  // see mouse_gesture()
    QTest::addColumn<qsizetype>("offset"); // the character the gesture starts on
    QTest::addColumn<QString>("where");    // on it: left, right (half), far right, below
    QTest::addColumn<qsizetype>("to");     // where a drag ends (a left half); < 0: no drag
    QTest::addColumn<QString>("after");

    // Puts the gesture in front of the name to make the row's tag, so the same short name can be
    // used under several gestures.
    const auto row = [](const QString& gesture, const char* name, const QString& before,
                        qsizetype offset, const QString& where, qsizetype to,
                        const QString& after) {
        QTest::addRow("%s: %s", qPrintable(gesture), name)
            << before << gesture << offset << where << to << after;
    };
    const QString click = u"click"_s;
    const QString left = u"left"_s;
    row(click, "left half of a letter", u"|hello world"_s, 4, left, -1, u"hell|o world"_s);
    row(click, "right half of a letter", u"|hello world"_s, 4, u"right"_s, -1, u"hello| world"_s);
    row(click, "left half of a kanji", u"|日本語テキスト"_s, 2, left, -1, u"日本|語テキスト"_s);
    row(click, "right half of a kanji", u"|日本語テキスト"_s, 2, u"right"_s, -1,
        u"日本語|テキスト"_s);
    row(click, "second line", u"|ab\ncdef"_s, 5, left, -1, u"ab\ncd|ef"_s);
    row(click, "after a tab", u"|a\tb"_s, 2, left, -1, u"a\t|b"_s);
    row(click, "right half of a surrogate pair", u"|a😀b"_s, 1, u"right"_s, -1, u"a😀|b"_s);
    row(click, "past the line's end", u"|ab\ncd"_s, 0, u"far right"_s, -1, u"ab|\ncd"_s);
    // The point lies under the text, in the column of the "c" but near the bottom of the viewport.
    // Such a click counts for the last line in that column, not for the end of the text.
    row(click, "below the last line", u"|ab\ncdef"_s, 4, u"below"_s, -1, u"ab\nc|def"_s);
    row(click, "a click ends the selection", u"^hello| world"_s, 8, left, -1, u"hello wo|rld"_s);
    row(click, "a click inside the selection ends it", u"^hello world|"_s, 3, left, -1,
        u"hel|lo world"_s);
    row(u"shift+click"_s, "extends", u"hel|lo world"_s, 8, left, -1, u"hel^lo wo|rld"_s);
    row(u"shift+click"_s, "extends backwards", u"hello w^or|ld"_s, 2, left, -1, u"he|llo w^orld"_s);

    const QString drag = u"drag"_s;
    row(drag, "forwards", u"|hello world"_s, 1, left, 7, u"h^ello w|orld"_s);
    row(drag, "backwards", u"|hello world"_s, 7, left, 1, u"h|ello w^orld"_s);
    row(drag, "across lines", u"|ab\ncdef"_s, 1, left, 5, u"a^b\ncd|ef"_s);
    row(drag, "japanese", u"|日本語テキスト"_s, 1, left, 4, u"日^本語テ|キスト"_s);

    const QString words = u"double-click"_s;
    row(words, "a word", u"|hello world"_s, 7, left, -1, u"hello ^world|"_s);
    row(words, "the first word", u"|hello world"_s, 1, left, -1, u"^hello| world"_s);
    row(words, "a run of spaces", u"|a   b"_s, 2, left, -1, u"a^   |b"_s);
    // The dots are not part of the word, so only the middle part is selected. In the next row the
    // katakana form a word apart from the kanji before them, though no space stands between the
    // two.
    row(words, "a word between dots", u"|foo.bar.baz"_s, 5, left, -1, u"foo.^bar|.baz"_s);
    row(words, "a katakana word", u"|日本語テキスト"_s, 5, left, -1, u"日本語^テキスト|"_s);
    // Offset 5 is the line break itself. A double-click there takes the last word of the line and
    // neither the break nor the line below.
    row(words, "past the line's end", u"|ab cd\nx"_s, 5, left, -1, u"ab ^cd|\nx"_s);
    // The double-click selects "one", and the drag ends inside "three", on its second letter. The
    // selection takes in the whole of both words. Dragged the other way, in the next row, the
    // anchor must move to the far end of the first word, so that word stays selected.
    row(u"double-click, drag"_s, "on by words", u"|one two three"_s, 1, left, 9,
        u"^one two three|"_s);
    row(u"double-click, drag"_s, "back by words", u"|one two three"_s, 9, left, 1,
        u"|one two three^"_s);

    const QString line = u"triple-click"_s;
    // The selection includes the break, so its caret end stands at the start of the next line. The
    // last line has no break, and its selection ends with the text.
    row(line, "a line with its break", u"|ab\ncd ef\ngh"_s, 5, left, -1, u"ab\n^cd ef\n|gh"_s);
    row(line, "the last line", u"|ab\ncd ef"_s, 4, left, -1, u"ab\n^cd ef|"_s);
    row(u"triple-click, late"_s, "the third click is a click", u"|ab\ncd ef\ngh"_s, 4, left, -1,
        u"ab\nc|d ef\ngh"_s);
}

// The points are worked out after loading and before any event is sent, from the view's own
// geometry, so the test does not depend on the font. Without a drag target the second point is
// just the first one again.
void TestTextView::mouse_selects() {
    QFETCH(QString, before);
    QFETCH(QString, gesture);
    QFETCH(qsizetype, offset);
    QFETCH(QString, where);
    QFETCH(qsizetype, to);
    QFETCH(QString, after);
    load(before);
    const QPoint at = point_for(offset, where);
    mouse_gesture(gesture, at, to < 0 ? at : point_for(to, u"left"_s));
    QCOMPARE(marked_of(*view_), after);
}

// One single move takes the pointer 30 pixels below the viewport, and no further events follow.
// Any scrolling after that has to come from the view itself while the button is held.
void TestTextView::dragging_below_the_view_scrolls_and_selects_on() {
    view_->replace_text(buffer_of(numbered_lines(200)));
    QWidget* viewport = view_->viewport();
    const QPoint start = point_for(2, u"left"_s);
    const QPoint below(start.x(), viewport->height() + 30);
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, start);
    mouse_move_pressed(below);
    // Runs the event loop until at least five lines have gone by, which lets timed scrolling
    // happen without a fixed waiting time.
    QTRY_VERIFY(view_->first_visible_line() >= 5);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, below);
    const qsizetype first = view_->first_visible_line();
    // Gives a scroll timer that was left running after the release time to show itself.
    QTest::qWait(200);
    QCOMPARE(view_->first_visible_line(), first); // released: the scrolling stopped
    QCOMPARE(view_->anchor(), 2);
    const int rows = visible_rows();
    const qsizetype line = view_->model().text().position_of(view_->caret()).line;
    // Three things together: the caret went beyond the lines of the first screen, so the selection
    // really followed the scrolling, and its line lies between the first and the last whole line
    // now visible.
    QVERIFY2(line >= rows && line >= first && line < first + rows,
             qPrintable(u"the caret on line %1, lines %2 on shown"_s.arg(line).arg(first)));
}

void TestTextView::wheel_scrolls_data() {
    // Deltas in notches of the wheel; a notch scrolls wheelScrollLines() lines, or as many
    // single steps of the horizontal scroll bar.
    QTest::addColumn<QPoint>("angle");
    QTest::addColumn<int>("times");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<int>("down");
    QTest::addColumn<int>("right");

    QTest::newRow("down") << QPoint(0, -120) << 1 << false << 1 << 0;
    QTest::newRow("up") << QPoint(0, 120) << 1 << false << -1 << 0;
    QTest::newRow("two notches down") << QPoint(0, -240) << 1 << false << 2 << 0;
    // Sixteen turns of 15 units make 240, two full notches. Each event alone is too small for a
    // notch, so the view has to add the remainders up rather than drop them. The sideways row does
    // the same with four times 30.
    QTest::newRow("eighth notches add up") << QPoint(0, -15) << 16 << false << 2 << 0;
    // With Shift held the same turn of the wheel goes to the horizontal bar: down becomes right,
    // up becomes left.
    QTest::newRow("shift: right") << QPoint(0, -120) << 1 << true << 0 << 1;
    QTest::newRow("shift: left") << QPoint(0, 120) << 1 << true << 0 << -1;
    QTest::newRow("a sideways wheel") << QPoint(-120, 0) << 1 << false << 0 << 1;
    QTest::newRow("sideways quarter notches add up") << QPoint(30, 0) << 4 << false << 0 << -1;
}

void TestTextView::wheel_scrolls() {
    QFETCH(QPoint, angle);
    QFETCH(int, times);
    QFETCH(bool, shift);
    QFETCH(int, down);
    QFETCH(int, right);
    view_->replace_text(buffer_of((QString(300, u'x') + u'\n').repeated(300)));
    QScrollBar* vertical = view_->verticalScrollBar();
    QScrollBar* horizontal = view_->horizontalScrollBar();
    // Both bars start away from their ends, so that a scroll up or to the left has room and a
    // wrong direction is not hidden by stopping at zero.
    vertical->setValue(50);
    horizontal->setValue(600);
    QCOMPARE(view_->first_visible_line(), 50);
    QCOMPARE(horizontal->value(), 600);
    const qsizetype caret = view_->caret();

    for (int i = 0; i < times; ++i)
        send_wheel(angle, shift ? Qt::ShiftModifier : Qt::NoModifier);
    const int lines = QApplication::wheelScrollLines();
    QCOMPARE(view_->first_visible_line(), 50 + down * lines);
    QCOMPARE(horizontal->value(), 600 + right * lines * horizontal->singleStep());
    QCOMPARE(view_->caret(), caret);
    // The text moved with the scroll bars.
    const qsizetype first = view_->first_visible_line();
    // Each line is 300 letters and a break, so this is the first character of the first visible
    // line. It must be drawn at the top, and shifted left by the value of the bar; one pixel is
    // allowed for rounding.
    const QRect cell = view_->character_rect(first * 301);
    QCOMPARE(cell.y(), margin);
    QVERIFY(std::abs(cell.x() - (margin - horizontal->value())) <= 1);
}

void TestTextView::typing_brings_the_caret_back_into_view_data() {
    QTest::addColumn<QPoint>("angle");
    QTest::addColumn<bool>("shift");

    QTest::newRow("scrolled down") << QPoint(0, -120) << false;
    QTest::newRow("scrolled up") << QPoint(0, 120) << false;
    QTest::newRow("scrolled right") << QPoint(0, -120) << true;
}

void TestTextView::typing_brings_the_caret_back_into_view() {
    QFETCH(QPoint, angle);
    QFETCH(bool, shift);
    view_->replace_text(buffer_of((QString(400, u'x') + u'\n').repeated(300)));
    const qsizetype caret = 150 * 401 + 10;
    view_->set_caret(caret);
    const qsizetype first = view_->first_visible_line();
    const int value = view_->horizontalScrollBar()->value();
    for (int notch = 0; notch < 30; ++notch)
        send_wheel(angle, shift ? Qt::ShiftModifier : Qt::NoModifier);
    // Makes sure the wheel moved the view at all, as otherwise the checks below would hold without
    // the typing having done anything.
    QVERIFY(view_->first_visible_line() != first || view_->horizontalScrollBar()->value() != value);
    type(view_.get(), u"y"_s);
    // The letter typed must stand at the old caret, with an x after it: scrolling away may not
    // have moved the caret.
    QCOMPARE(view_->plain_text().mid(caret, 2), u"yx"_s);
    const int rows = visible_rows();
    QVERIFY(150 >= view_->first_visible_line() && 150 < view_->first_visible_line() + rows);
    QVERIFY(view_->viewport()->rect().contains(view_->caret_rect()));
}

// Only some systems have a primary selection, a second clipboard that holds whatever is selected.
// The test asks the clipboard at run time and checks one of two behaviours: the selected word is
// pasted at the point, or nothing happens at all.
void TestTextView::middle_click_pastes_the_primary_selection_where_there_is_one() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    load(u"^one| two three"_s);
    QWidget* viewport = view_->viewport();
    // Offset 13 is the end of the text, so the paste goes after the last letter. The point lies
    // well past the selected word.
    const QPoint end = point_for(13, u"far right"_s);
    if (clipboard->supportsSelection()) {
        // The selection is published to the system once the event loop runs.
        QTRY_COMPARE(clipboard->text(QClipboard::Selection), u"one"_s);
        QTest::mouseClick(viewport, Qt::MiddleButton, Qt::NoModifier, end);
        QCOMPARE(marked_of(*view_), u"one two threeone|"_s);
    } else {
        // No primary selection here: a middle click must leave the text and caret alone.
        clipboard->setText(u"clipboard"_s);
        const qsizetype steps = view_->model().undo_count();
        // Lets the event loop run first, so that anything the view does with a delay after a
        // selection has happened before the click.
        QTest::qWait(10);
        QTest::mouseClick(viewport, Qt::MiddleButton, Qt::NoModifier, end);
        QCOMPARE(marked_of(*view_), u"^one| two three"_s);
        QCOMPARE(view_->model().undo_count(), steps);
    }
}

// --- context menu

void TestTextView::context_menu_entries_data() {
    QTest::addColumn<QStringList>("script"); // on a new view
    QTest::addColumn<QStringList>("enabled");

    QTest::newRow("a new view") << QStringList{"clip:"} << QStringList{};
    QTest::newRow("text typed") << QStringList{"clip:", "type:ab"}
                                << QStringList{"undo", "select_all"};
    QTest::newRow("text selected") << QStringList{"clip:", "type:ab", "Shift+Left"}
                                   << QStringList{"undo", "cut", "copy", "delete", "select_all"};
    QTest::newRow("text on the clipboard") << QStringList{"clip:x"} << QStringList{"paste"};
    QTest::newRow("after an undo")
        << QStringList{"clip:", "type:ab", "view:undo"} << QStringList{"redo"};
    QTest::newRow("after an undo and a redo")
        << QStringList{"clip:", "type:ab", "view:undo", "view:redo"}
        << QStringList{"undo", "select_all"};
}

// Starts without load(), on an empty view without any history, since the first row expects every
// entry to be disabled. Each other row reaches its state through the script alone.
void TestTextView::context_menu_entries() {
    QFETCH(QStringList, script);
    QFETCH(QStringList, enabled);
    run(script);
    // Object names and Japanese labels in the order in which the menu shows them; the two lists go
    // together entry by entry. Separators are left out of the comparison.
    const QStringList names = {"undo", "redo", "cut", "copy", "paste", "delete", "select_all"};
    const QStringList texts = {u"元に戻す"_s, u"やり直し"_s, u"切り取り"_s,  u"コピー"_s,
                               u"貼り付け"_s, u"削除"_s,     u"すべて選択"_s};
    QStringList shown_names;
    QStringList shown_texts;
    QStringList shown_enabled;
    // The callback only collects, and the comparisons come after the menu has closed. A failed
    // QCOMPARE inside the callback would return from the callback alone, and the test would run
    // on.
    with_context_menu(view_->caret_rect().center(), [&](QMenu& menu) {
        for (const QAction* action : menu.actions()) {
            if (action->isSeparator())
                continue;
            shown_names << action->objectName();
            shown_texts << action->text();
            if (action->isEnabled())
                shown_enabled << action->objectName();
        }
    });
    QCOMPARE(shown_names, names);
    QCOMPARE(shown_texts, texts);
    QCOMPARE(shown_enabled, enabled);
}

void TestTextView::menu_key_opens_the_menu_at_the_caret() {
    load(u"first line\nsecond |line"_s);
    const QPoint caret = view_->viewport()->mapToGlobal(view_->caret_rect().bottomLeft());
    QPoint shown;
    // The event carries the point 5,5, far from the caret. The menu must open at the lower left
    // corner of the caret all the same, because for the menu key the place in the event says
    // nothing about where the user is working.
    with_context_menu(
        QPoint(5, 5), [&](QMenu& menu) { shown = menu.pos(); }, QContextMenuEvent::Keyboard);
    QCOMPARE(shown, caret);
}

void TestTextView::context_menu_commands_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("clipboard_after");

    QTest::newRow("コピー") << u"a^bc|d"_s << QStringList{} << u"old"_s << u"copy"_s << u"a^bc|d"_s
                            << u"bc"_s;
    QTest::newRow("切り取り") << u"a^日本\n|d"_s << QStringList{} << u"old"_s << u"cut"_s
                              << u"a|d"_s << u"日本\n"_s;
    QTest::newRow("削除") << u"a^bc|d"_s << QStringList{} << u"old"_s << u"delete"_s << u"a|d"_s
                          << u"old"_s;
    QTest::newRow("すべて選択") << u"ab|\ncd"_s << QStringList{} << u"old"_s << u"select_all"_s
                                << u"^ab\ncd|"_s << u"old"_s;
    QTest::newRow("貼り付け") << u"a|b"_s << QStringList{} << u"日本\n語"_s << u"paste"_s
                              << u"a日本\n語|b"_s << u"日本\n語"_s;
    QTest::newRow("元に戻す") << u"ab|"_s << QStringList{"type:xy"} << u"old"_s << u"undo"_s
                              << u"ab|"_s << u"old"_s;
    QTest::newRow("やり直し") << u"ab|"_s << QStringList{"type:xy", "view:undo"} << u"old"_s
                              << u"redo"_s << u"abxy|"_s << u"old"_s;
}

// Carries out the command from the open menu, as a user does. The flag stays false when the entry
// is missing or disabled, so such a row fails there instead of as a puzzling difference in the
// text.
void TestTextView::context_menu_commands() {
    QFETCH(QString, before);
    QFETCH(QStringList, script);
    QFETCH(QString, clipboard);
    QFETCH(QString, name);
    QFETCH(QString, after);
    QFETCH(QString, clipboard_after);
    QGuiApplication::clipboard()->setText(clipboard);
    load(before);
    run(script);
    bool triggered = false;
    with_context_menu(view_->caret_rect().center(), [&](QMenu& menu) {
        for (QAction* action : menu.actions()) {
            if (action->objectName() == name && action->isEnabled()) {
                action->trigger();
                triggered = true;
            }
        }
    });
    QVERIFY(triggered);
    QCOMPARE(marked_of(*view_), after);
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard_after);
}

// --- drag and drop

void TestTextView::drop_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<qsizetype>("offset");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("dropped"); // UTF-8
    QTest::addColumn<QString>("after");      // the same as before where the drag is refused

    const QString text = u"text/plain"_s;
    // The left half of the character at 6 means the place before it, so the text goes in front of
    // "world". Dropped text comes out selected, with the anchor before it and the caret after it.
    QTest::newRow("into a line") << u"hello world|"_s << qsizetype(6) << u"left"_s << text
                                 << "big "_ba << u"hello ^big |world"_s;
    QTest::newRow("japanese lines at a line's start")
        << u"abc\ndef|"_s << qsizetype(4) << u"left"_s << text << u"日本\n語"_s.toUtf8()
        << u"abc\n^日本\n語|def"_s;
    QTest::newRow("past a line's end") << u"|ab\ncd"_s << qsizetype(0) << u"far right"_s << text
                                       << u"😀"_s.toUtf8() << u"ab^😀|\ncd"_s;
    QTest::newRow("CR LF as LF") << u"ab|"_s << qsizetype(1) << u"left"_s << text << "x\r\ny"_ba
                                 << u"a^x\ny|b"_s;
    // The selected "abc" is neither replaced nor moved, as the data does not come from the view
    // itself; only the selection passes to the dropped letter.
    QTest::newRow("beside a selection, which stays")
        << u"^abc|def"_s << qsizetype(4) << u"left"_s << text << "X"_ba << u"abcd^X|ef"_s;
    QTest::newRow("no text: refused") << u"ab|c"_s << qsizetype(1) << u"left"_s << u"image/png"_s
                                      << QByteArray("\x89PNG", 4) << u"ab|c"_s;
}

// Sends the same sequence a real drag produces: enter, move, then drop, each to the viewport.
// Whether the data has text decides if the first two must be accepted, and a refused drag ends the
// test there, with text and history unchanged.
void TestTextView::drop() {
    QFETCH(QString, before);
    QFETCH(qsizetype, offset);
    QFETCH(QString, where);
    QFETCH(QString, format);
    QFETCH(QByteArray, dropped);
    QFETCH(QString, after);
    load(before);
    const qsizetype steps = view_->model().undo_count();
    const QPoint at = point_for(offset, where);
    QMimeData mime;
    mime.setData(format, dropped);
    const bool text = mime.hasText();
    QWidget* viewport = view_->viewport();
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    QCOMPARE(enter.isAccepted(), text);
    QDragMoveEvent move(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    QCOMPARE(move.isAccepted(), text);
    if (!text) {
        QCOMPARE(marked_of(*view_), after);
        QCOMPARE(view_->model().undo_count(), steps);
        return;
    }
    QDropEvent drop(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(marked_of(*view_), after);
    // The whole drop is one step, whatever its length and number of lines, so a single undo brings
    // the old text back.
    QCOMPARE(view_->model().undo_count(), steps + 1);
    view_->undo();
    QCOMPARE(view_->plain_text(), parse(before).text);
}

// --- drawing helpers

void TestTextView::partial_repaints_match_a_full_one_data() {
    QTest::addColumn<QStringList>("script");
    QTest::newRow("typing and erasing in a line")
        << QStringList{"type:abc", "BackSpace", "Del", "type:日本😀", "Left", "BackSpace"};
    QTest::newRow("lines made and joined")
        << QStringList{"Return", "type:x", "Return", "BackSpace", "Home", "BackSpace", "Up", "Del"};
    QTest::newRow("selections grow, shrink and go") << QStringList{
        "Shift+Down", "Shift+Down",     "Shift+Right", "Shift+Up", "Shift+Up", "Shift+Up",
        "Right",      "Ctrl+Shift+End", "Up",          "Ctrl+A",   "Left"};
    QTest::newRow("a selection typed over and undone")
        << QStringList{"Shift+Down", "Shift+Down", "type:x", "view:undo", "view:redo", "view:undo"};
    QTest::newRow("scrolling down and up, by lines and pages")
        << QStringList{"PgDown", "Down", "Down", "PgDown", "Up", "PgUp", "Ctrl+End", "Ctrl+Home"};
    QTest::newRow("the wheel, by a few lines") << QStringList{
        "wheel:down", "wheel:down", "wheel:up", "Shift+Down", "wheel:down", "wheel:up", "wheel:up"};
    QTest::newRow("scrolling sideways")
        << QStringList{"End", "Home", "Down", "End",        "Up",          "Ctrl+End",   "Home",
                       "Up",  "Up",   "End",  "wheel:left", "wheel:right", "wheel:right"};
    QTest::newRow("edits below and above the screen") << QStringList{
        "PgDown", "Return", "view:undo", "Ctrl+End", "type:z", "Ctrl+Home", "view:undo"};
}

void TestTextView::partial_repaints_match_a_full_one() {
    // After each step the screen holds what the view drew then (only what changed, and
    // moved pixels when scrolling); it must be what drawing everything afresh gives.
    QFETCH(QStringList, script);
    QString text = numbered_lines(120, 3);
    // Makes one line near the top much wider than the viewport, so that the steps which scroll
    // sideways have something to scroll.
    text.insert(text.indexOf(u"line 002"), QString(300, u'#'));
    load(u"|"_s + text);
    QScreen* screen = view_->screen();
    const auto shown = [&] {
        // Twice: a range widened while drawing redraws the scroll bar in the next pass.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // Reads the pixels of the window on the screen. Asking the widget to render itself would
        // draw everything afresh and hide an area that the view forgot to repaint.
        return screen->grabWindow(view_->winId()).toImage();
    };
    for (const QString& step : script) {
        run({step});
        const QImage partial = shown();
        // Marks the whole viewport as needing a repaint, so the second picture owes nothing to
        // earlier drawing. The two pictures must match to the pixel.
        view_->viewport()->update();
        const QImage full = shown();
        QVERIFY2(partial == full, qPrintable(u"after "_s + step));
    }
}

void TestTextView::horizontal_range_follows_the_widest_line_data() {
    QTest::addColumn<QString>("line"); // the widest line, all of one letter

    // Both wider than the letter the view estimates widths by.
    QTest::newRow("wide letters") << QString(400, u'w');
    QTest::newRow("kanji") << QString(300, u'日');
}

void TestTextView::horizontal_range_follows_the_widest_line() {
    // The widest line far below the screen, never laid out: the range comes from the
    // model's longest line, and shrinks when that line goes or gets shorter. Lines on
    // screen widen it to their drawn width.
    QFETCH(QString, line);
    const qsizetype length = line.size();
    // 500 short lines come first, so the long line is far below the screen while the caret is at
    // the top. A short line after it gives the later deletion something to join.
    QString text = numbered_lines(500, 3);
    const qsizetype long_start = text.size();
    text += line + u"\nend"_s;
    load(u"|"_s + text);
    QScrollBar* bar = view_->horizontalScrollBar();
    // repaint() draws before it returns, so the maximum read afterwards includes any widths that
    // drawing corrected.
    const auto range_once_drawn = [&] {
        view_->viewport()->repaint();
        return bar->maximum();
    };
    // Read before any drawing is asked for: the range that follows from the model's longest line
    // alone.
    const int estimated = bar->maximum();
    QVERIFY2(estimated > 0, qPrintable(QString::number(estimated)));

    // Typing and erasing in the line while it is scrolled sideways leave the view where
    // it is: the caret stays on screen, where it was drawn.
    view_->set_caret(long_start + length * 2 / 3);
    view_->viewport()->repaint();
    // Brings the caret to about x 100: if it stands at x 700, the bar is moved on by 600. That
    // leaves room on both sides, so that no scrolling is needed to keep the caret visible.
    bar->setValue(bar->value() + view_->caret_rect().x() - 100);
    view_->viewport()->repaint();
    const int scrolled = bar->value();
    const int caret_x = view_->caret_rect().x();
    QVERIFY2(scrolled > 0 && caret_x > 90 && caret_x < 110,
             qPrintable(u"scrolled to %1, the caret at x %2"_s.arg(scrolled).arg(caret_x)));
    // The bar must stay at exactly the same value after every key, while the caret may move by
    // less than 40 pixels, enough for the letter just typed or erased.
    for (const QString& keys : {u"A"_s, u"Backspace"_s, u"Backspace"_s, u"Del"_s}) {
        press(keys);
        view_->viewport()->repaint();
        QVERIFY2(bar->value() == scrolled && std::abs(view_->caret_rect().x() - caret_x) < 40,
                 qPrintable(u"after %1: scrolled to %2, the caret at x %3"_s.arg(keys)
                                .arg(bar->value())
                                .arg(view_->caret_rect().x())));
    }

    load(u"|"_s + text);
    // The selection runs to the line's end, so the caret end is on the screen and the line gets
    // drawn there. Its drawn width then counts, and that is why the range may be larger than the
    // estimate.
    view_->select(long_start + length / 4, long_start + length); // three quarters of it
    const int wide = range_once_drawn();
    QVERIFY2(wide >= estimated, qPrintable(u"%1 %2"_s.arg(wide).arg(estimated)));
    press(u"Del"_s);
    const int shorter = range_once_drawn();
    QVERIFY2(shorter > 0 && shorter < wide, qPrintable(u"%1 %2"_s.arg(shorter).arg(wide)));
    // What is left of the line is a quarter, 100 or 75 letters, and one more unit takes in its
    // break. The remaining "end" joins the place where the line was, and nothing is wider than the
    // viewport any more, so the range is 0.
    view_->select(long_start, long_start + length / 4 + 1);
    press(u"Del"_s);
    QCOMPARE(range_once_drawn(), 0);
    // The two undos must bring back the very same ranges in reverse order: first the quarter line,
    // then the whole one.
    view_->undo();
    QCOMPARE(range_once_drawn(), shorter);
    view_->undo();
    QCOMPARE(range_once_drawn(), wide);

    // Not while the slider is held: it shrinks when let go.
    bar->setSliderDown(true);
    // Both deletions are made again while the slider counts as held. The range would fall to 0
    // now, but under the user's hand it must keep its old value until the slider is released.
    view_->redo();
    view_->redo();
    QCOMPARE(range_once_drawn(), wide);
    bar->setSliderDown(false);
    QCOMPARE(range_once_drawn(), 0);
}

void TestTextView::typing_over_a_selection_in_a_long_line_leaves_the_view_data() {
    QTest::addColumn<int>("selected"); // units after the caret

    // The line is cut every 1024 kanji; the caret stands 20 before the fifth cut, in a
    // segment laid out with the two before it, after two never laid out.
    QTest::newRow("inside a segment") << 10;
    // The caret is at 5100 and the fifth cut at 5 * 1024 = 5120. Ten units more end at 5110,
    // before the cut; 200 end at 5300, past it; 700 end at 5800, close to the end of the 6000.
    QTest::newRow("across a cut") << 200;
    QTest::newRow("across a cut, to near the end") << 700;
}

void TestTextView::typing_over_a_selection_in_a_long_line_leaves_the_view() {
    // A line long enough to be cut into segments, scrolled sideways: what is typed over a
    // selection shows where the caret was, whichever segments the selection spans.
    QFETCH(int, selected);
    const QString head = u"short\n"_s;
    const QString line(6000, u'日');
    load(u"|"_s + head + line + u"\nshort"_s);
    const qsizetype caret = head.size() + 5100;
    view_->set_caret(caret);
    view_->viewport()->repaint();
    QScrollBar* bar = view_->horizontalScrollBar();
    bar->setValue(bar->value() + view_->caret_rect().x() - 100);
    view_->viewport()->repaint();
    const int scrolled = bar->value();
    const int caret_x = view_->caret_rect().x();
    QVERIFY2(caret_x > 90 && caret_x < 110, qPrintable(QString::number(caret_x)));
    // The anchor is at the far end and the caret where it was, so selecting gives no reason to
    // scroll and the place measured before stays the right one to compare with.
    view_->select(caret + selected, caret);
    type(view_.get(), u"a"_s);
    view_->viewport()->repaint();
    // Exactly one letter stands between two kanji: the selection is gone, and nothing before the
    // caret was touched.
    QCOMPARE(view_->plain_text().mid(caret - 1, 3), u"日a日"_s);
    QVERIFY2(bar->value() == scrolled && std::abs(view_->caret_rect().x() - caret_x) < 40,
             qPrintable(u"scrolled from %1 to %2, the caret at x %3"_s.arg(scrolled)
                            .arg(bar->value())
                            .arg(view_->caret_rect().x())));
}

void TestTextView::long_line_geometry_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("scrolled");   // measured with the view at the line's end
    QTest::addColumn<bool>("descending"); // measured from the last character back

    QTest::newRow("600 units") << 600 << false << false;
    QTest::newRow("20000 units") << 20000 << false << false;
    QTest::newRow("20000 units, at the end") << 20000 << true << false;
    QTest::newRow("20000 units, from the end back") << 20000 << false << true;
}

// Checks that character_rect() and offset_at() are each other's reverse along a line of mixed
// tabs, Latin and Japanese. The rows differ in how the line is reached, from the start, scrolled
// to the end or measured backwards, since what has been laid out before differs with it.
void TestTextView::long_line_geometry() {
    QFETCH(int, length);
    QFETCH(bool, scrolled);
    QFETCH(bool, descending);
    const QString unit = u"ab\t日本語 cd テキスト,"_s;
    // The unit has 15 characters: for a length of 600 it is repeated 41 times, which makes 615,
    // and the surplus is cut off. The last unit may therefore be incomplete.
    const QString line = unit.repeated(length / unit.size() + 1).left(length);
    const QString head = u"first line\n"_s;
    view_->replace_text(buffer_of(head + line + u"\nlast"_s));
    const qsizetype start = head.size();
    if (scrolled) {
        view_->set_caret(start);
        press(u"End"_s);
        QVERIFY(view_->horizontalScrollBar()->value() > 0);
    }
    QList<int> left(length);
    for (int step = 0; step < length; ++step) {
        const int i = descending ? length - 1 - step : step;
        const QRect cell = view_->character_rect(start + i);
        QVERIFY2(cell.width() > 0, qPrintable(u"column %1"_s.arg(i)));
        // The long line is the second one, so each of its cells lies one line height below the top
        // margin, however far to the right it is.
        QCOMPARE(cell.y(), margin + view_->line_height());
        QCOMPARE(view_->offset_at(middle(cell)), start + i);
        left[i] = cell.x();
    }
    // Every character must start to the right of the one before. This is left out for the row
    // measured backwards, where the cells further on are measured before the earlier ones.
    for (int i = 1; i < length && !descending; ++i)
        QVERIFY2(left[i] > left[i - 1], qPrintable(u"column %1"_s.arg(i)));
    // Drawn, the line keeps its measures.
    view_->viewport()->grab();
    // Only a sample, since painting may have changed the layout but asking for every character
    // again would be slow. 97 has no factor in common with the 15 of the pattern, so successive
    // samples fall on different characters of it.
    for (int i = 0; i < length; i += 97)
        QCOMPARE(view_->offset_at(middle(view_->character_rect(start + i))), start + i);
}

void TestTextView::caret_in_a_long_line_stays_on_screen_once_drawn_data() {
    QTest::addColumn<QString>("unit");

    QTest::newRow("latin") << u"lorem ipsum "_s;
    QTest::newRow("tabs and kanji") << u"長い行 long line\t"_s;
    QTest::newRow("kanji without spaces") << u"日本語のテキスト、"_s;
}

void TestTextView::caret_in_a_long_line_stays_on_screen_once_drawn() {
    // Segments not drawn yet are only estimated: wherever the caret lands, drawing the
    // screen around it must not push it off the screen.
    QFETCH(QString, unit);
    const QString line = unit.repeated(6000 / unit.size());
    QWidget* viewport = view_->viewport();
    for (qsizetype column = 700; column < line.size(); column += 61) {
        // Setting the text again makes each column start with nothing of the line laid out.
        // Drawing then shows only the line's beginning, and the caret jumps to a part that has not
        // been drawn.
        view_->replace_text(buffer_of(line));
        viewport->grab();
        view_->set_caret(column);
        // Two paintings, because the first may replace estimated widths with real ones. The caret
        // must be in view after that, and must still be there when nothing is left to correct.
        for (int paint = 0; paint < 2; ++paint) {
            viewport->grab();
            const QRect caret = view_->caret_rect();
            QVERIFY2(caret.left() >= 0 && caret.right() < viewport->width(),
                     qPrintable(u"column %1: the caret at x %2"_s.arg(column).arg(caret.left())));
            QCOMPARE(view_->offset_at(middle(caret)), column);
        }
    }
}

void TestTextView::end_of_a_five_megabyte_line_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("extends");

    QTest::newRow("end") << u"End"_s << false;
    QTest::newRow("ctrl+end") << u"Ctrl+End"_s << false;
    QTest::newRow("shift+end") << u"Shift+End"_s << true;
}

// The keys have to reach the end of a line with millions of characters, where most of the width
// before the caret can only be estimated. The caret, the scroll bar and the hit test must still
// agree there.
void TestTextView::end_of_a_five_megabyte_line() {
    QFETCH(QString, keys);
    QFETCH(bool, extends);
    // The unit has 17 characters and is repeated 312,500 times, which makes 5,312,500 in one line
    // without a break.
    const QString line = u"abc def\t日本語のテキスト "_s.repeated(5'000'000 / 16);
    view_->replace_text(buffer_of(line));
    press(keys);
    QCOMPARE(view_->caret(), line.size());
    QCOMPARE(view_->anchor(), extends ? 0 : line.size());
    QScrollBar* horizontal = view_->horizontalScrollBar();
    const QRect visible = view_->viewport()->rect();
    for (int round = 0; round < 2; ++round) {
        QVERIFY(horizontal->value() > 0);
        // The bar stands within one page of its maximum, so no more than a screenful could lie to
        // the right of what is shown.
        QVERIFY2(horizontal->maximum() - horizontal->value() < horizontal->pageStep(),
                 qPrintable(u"%1 of %2"_s.arg(horizontal->value()).arg(horizontal->maximum())));
        QVERIFY2(visible.contains(view_->caret_rect()), "the caret is off the screen");
        QCOMPARE(view_->offset_at(middle(view_->caret_rect())), line.size());
        // Drawing lays out the segments on the screen, which may correct their widths.
        view_->viewport()->grab();
    }
    // After Shift+End the whole line is selected and the typed letter would replace it. Right
    // first collapses the selection to its end.
    if (extends)
        press(u"Right"_s);
    type(view_.get(), u"x"_s);
    QCOMPARE(view_->caret(), line.size() + 1);
    QVERIFY(visible.contains(view_->caret_rect()));
    press(u"Home"_s);
    QCOMPARE(view_->caret(), 0);
    QCOMPARE(horizontal->value(), 0);
}

void TestTextView::line_wider_than_an_int_of_pixels() {
    // A 300 MB line is billions of pixels wide. The same with a large font and twelve
    // million characters: End must bring the caret on screen, and what is typed there show.
    QFont large = view_->font();
    large.setPixelSize(400);
    view_->setFont(large);
    const qsizetype size = 12'000'000;
    // Checks that the font really gives the width the test is about. Twelve million letters must
    // be wider than 1.1 times the largest int, which takes an average of at least 197 pixels a
    // letter.
    QVERIFY2(QFontMetricsF(large).horizontalAdvance(u'x') * qreal(size) > 1.1 * INT_MAX,
             "not wide enough to test");
    // The last character differs from all the others, so the end of the text can be told apart
    // when the typed letter is checked after it.
    const QString line = QString(size - 1, u'W') + u'>';
    view_->replace_text(buffer_of(line));
    view_->viewport()->grab();
    QScrollBar* horizontal = view_->horizontalScrollBar();
    press(u"End"_s);
    QCOMPARE(view_->caret(), size);
    const QRect visible = view_->viewport()->rect();
    for (int round = 0; round < 2; ++round) {
        // The centre is checked and not the whole rectangle, which with letters 400 pixels high
        // need not fit into the viewport.
        QVERIFY2(visible.contains(view_->caret_rect().center()), "the caret is off the screen");
        QVERIFY2(horizontal->maximum() - horizontal->value() < horizontal->pageStep(),
                 qPrintable(u"%1 of %2"_s.arg(horizontal->value()).arg(horizontal->maximum())));
        view_->viewport()->grab();
    }
    // Columns and points agree both ways at the end of the line.
    for (qsizetype offset = size - 2; offset <= size; ++offset) {
        const QRect cell = view_->character_rect(offset);
        QVERIFY2(visible.contains(cell.center()), qPrintable(QString::number(offset)));
        QCOMPARE(view_->offset_at(QPoint(cell.left() + 2, cell.center().y())), offset);
    }
    type(view_.get(), u"y"_s);
    QCOMPARE(view_->plain_text().right(2), u">y"_s);
    // The text is now one unit longer, so the offset that was its end is the cell of the typed
    // letter.
    QVERIFY(visible.contains(view_->character_rect(size).center()));
    QVERIFY(visible.contains(view_->caret_rect().center()));
    // The bar moves the view in coarser steps, all the way to either end.
    horizontal->setValue(0);
    // x 6 is two pixels inside the first letter, as the text begins after a margin of 4. With the
    // bar at 0 this must be offset 0 exactly, though a step of the bar may stand for many pixels
    // here.
    QCOMPARE(view_->offset_at(QPoint(6, view_->caret_rect().center().y())), 0);
    horizontal->setValue(horizontal->maximum());
    QVERIFY(visible.contains(view_->character_rect(size).center()));
    press(u"Home"_s);
    QCOMPARE(horizontal->value(), 0);
    QVERIFY(visible.contains(view_->caret_rect().center()));
}

void TestTextView::control_characters_are_one_stop_each_data() {
    QTest::addColumn<QString>("text");

    // Puts the character between two letters, and then twice in a row at the end of the text: five
    // units in all. That covers a neighbour on both sides, a neighbour of its own kind and the
    // last place of the line.
    const auto around = [](char16_t unit) {
        const QChar c(unit);
        return u"a"_s + c + u"b"_s + c + c;
    };
    QTest::newRow("NUL") << around(0x0000);
    QTest::newRow("U+0001") << around(0x0001);
    QTest::newRow("ESC") << around(0x001B);
    QTest::newRow("DEL") << around(0x007F);
    QTest::newRow("U+0085") << around(0x0085);
    QTest::newRow("U+2028") << around(0x2028);
    QTest::newRow("U+2029") << around(0x2029);
    QTest::newRow("CR before the line break") << u"a\r\nb\r"_s;
    QString all = u"x"_s;
    for (const char16_t unit :
         {u'\x0000', u'\x0001', u'\x001B', u'\x007F', u'\x0085', u'\x2028', u'\x2029'})
        all += QChar(unit) + u"日"_s;
    QTest::newRow("all of them among kanji") << all;
}

// Each of these units must act like an ordinary character: one stop for the arrow keys, a cell
// with a width of its own, and one press of Backspace to remove it. The text itself must come back
// unchanged, with nothing replaced by a visible sign.
void TestTextView::control_characters_are_one_stop_each() {
    QFETCH(QString, text);
    view_->replace_text(buffer_of(text));
    view_->viewport()->grab();
    QCOMPARE(view_->plain_text(), text);
    for (qsizetype i = 0; i < text.size(); ++i) {
        QCOMPARE(view_->caret(), i);
        press(u"Right"_s);
    }
    QCOMPARE(view_->caret(), text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A line break has no cell to be hit, so it is skipped. The comparison with the cell
        // before is skipped at the start of a line too, since x begins again there.
        if (text.at(i) == u'\n')
            continue;
        const QRect cell = view_->character_rect(i);
        QVERIFY2(cell.width() > 0, qPrintable(u"unit %1"_s.arg(i)));
        QCOMPARE(view_->offset_at(middle(cell)), i);
        if (i > 0 && text.at(i - 1) != u'\n')
            QVERIFY(cell.x() > view_->character_rect(i - 1).x());
    }
    // Draws the text once more with everything selected, as selected text may take another way
    // through the painting, and checks that the text is still the same.
    view_->select_all();
    view_->viewport()->grab();
    QCOMPARE(view_->plain_text(), text);
    view_->set_caret(text.size());
    // Each press must remove one single unit. This matters for CR followed by LF, which Unicode's
    // rules make one grapheme cluster: here they take two presses.
    for (qsizetype i = text.size(); i > 0; --i) {
        press(u"Backspace"_s);
        QCOMPARE(view_->plain_text(), text.left(i - 1));
    }
}

// Each named line as a row in the default font and in the window's: the glyphs each takes
// from other fonts differ.
static void add_rows_in_both_fonts(const QList<std::pair<QString, QString>>& lines) {
    // Both rows carry the same line; only the font and the tag differ, so a failure names the font
    // it happened with.
    for (const auto& [name, line] : lines) {
        QTest::newRow(qPrintable(name)) << line << QFont();
        QTest::newRow(qPrintable(name + u", window's font"_s)) << line << quorlin::editor_font();
    }
}

void TestTextView::no_point_or_arrow_key_splits_a_character_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QFont>("font");
    // The lines mix directions and characters of two units. The thumb with its skin tone is four
    // units and one cluster, and the last line has letters that are both right to left and outside
    // the first plane.
    const QList<std::pair<QString, QString>> lines{
        {u"emoji in Hebrew"_s, u"\u05E9\u05DC\u05D5\U0001F600\u05DDZ9 \u05E9"_s},
        {u"emoji in Arabic"_s, u"\u0627\u0628\U0001F44D\U0001F3FD\u062A cd"_s},
        {u"emoji in Latin"_s, u"ab\U0001F600c\U0001F44D\U0001F3FDd"_s},
        {u"astral letters, right to left"_s, u"\U00010900\U00010901 \u05D0\U00010902"_s},
    };
    add_rows_in_both_fonts(lines);
}

void TestTextView::no_point_or_arrow_key_splits_a_character() {
    // Clicks, drags and drops land at the offset of a point: never between the two
    // halves of a surrogate pair, wherever the point is in the line.
    QFETCH(QString, line);
    QFETCH(QFont, font);
    view_->setFont(font);
    // The same line twice, once followed by a break and once as the last line of the text, since a
    // point past the end may be handled differently in the two.
    load(u"|"_s + line + u"\n"_s + line);
    view_->viewport()->grab();
    const QRect start = view_->character_rect(0);
    const QRect end = view_->character_rect(line.size());
    // Goes over every pixel column, from left of the text's margin to a little past the cell at
    // the line's end.
    for (int x = 0; x <= end.right() + 4; ++x) {
        for (const int row : {0, 1}) {
            const qsizetype at =
                view_->offset_at(QPoint(x, start.center().y() + row * view_->line_height()));
            // The second line starts after the first and its break, size + 1 units further on, so
            // this makes both rows comparable. A point must stay in its own line: a column below 0
            // or above the size means that it was taken for the other one.
            const qsizetype column = at - row * (line.size() + 1);
            QVERIFY2(column >= 0 && column <= line.size() && !inside_pair(line, column),
                     qPrintable(u"x %1: column %2"_s.arg(x).arg(column)));
        }
    }
    // Left and Right go the way they point, also inside right-to-left runs: from every
    // caret stop, with and without Shift.
    for (qsizetype from = 0; from <= line.size(); ++from) {
        if (inside_pair(line, from))
            continue;
        for (const QString& keys : {u"Left"_s, u"Right"_s, u"Shift+Left"_s, u"Shift+Right"_s}) {
            // Each press starts from the same place again and without a selection, so one wrong
            // move does not carry over into the next.
            view_->set_caret(from);
            press(keys);
            QVERIFY2(!inside_pair(line, view_->caret()),
                     qPrintable(u"%1 from %2: %3"_s.arg(keys).arg(from).arg(view_->caret())));
        }
    }
}

void TestTextView::left_and_right_pass_every_stop_once_then_leave_the_line_data() {
    // Called as a plain function, it adds its columns and rows to the table being built for this
    // test, so those lines are checked here too.
    no_point_or_arrow_key_splits_a_character_data();
    const QList<std::pair<QString, QString>> lines{
        {u"Hebrew ending a Latin line"_s, u"abc \u05D0\u05D1\u05D2"_s},
        {u"Arabic then digits"_s, u"\u0645\u0631\u062D\u0628\u0627 123"_s},
        {u"Latin ending a Hebrew line"_s, u"\u05D0\u05D1\u05D2 abc"_s},
        {u"Hebrew inside Latin"_s, u"ab \u05D0\u05D1 cd"_s},
        {u"Latin inside Hebrew"_s, u"\u05D0\u05D1 cd \u05D2\u05D3"_s},
        {u"Hebrew alone"_s, u"\u05E9\u05DC\u05D5\u05DD"_s},
    };
    add_rows_in_both_fonts(lines);
    // Cut into segments, one of them starting right to left.
    QTest::newRow("Hebrew at a cut of a long line")
        << QString(1020, u'x') + u" \u05D0\u05D1\u05D2\u05D3\u05D4 "_s + QString(1100, u'y')
        << QFont();
}

void TestTextView::left_and_right_pass_every_stop_once_then_leave_the_line() {
    // Right from the line's left edge on the screen stops once at every place the caret
    // may stand in the line, then goes on to the neighbouring line; Left from the right
    // edge the same stops the other way round. Onwards in the line's reading direction
    // is the next line's start, back the previous line's end. With Shift, the same stops,
    // the selection growing from where it began.
    QFETCH(QString, line);
    QFETCH(QFont, font);
    view_->setFont(font);
    const QString top = u"top\n"_s;
    load(u"|"_s + top + line + u"\nbottom"_s);
    view_->viewport()->grab();
    const qsizetype start = top.size();
    const qsizetype end = start + line.size();
    // All the places where the caret may stand in the line: the grapheme boundaries with both ends
    // included, as offsets in the whole text. The finder returns -1 after the last boundary, which
    // ends the loop. For "ab" in the second line these are 4, 5 and 6.
    QList<qsizetype> stops;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line);
    for (qsizetype at = 0; at >= 0; at = graphemes.toNextBoundary())
        stops.append(start + at);
    // The direction of the line as a whole decides which key leads onwards. In a line that reads
    // from right to left, Left goes towards its end and from there to the next line.
    const bool right_to_left = line.isRightToLeft();
    const QString onwards = right_to_left ? u"Left"_s : u"Right"_s;
    const QString back = right_to_left ? u"Right"_s : u"Left"_s;
    // Offsets, a run of consecutive ones as "first..last".
    const auto show = [](const QList<qsizetype>& offsets) {
        // For messages only. A run of three or more offsets going up or down by one is shortened,
        // so 4 5 6 7 becomes "4..7", while two neighbours such as 4 5 are written out singly.
        QStringList shown;
        for (qsizetype i = 0; i < offsets.size();) {
            qsizetype j = i + 1;
            const qsizetype step = j < offsets.size() ? offsets[j] - offsets[i] : 0;
            while (std::abs(step) == 1 && j < offsets.size() && offsets[j] - offsets[j - 1] == step)
                ++j;
            shown.append(j - i > 2 ? u"%1..%2"_s.arg(offsets[i]).arg(offsets[j - 1])
                                   : QString::number(offsets[i]));
            i = j - i > 2 ? j : i + 1;
        }
        return shown.join(u' ');
    };
    // The offsets the caret stops at in the line, and where it went from there.
    const auto walk = [&](qsizetype from, const QString& keys) {
        // Presses the key until the caret leaves the line. The list begins with the starting place
        // and, when all is well, ends with the first offset outside the line.
        view_->set_caret(from);
        QList<qsizetype> visited{from};
        // At most one press more than there are stops. A caret that went round in circles inside
        // the line would otherwise keep the test running for ever; this way the list comes out too
        // long and the comparison fails.
        for (qsizetype press_count = 0; press_count <= stops.size(); ++press_count) {
            press(keys);
            // The anchor must stay where the walk began. If it does not, a list starting with -1
            // is returned, which can match no expected one, with the wrong anchor in it for the
            // message.
            if (keys.startsWith(u"Shift+") && view_->anchor() != from)
                return QList<qsizetype>{-1, view_->anchor()};
            visited.append(view_->caret());
            if (view_->caret() < start || view_->caret() > end)
                break;
        }
        return visited;
    };
    const QList<qsizetype> forth = walk(start, onwards);
    // The last entry lies outside the line and is taken off. The others are sorted before
    // comparing, because in a line of mixed direction the caret passes the offsets in the order of
    // the screen, not of the text. Equal lists then mean every stop once, none missed and none
    // twice.
    QList<qsizetype> sorted = forth.first(forth.size() - 1);
    std::sort(sorted.begin(), sorted.end());
    QVERIFY2(sorted == stops && forth.last() == end + 1,
             qPrintable(onwards + u": "_s + show(forth)));
    // Starts from the last stop inside the line, the one before the final entry. Going back must
    // give the same stops in reverse and then the end of the line above, one unit before this
    // line's start.
    const QList<qsizetype> there_and_back = walk(forth.at(forth.size() - 2), back);
    QList<qsizetype> expected = forth.first(forth.size() - 1);
    std::reverse(expected.begin(), expected.end());
    expected.append(start - 1);
    QVERIFY2(there_and_back == expected, qPrintable(back + u": "_s + show(there_and_back)));
    QCOMPARE(walk(start, u"Shift+"_s + onwards), forth);
    QCOMPARE(walk(forth.at(forth.size() - 2), u"Shift+"_s + back), there_and_back);
}

void TestTextView::right_to_left_runs_are_drawn_in_visual_order_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("rtl_from"); // a right-to-left run of three letters
    QTest::newRow("Hebrew in a short line") << u"abc \u05D0\u05D1\u05D2 def"_s << qsizetype(4);
    QTest::newRow("Arabic in a short line") << u"ab \u0627\u0628\u062A cd"_s << qsizetype(3);
    // Past the first segment of a line long enough to be cut.
    QTest::newRow("Hebrew deep in a long line")
        << QString(5000, u'x') + u" \u05D0\u05D1\u05D2 y"_s << qsizetype(5001);
}

void TestTextView::right_to_left_runs_are_drawn_in_visual_order() {
    QFETCH(QString, text);
    QFETCH(qsizetype, rtl_from);
    view_->replace_text(buffer_of(text));
    // The caret is put into the middle of the run, which scrolls the row with the deep run to it,
    // so the letters compared below have been laid out by drawing.
    view_->set_caret(rtl_from + 1);
    view_->viewport()->grab();
    // In logical order the run's letters come first to last; on screen they run from
    // right to left, between the left-to-right text around them.
    const QRect first = view_->character_rect(rtl_from);
    const QRect second = view_->character_rect(rtl_from + 1);
    const QRect third = view_->character_rect(rtl_from + 2);
    QVERIFY2(first.x() > second.x() && second.x() > third.x(),
             qPrintable(u"%1 %2 %3"_s.arg(first.x()).arg(second.x()).arg(third.x())));
    // The neighbours around the run: the space just before it is left of the run's last letter,
    // and the letter after the following space, four units on from the run's start, is right of
    // its first.
    QVERIFY(third.x() > view_->character_rect(rtl_from - 1).x());
    QVERIFY(first.x() < view_->character_rect(rtl_from + 4).x());
    QCOMPARE(view_->plain_text(), text);
}

// --- a long random session

QString TestTextView::inconsistency(const QString& expected) {
    TextView& view = *view_;
    // As the user sees it: drawn first, which lays out the segments on the screen.
    view.viewport()->grab();
    const QString text = view.plain_text();
    if (text != expected) {
        // Looks for the first unit that differs, since two long texts printed in full would not
        // show where they part.
        qsizetype at = 0;
        while (at < text.size() && at < expected.size() && text.at(at) == expected.at(at))
            ++at;
        return u"the text differs from unit %1: %2 units, %3 expected"_s.arg(at)
            .arg(text.size())
            .arg(expected.size());
    }
    for (const qsizetype at : {view.caret(), view.anchor()}) {
        if (at < 0 || at > text.size())
            return u"offset %1 is outside the text"_s.arg(at);
        if (inside_pair(text, at))
            return u"offset %1 splits a surrogate pair"_s.arg(at);
    }
    const qsizetype line = view.model().text().position_of(view.caret()).line;
    const qsizetype first = view.first_visible_line();
    const int rows = visible_rows();
    // Only whole rows count, so a caret in a row cut off by the lower edge is reported as off the
    // screen.
    if (line < first || line >= first + rows)
        return u"the caret's line %1 is off the screen (%2 to %3)"_s.arg(line).arg(first).arg(
            first + rows - 1);
    const QRect caret = view.caret_rect();
    if (caret.left() < 0 || caret.left() >= view.viewport()->width())
        return u"the caret is off the screen at x %1"_s.arg(caret.left());
    const int top = int(line - first) * view.line_height() + margin;
    const QRect cell = view.character_rect(view.caret());
    if (cell.y() != top || caret.y() != top)
        return u"line %1 is drawn at y %2, not %3"_s.arg(line).arg(cell.y()).arg(top);
    // A click in the middle of the caret should lead back to the caret's own offset.
    const qsizetype hit = view.offset_at(middle(caret));
    // Whole pixels cannot tell apart offsets drawn a pixel apart (a tab just short of its
    // stop is that narrow): such a neighbour counts as a hit.
    if (hit != view.caret() && std::abs(view.character_rect(hit).left() - caret.left()) > 1)
        return u"the caret at %1 is hit as %2"_s.arg(view.caret()).arg(hit);
    return {};
}

// Draws 2000 actions at random, does each one on the view and works out its effect on a plain
// string and a plain list of steps. After every action the text, the number of steps, the caret
// and the geometry are compared, so the first step that goes wrong is the one reported.
void TestTextView::random_session_keeps_view_and_text_in_step() {
    const QStringList typed = {u"a"_s,  u"Z"_s,  u" "_s, u"\t"_s, u"日"_s,
                               u"本"_s, u"ア"_s, u"😀"_s, u"𝐀"_s,  u"."_s};
    // The last entry is 14 units repeated 160 times, 2240 in all, longer than the 1024 after which
    // a line is cut into segments. It is chosen apart from the others, less often.
    const QStringList pasted = {u"abc"_s,
                                u"日本語\nテキスト"_s,
                                u"\n"_s,
                                u"x\ty"_s,
                                u"😀😁 z"_s,
                                QChar(0) + u"ctl"_s + QChar(0x2028),
                                u"one\ntwo\nthree\n"_s,
                                u"長い行 long line\t"_s.repeated(160)};
    const QStringList moves = {u"Left"_s,      u"Right"_s,    u"Up"_s,        u"Down"_s,
                               u"Home"_s,      u"End"_s,      u"Ctrl+Left"_s, u"Ctrl+Right"_s,
                               u"Ctrl+Home"_s, u"Ctrl+End"_s, u"PgUp"_s,      u"PgDown"_s};
    const QString initial = u"最初の行 first line\n\tsecond 二行目\n😀 third\n"_s;
    view_->replace_text(buffer_of(initial));
    view_->end_step();
    // Loading may itself have put something into the history, so the session's steps are counted
    // from here.
    const qsizetype base = view_->model().undo_count();
    // A fixed seed, so that the same choices come up in each run and a failure at some step can be
    // met again.
    QRandomGenerator random(20'250'611);
    QWidget* viewport = view_->viewport();
    const auto random_point = [&] {
        return QPoint(random.bounded(viewport->width()), random.bounded(viewport->height()));
    };
    // The text as it ought to be. It is changed only by the rules written out below and never
    // copied from the view, or it would follow the view's mistakes.
    QString expected = initial;

    // The edit history, kept apart from the view's by its rules: every change is a step of
    // its own, except that a run of typing is one step (characters typed where the last
    // typed ones ended, without a line break) and so is a run of Backspace or Delete
    // (each removal ending or beginning where the last one began). A caret move, any
    // other edit, an undo or a redo ends the run.
    struct Step {
        QString before;
        qsizetype caret_before = 0; // where undo puts the caret
        QString after;
        qsizetype caret_after = 0; // where redo puts it
    };
    QList<Step> history; // what undo() takes back, the latest last
    QList<Step> future;  // what redo() brings back, the next last
    enum class Run { None, Typing, Erasing } run = Run::None;
    // Typing: where the last typed text ended; erasing: where the last removal began.
    qsizetype run_at = 0;
    // Set by the view's signal and cleared before each action, it tells whether the caret really
    // moved. A click on the place where the caret already stands moves nothing and so does not end
    // a run of typing.
    bool caret_moved = false;
    connect(view_.get(), &TextView::caret_moved, this, [&] { caret_moved = true; });

    for (int step = 0; step < 2000; ++step) {
        const QString before = view_->plain_text();
        const qsizetype from = view_->selection_start();
        const qsizetype to = view_->selection_end();
        // Not constant, because the branch that deletes everything moves the caret before it
        // removes the text.
        qsizetype caret_before = view_->caret();
        caret_moved = false;
        // The ranges below give each action its share: 20 in 100 for typing, 20 for caret moves, 7
        // for pasting, and so on. An undo drawn while the history is empty falls through to the
        // branch for redo.
        const int roll = int(random.bounded(100));
        QString action;
        // What the action did to the history, decided from the action alone.
        enum class Effect { Nothing, NewStep, Joined, Undo, Redo } effect = Effect::Nothing;
        // The caret after an edit; < 0 where the edit does not say.
        qsizetype caret = -1;
        // A removal by Backspace or Delete of [start, end), with no selection: it joins a
        // run of them when it ends or begins where the last one began.
        const auto erase = [&](qsizetype start, qsizetype end) {
            if (start == end)
                return; // nothing to remove: nothing happens, the run goes on
            // Backspace ends its removal where the last one began, Delete begins there. After
            // removing 5 to 6, a Backspace taking 4 to 5 joins, and so does a Delete taking 5 to 6
            // again.
            const bool joins = run == Run::Erasing && (end == run_at || start == run_at);
            effect = joins ? Effect::Joined : Effect::NewStep;
            run = Run::Erasing;
            run_at = start;
        };
        // Keeps the text from growing without limit, as it would with the long pastes. The
        // deletion is a step like any other and can be undone, which makes undo and redo pass
        // through large changes as well.
        if (expected.size() > 30'000) {
            action = u"select all, delete"_s;
            press(u"Ctrl+A"_s);
            press(u"Del"_s);
            // Select All put the caret at the end, where the removal found it.
            caret_before = expected.size();
            expected.clear();
            caret = 0;
            effect = Effect::NewStep;
            run = Run::None;
        } else if (roll < 20) {
            const QString text = typed.at(random.bounded(typed.size()));
            action = u"type "_s + text;
            type(view_.get(), text);
            expected.replace(from, to - from, text);
            caret = from + text.size();
            // Typed over a selection, the text is a step of its own that nothing joins.
            const bool joins = from == to && run == Run::Typing && run_at == from;
            // After typing one letter at 5 the run stands at 6; another letter typed at 6 joins
            // that step. If the caret has been elsewhere in between, the run was ended and a new
            // step begins, even at the same offset.
            effect = joins ? Effect::Joined : Effect::NewStep;
            run = from == to ? Run::Typing : Run::None;
            run_at = caret;
        } else if (roll < 24) {
            action = u"Return"_s;
            press(action);
            expected.replace(from, to - from, u"\n"_s);
            caret = from + 1;
            // A line break starts a step; being typed, it is joined by what is typed after
            // it.
            effect = Effect::NewStep;
            run = from == to ? Run::Typing : Run::None;
            run_at = caret;
        } else if (roll < 29) {
            action = u"Backspace"_s;
            press(action);
            // The expected range comes from the grapheme helpers applied to the separate copy of
            // the text. At the very start it is empty, and erase() then leaves history and run as
            // they are.
            const qsizetype start = from != to ? from : grapheme_before(expected, from);
            expected.remove(start, to - start);
            caret = start;
            if (from != to) {
                effect = Effect::NewStep;
                run = Run::None;
            } else {
                erase(start, from);
            }
        } else if (roll < 33) {
            action = u"Del"_s;
            press(action);
            const qsizetype end = from != to ? to : grapheme_after(expected, to);
            expected.remove(from, end - from);
            caret = from;
            if (from != to) {
                effect = Effect::NewStep;
                run = Run::None;
            } else {
                erase(from, end);
            }
        } else if (roll < 53) {
            // One move in three is made with Shift, so that selections of all kinds are there for
            // the edits that follow.
            action = (random.bounded(3) == 0 ? u"Shift+"_s : QString()) +
                     moves.at(random.bounded(moves.size()));
            press(action);
        } else if (roll < 61) {
            const bool shift = random.bounded(4) == 0;
            const QPoint point = random_point();
            action = u"click at %1,%2%3"_s.arg(point.x()).arg(point.y()).arg(
                shift ? u" with shift"_s : QString());
            mouse_gesture(shift ? u"shift+click"_s : u"click"_s, point);
        } else if (roll < 65) {
            const QPoint start = random_point();
            const QPoint end = random_point();
            action = u"drag from %1,%2 to %3,%4"_s.arg(start.x()).arg(start.y()).arg(end.x()).arg(
                end.y());
            // A first click ends any selection, so the press cannot start a drag and drop.
            mouse_gesture(u"click"_s, start);
            mouse_gesture(u"drag"_s, start, end);
        } else if (roll < 68) {
            const QPoint point = random_point();
            action = u"double-click at %1,%2"_s.arg(point.x()).arg(point.y());
            mouse_gesture(u"double-click"_s, point);
        } else if (roll < 71) {
            // A selection between two characters' boundaries.
            qsizetype anchor = random.bounded(expected.size() + 1);
            // The bound is one more than the size, because the end of the text is a valid offset.
            // An offset that falls inside a pair is moved back to its start in the next lines.
            qsizetype end = random.bounded(expected.size() + 1);
            anchor -= inside_pair(expected, anchor) ? 1 : 0;
            end -= inside_pair(expected, end) ? 1 : 0;
            action = u"select %1 to %2"_s.arg(anchor).arg(end);
            view_->select(anchor, end);
        } else if (roll < 78) {
            // One paste in ten is the long text. The other choice leaves the last entry out, so
            // the long one is not drawn more often than that.
            const QString text = random.bounded(10) == 0
                                     ? pasted.last()
                                     : pasted.at(random.bounded(pasted.size() - 1));
            action = u"paste %1 units"_s.arg(text.size());
            QGuiApplication::clipboard()->setText(text);
            press(u"Ctrl+V"_s);
            expected.replace(from, to - from, text);
            caret = from + text.size();
            effect = Effect::NewStep;
            run = Run::None;
        } else if (roll < 81) {
            action = u"cut"_s;
            // A text known beforehand shows whether the cut touched the clipboard: without a
            // selection it must still be there afterwards.
            QGuiApplication::clipboard()->setText(u"before the cut"_s);
            press(u"Ctrl+X"_s);
            QCOMPARE(QGuiApplication::clipboard()->text(),
                     from != to ? before.mid(from, to - from) : u"before the cut"_s);
            expected.remove(from, to - from);
            if (from != to) {
                caret = from;
                effect = Effect::NewStep;
                run = Run::None;
            }
        } else if (roll < 83) {
            action = u"Ctrl+C"_s;
            press(action);
        } else if (roll < 90 && !history.isEmpty()) {
            // Never past the session's start, which would take back the loading too.
            action = u"undo"_s;
            view_->undo();
            effect = Effect::Undo;
        } else if (roll < 96) {
            action = u"redo"_s;
            view_->redo();
            // With nothing to redo, nothing happens.
            if (!future.isEmpty())
                effect = Effect::Redo;
        } else {
            action = u"Ctrl+A"_s;
            press(action);
        }

        // Brings the separate history up to date in one place, after the action has been decided
        // on. For undo and redo this is also where the expected text and caret come from.
        switch (effect) {
        case Effect::Nothing:
            // Moves, clicks, selections, copies: only a caret that moved ends a run.
            if (caret_moved)
                run = Run::None;
            break;
        case Effect::NewStep:
            // A new edit makes the steps waiting for redo invalid, so they are dropped, as they
            // are when an edit joins a step.
            history.append({before, caret_before, expected, caret});
            future.clear();
            break;
        case Effect::Joined:
            // Only the end of the step changes; its beginning stays that of the first edit in the
            // run, and an undo goes back to there. There is always a last step here, because a run
            // begins with a new step and ends with any undo.
            history.last().after = expected;
            history.last().caret_after = caret;
            future.clear();
            break;
        case Effect::Undo:
            // The step moves from one list to the other and is kept whole, so that redo can use
            // its other half.
            future.append(history.takeLast());
            expected = future.last().before;
            caret = future.last().caret_before;
            run = Run::None;
            break;
        case Effect::Redo:
            history.append(future.takeLast());
            expected = history.last().after;
            caret = history.last().caret_after;
            run = Run::None;
            break;
        }
        const QString where = u"step %1 (%2)"_s.arg(step).arg(action);
        const qsizetype now = view_->model().undo_count();
        // The number of steps is compared after every action, which shows an edit that was wrongly
        // joined or split long before an undo would reach it.
        QVERIFY2(
            now - base == history.size(),
            qPrintable(where + u": %1 steps, %2 expected"_s.arg(now - base).arg(history.size())));
        QVERIFY2(view_->model().can_redo() == !future.isEmpty(), qPrintable(where));
        // After an edit, an undo or a redo nothing is selected, so anchor and caret must both
        // stand at the expected place. The other actions leave the value at -1, and their caret is
        // checked for being valid and visible only.
        if (caret >= 0) {
            QVERIFY2(view_->caret() == caret && view_->anchor() == caret,
                     qPrintable(where + u": caret %1, anchor %2, %3 expected"_s.arg(view_->caret())
                                            .arg(view_->anchor())
                                            .arg(caret)));
        }
        const QString error = inconsistency(expected);
        QVERIFY2(error.isEmpty(), qPrintable(where + u": "_s + error));
    }

    // Everything taken back, one step at a time, then forward again.
    const QString last = view_->plain_text();
    const qsizetype taken_back = history.size();
    // Goes back through the whole session. Each step must give the text and caret recorded when it
    // was made, and the view must be in order at each of these states, also far back.
    while (!history.isEmpty()) {
        future.append(history.takeLast());
        view_->undo();
        QCOMPARE(view_->plain_text(), future.last().before);
        QCOMPARE(view_->caret(), future.last().caret_before);
        QVERIFY(inconsistency(view_->plain_text()).isEmpty());
    }
    QCOMPARE(view_->plain_text(), initial);
    QCOMPARE(view_->model().undo_count(), base);
    // Repeats only as many steps as were just taken back. If the session ended after an undo,
    // steps from that time lie deeper in the list; they are not reached, and the text ends where
    // the session left it.
    for (qsizetype step = 0; step < taken_back; ++step) {
        view_->redo();
        QCOMPARE(view_->plain_text(), future.last().after);
        QCOMPARE(view_->caret(), future.takeLast().caret_after);
    }
    QCOMPARE(view_->plain_text(), last);
}

QTEST_MAIN(TestTextView)
#include "tst_text_view.moc"
