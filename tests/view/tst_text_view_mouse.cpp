// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The text view driven with the mouse: clicks, drags and double and triple clicks that
// select, dragging past the view's edge, the wheel (and typing that brings the caret back
// into view after it), the middle click, the context menu and drag and drop.
//
// Texts in the tables are marked: '|' is the caret, '^' the anchor when there is a
// selection.

#include "text_view_fixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <cstdlib>

using namespace Qt::StringLiterals;

// Each test has the same shape: put marked text into the fixture's view_, send it events as the
// mouse or the system would, then compare the view's text, caret and anchor with a marked string.
// Qt Test pairs the slots by name: it runs a slot ending in _data first to fill a table, then
// calls the slot without that ending once for each row. A table's columns therefore have to agree
// in name and type with the QFETCH lines of its test.
class TestTextViewMouse : public TextViewFixture {
    Q_OBJECT

private slots:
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
};

// --- mouse

void TestTextViewMouse::mouse_selects_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("gesture");  // see mouse_gesture()
    QTest::addColumn<qsizetype>("offset"); // the character the gesture starts on
    QTest::addColumn<QString>("where");    // on it: left, right (half), far right, below
    QTest::addColumn<qsizetype>("to");     // where a drag ends (a left half); < 0: no drag
    QTest::addColumn<QString>("after");

    // Taking the offsets as qsizetype parameters turns plain literals into the type the columns
    // were declared with. The gesture goes into the row's name as well, so two gestures can use
    // the same wording without their rows being confused.
    const auto row = [](const QString& gesture, const char* name, const QString& before,
                        qsizetype offset, const QString& where, qsizetype to,
                        const QString& after) {
        QTest::addRow("%s: %s", qPrintable(gesture), name)
            << before << gesture << offset << where << to << after;
    };
    const QString click = u"click"_s;
    const QString left = u"left"_s;
    // A click puts the caret at the nearer edge of the character. Offset 4 is the "o" of "hello":
    // its left half gives caret 4, its right half caret 5.
    row(click, "left half of a letter", u"|hello world"_s, 4, left, -1, u"hell|o world"_s);
    row(click, "right half of a letter", u"|hello world"_s, 4, u"right"_s, -1, u"hello| world"_s);
    row(click, "left half of a kanji", u"|日本語テキスト"_s, 2, left, -1, u"日本|語テキスト"_s);
    row(click, "right half of a kanji", u"|日本語テキスト"_s, 2, u"right"_s, -1,
        u"日本語|テキスト"_s);
    row(click, "second line", u"|ab\ncdef"_s, 5, left, -1, u"ab\ncd|ef"_s);
    row(click, "after a tab", u"|a\tb"_s, 2, left, -1, u"a\t|b"_s);
    // Offsets count UTF-16 units. The emoji fills units 1 and 2, so the caret after it is at 3,
    // and a caret at 2 would split the pair.
    row(click, "right half of a surrogate pair", u"|a😀b"_s, 1, u"right"_s, -1, u"a😀|b"_s);
    row(click, "past the line's end", u"|ab\ncd"_s, 0, u"far right"_s, -1, u"ab|\ncd"_s);
    // The click keeps the horizontal position of offset 4, the "d", but lies under the text. The
    // last line takes it, and the caret lands at that column, not at the end of the text.
    row(click, "below the last line", u"|ab\ncdef"_s, 4, u"below"_s, -1, u"ab\nc|def"_s);
    row(click, "a click ends the selection", u"^hello| world"_s, 8, left, -1, u"hello wo|rld"_s);
    row(click, "a click inside the selection ends it", u"^hello world|"_s, 3, left, -1,
        u"hel|lo world"_s);
    row(u"shift+click"_s, "extends", u"hel|lo world"_s, 8, left, -1, u"hel^lo wo|rld"_s);
    // Shift+click moves only the caret. The anchor stays at 7 while the caret goes from 9 to 2, so
    // the selection turns round and does not grow from its nearer end.
    row(u"shift+click"_s, "extends backwards", u"hello w^or|ld"_s, 2, left, -1, u"he|llo w^orld"_s);

    const QString drag = u"drag"_s;
    row(drag, "forwards", u"|hello world"_s, 1, left, 7, u"h^ello w|orld"_s);
    row(drag, "backwards", u"|hello world"_s, 7, left, 1, u"h|ello w^orld"_s);
    row(drag, "across lines", u"|ab\ncdef"_s, 1, left, 5, u"a^b\ncd|ef"_s);
    row(drag, "japanese", u"|日本語テキスト"_s, 1, left, 4, u"日^本語テ|キスト"_s);

    const QString words = u"double-click"_s;
    row(words, "a word", u"|hello world"_s, 7, left, -1, u"hello ^world|"_s);
    row(words, "the first word", u"|hello world"_s, 1, left, -1, u"^hello| world"_s);
    // Whitespace counts as a run of its own: a double click on offset 2 takes all three spaces, 1
    // to 4, and neither letter.
    row(words, "a run of spaces", u"|a   b"_s, 2, left, -1, u"a^   |b"_s);
    row(words, "a word between dots", u"|foo.bar.baz"_s, 5, left, -1, u"foo.^bar|.baz"_s);
    // A change of script ends a word even without a space. The click on offset 5 selects the
    // katakana from 3 to 7 and leaves out the kanji before it.
    row(words, "a katakana word", u"|日本語テキスト"_s, 5, left, -1, u"日本語^テキスト|"_s);
    // Offset 5 is the line break itself. There is no word under it, so the word that ends there,
    // "cd" from 3 to 5, is taken, and the break is not.
    row(words, "past the line's end", u"|ab cd\nx"_s, 5, left, -1, u"ab ^cd|\nx"_s);
    // The word first clicked stays selected whole whichever way the drag goes. Dragging from
    // offset 1 to 9 selects from the start of "one" to the end of "three", 0 to 13. In the next
    // row, dragging back from 9 to 1 puts the anchor at 13, the far end of "three".
    row(u"double-click, drag"_s, "on by words", u"|one two three"_s, 1, left, 9,
        u"^one two three|"_s);
    row(u"double-click, drag"_s, "back by words", u"|one two three"_s, 9, left, 1,
        u"|one two three^"_s);

    const QString line = u"triple-click"_s;
    // The break belongs to the line, so the selection runs from 3 to 9 and the caret ends up at
    // the start of the next line. The last line has no break, and there the selection stops at the
    // end of the text.
    row(line, "a line with its break", u"|ab\ncd ef\ngh"_s, 5, left, -1, u"ab\n^cd ef\n|gh"_s);
    row(line, "the last line", u"|ab\ncd ef"_s, 4, left, -1, u"ab\n^cd ef|"_s);
    // A third press that comes too late starts afresh: it drops the word selected by the double
    // click and only sets the caret, here at 4.
    row(u"triple-click, late"_s, "the third click is a click", u"|ab\ncd ef\ngh"_s, 4, left, -1,
        u"ab\nc|d ef\ngh"_s);
}

void TestTextViewMouse::mouse_selects() {
    QFETCH(QString, before);
    QFETCH(QString, gesture);
    QFETCH(qsizetype, offset);
    QFETCH(QString, where);
    QFETCH(qsizetype, to);
    QFETCH(QString, after);
    load(before);
    // The points depend on where the characters are laid out, so they can be worked out only after
    // the text is loaded. A gesture without a drag gets its starting point as its end point too.
    const QPoint at = point_for(offset, where);
    mouse_gesture(gesture, at, to < 0 ? at : point_for(to, u"left"_s));
    QCOMPARE(marked_of(*view_), after);
}

void TestTextViewMouse::dragging_below_the_view_scrolls_and_selects_on() {
    view_->replace_text(buffer_of(numbered_lines(200)));
    QWidget* viewport = view_->viewport();
    const QPoint start = point_for(2, u"left"_s);
    // The pointer rests 30 pixels under the viewport with the button held. The view has to keep
    // scrolling from there by itself, without further mouse moves.
    const QPoint below(start.x(), viewport->height() + 30);
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, start);
    mouse_move_pressed(below);
    // QTRY_VERIFY runs the event loop while it waits, which lets the view scroll. Five lines show
    // that it goes on past a single step.
    QTRY_VERIFY(view_->first_visible_line() >= 5);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, below);
    const qsizetype first = view_->first_visible_line();
    // Scrolling that outlived the release would move the first line during this wait and fail the
    // next comparison.
    QTest::qWait(200);
    QCOMPARE(view_->first_visible_line(), first); // released: the scrolling stopped
    QCOMPARE(view_->anchor(), 2);
    const int rows = visible_rows();
    const qsizetype line = view_->model().text().position_of(view_->caret()).line;
    // The caret must be on a line further down than one viewport of rows from the top of the text,
    // which shows that the selection grew with the scrolling. It must also be among the lines
    // visible now.
    QVERIFY2(line >= rows && line >= first && line < first + rows,
             qPrintable(u"the caret on line %1, lines %2 on shown"_s.arg(line).arg(first)));
}

void TestTextViewMouse::wheel_scrolls_data() {
    // Deltas in notches of the wheel; a notch scrolls wheelScrollLines() lines, or as many
    // single steps of the horizontal scroll bar.
    QTest::addColumn<QPoint>("angle");
    // How many times the same event is sent. Devices with fine steps send parts of a notch, and
    // the view has to carry the remainder over: 16 events of -15 make -240, two notches of 120.
    QTest::addColumn<int>("times");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<int>("down");
    QTest::addColumn<int>("right");

    QTest::newRow("down") << QPoint(0, -120) << 1 << false << 1 << 0;
    QTest::newRow("up") << QPoint(0, 120) << 1 << false << -1 << 0;
    QTest::newRow("two notches down") << QPoint(0, -240) << 1 << false << 2 << 0;
    QTest::newRow("eighth notches add up") << QPoint(0, -15) << 16 << false << 2 << 0;
    QTest::newRow("shift: right") << QPoint(0, -120) << 1 << true << 0 << 1;
    QTest::newRow("shift: left") << QPoint(0, 120) << 1 << true << 0 << -1;
    QTest::newRow("a sideways wheel") << QPoint(-120, 0) << 1 << false << 0 << 1;
    // Positive angles go up or left, so four events of 30 make one notch to the left, hence -1 in
    // the "right" column.
    QTest::newRow("sideways quarter notches add up") << QPoint(30, 0) << 4 << false << 0 << -1;
}

void TestTextViewMouse::wheel_scrolls() {
    QFETCH(QPoint, angle);
    QFETCH(int, times);
    QFETCH(bool, shift);
    QFETCH(int, down);
    QFETCH(int, right);
    view_->replace_text(buffer_of((QString(300, u'x') + u'\n').repeated(300)));
    QScrollBar* vertical = view_->verticalScrollBar();
    QScrollBar* horizontal = view_->horizontalScrollBar();
    vertical->setValue(50);
    horizontal->setValue(600);
    QCOMPARE(view_->first_visible_line(), 50);
    QCOMPARE(horizontal->value(), 600);
    const qsizetype caret = view_->caret();

    for (int i = 0; i < times; ++i)
        send_wheel(angle, shift ? Qt::ShiftModifier : Qt::NoModifier);
    const int lines = QApplication::wheelScrollLines();
    // The vertical bar counts lines. With three lines to a notch, two notches down go from 50 to
    // 56. Sideways, the same number of lines counts as single steps of the horizontal bar.
    QCOMPARE(view_->first_visible_line(), 50 + down * lines);
    QCOMPARE(horizontal->value(), 600 + right * lines * horizontal->singleStep());
    QCOMPARE(view_->caret(), caret);
    // The text moved with the scroll bars.
    const qsizetype first = view_->first_visible_line();
    // Lines are 301 characters apart, so this is the first character of the top line. It must sit
    // at the top margin, shifted left by the horizontal value, give or take a pixel. Bars that
    // moved without the text would pass the checks above but not this one.
    const QRect cell = view_->character_rect(first * 301);
    QCOMPARE(cell.y(), margin);
    QVERIFY(std::abs(cell.x() - (margin - horizontal->value())) <= 1);
}

void TestTextViewMouse::typing_brings_the_caret_back_into_view_data() {
    QTest::addColumn<QPoint>("angle");
    QTest::addColumn<bool>("shift");

    QTest::newRow("scrolled down") << QPoint(0, -120) << false;
    QTest::newRow("scrolled up") << QPoint(0, 120) << false;
    QTest::newRow("scrolled right") << QPoint(0, -120) << true;
}

void TestTextViewMouse::typing_brings_the_caret_back_into_view() {
    QFETCH(QPoint, angle);
    QFETCH(bool, shift);
    view_->replace_text(buffer_of((QString(400, u'x') + u'\n').repeated(300)));
    const qsizetype caret = 150 * 401 + 10;
    view_->set_caret(caret);
    const qsizetype first = view_->first_visible_line();
    const int value = view_->horizontalScrollBar()->value();
    // With three lines to a notch this is 90 lines.
    for (int notch = 0; notch < 30; ++notch)
        send_wheel(angle, shift ? Qt::ShiftModifier : Qt::NoModifier);
    // Without this check the test could pass with a wheel that did nothing, as the caret would
    // never have left the view.
    QVERIFY(view_->first_visible_line() != first || view_->horizontalScrollBar()->value() != value);
    type(view_.get(), u"y"_s);
    // The "y" goes in where the caret was before the wheel turned, in front of an "x", so
    // scrolling must not have taken the caret along.
    QCOMPARE(view_->plain_text().mid(caret, 2), u"yx"_s);
    const int rows = visible_rows();
    QVERIFY(150 >= view_->first_visible_line() && 150 < view_->first_visible_line() + rows);
    // The line check above covers only the vertical direction. The whole caret rectangle has to be
    // inside the viewport, which also covers the row scrolled sideways.
    QVERIFY(view_->viewport()->rect().contains(view_->caret_rect()));
}

void TestTextViewMouse::middle_click_pastes_the_primary_selection_where_there_is_one() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    load(u"^one| two three"_s);
    QWidget* viewport = view_->viewport();
    // Offset 13 is the end of the text, away from the selected "one". The paste then adds a second
    // "one" there and does not replace the first.
    const QPoint end = point_for(13, u"far right"_s);
    if (clipboard->supportsSelection()) {
        // The selection is published to the system once the event loop runs.
        QTRY_COMPARE(clipboard->text(QClipboard::Selection), u"one"_s);
        QTest::mouseClick(viewport, Qt::MiddleButton, Qt::NoModifier, end);
        QCOMPARE(marked_of(*view_), u"one two threeone|"_s);
    } else {
        // No primary selection here: a middle click must leave the text and caret alone.
        clipboard->setText(u"clipboard"_s);
        // The ordinary clipboard holds text at this point, so a view that pasted from it on a
        // middle click would change both the text and the undo count.
        const qsizetype steps = view_->model().undo_count();
        QTest::qWait(10);
        QTest::mouseClick(viewport, Qt::MiddleButton, Qt::NoModifier, end);
        QCOMPARE(marked_of(*view_), u"^one| two three"_s);
        QCOMPARE(view_->model().undo_count(), steps);
    }
}

// --- context menu

void TestTextViewMouse::context_menu_entries_data() {
    QTest::addColumn<QStringList>("script"); // on a new view
    QTest::addColumn<QStringList>("enabled");

    // The clipboard belongs to the system and keeps its content from one row to the next, so every
    // script sets it first. Otherwise "paste" could be enabled by what an earlier test left there.
    // With no text, "select_all" is disabled too.
    QTest::newRow("a new view") << QStringList{"clip:"} << QStringList{};
    QTest::newRow("text typed") << QStringList{"clip:", "type:ab"}
                                << QStringList{"undo", "select_all"};
    QTest::newRow("text selected") << QStringList{"clip:", "type:ab", "Shift+Left"}
                                   << QStringList{"undo", "cut", "copy", "delete", "select_all"};
    QTest::newRow("text on the clipboard") << QStringList{"clip:x"} << QStringList{"paste"};
    // Undoing the typing empties the text again, so "select_all" goes off together with "undo",
    // and only "redo" is left.
    QTest::newRow("after an undo")
        << QStringList{"clip:", "type:ab", "view:undo"} << QStringList{"redo"};
    QTest::newRow("after an undo and a redo")
        << QStringList{"clip:", "type:ab", "view:undo", "view:redo"}
        << QStringList{"undo", "select_all"};
}

void TestTextViewMouse::context_menu_entries() {
    QFETCH(QStringList, script);
    QFETCH(QStringList, enabled);
    run(script);
    const QStringList names = {"undo", "redo", "cut", "copy", "paste", "delete", "select_all"};
    const QStringList texts = {u"元に戻す"_s, u"やり直し"_s, u"切り取り"_s,  u"コピー"_s,
                               u"貼り付け"_s, u"削除"_s,     u"すべて選択"_s};
    QStringList shown_names;
    QStringList shown_texts;
    QStringList shown_enabled;
    // The lambda only collects, and the comparisons come after it. A failing QCOMPARE normally
    // returns from the function it is in, which here would be the lambda and not the test. The
    // entries are gathered in menu order, so the "enabled" column has to list its names in that
    // order.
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

void TestTextViewMouse::menu_key_opens_the_menu_at_the_caret() {
    load(u"first line\nsecond |line"_s);
    const QPoint caret = view_->viewport()->mapToGlobal(view_->caret_rect().bottomLeft());
    QPoint shown;
    // The event carries a position far from the caret, but its reason is the keyboard, so the menu
    // has to ignore the position and open at the bottom left of the caret. The caret is on the
    // second line so that the two places differ.
    with_context_menu(
        QPoint(5, 5), [&](QMenu& menu) { shown = menu.pos(); }, QContextMenuEvent::Keyboard);
    QCOMPARE(shown, caret);
}

void TestTextViewMouse::context_menu_commands_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("clipboard_after");

    QTest::newRow("コピー") << u"a^bc|d"_s << QStringList{} << u"old"_s << u"copy"_s << u"a^bc|d"_s
                            << u"bc"_s;
    // The selection spans a line break, and the break has to reach the clipboard with the text
    // while the two lines join into one.
    QTest::newRow("切り取り") << u"a^日本\n|d"_s << QStringList{} << u"old"_s << u"cut"_s
                              << u"a|d"_s << u"日本\n"_s;
    QTest::newRow("削除") << u"a^bc|d"_s << QStringList{} << u"old"_s << u"delete"_s << u"a|d"_s
                          << u"old"_s;
    QTest::newRow("すべて選択") << u"ab|\ncd"_s << QStringList{} << u"old"_s << u"select_all"_s
                                << u"^ab\ncd|"_s << u"old"_s;
    QTest::newRow("貼り付け") << u"a|b"_s << QStringList{} << u"日本\n語"_s << u"paste"_s
                              << u"a日本\n語|b"_s << u"日本\n語"_s;
    // Both typed letters go in a single undo step, back to "ab". Commands other than cut and copy
    // must leave "old" on the clipboard.
    QTest::newRow("元に戻す") << u"ab|"_s << QStringList{"type:xy"} << u"old"_s << u"undo"_s
                              << u"ab|"_s << u"old"_s;
    QTest::newRow("やり直し") << u"ab|"_s << QStringList{"type:xy", "view:undo"} << u"old"_s
                              << u"redo"_s << u"abxy|"_s << u"old"_s;
}

void TestTextViewMouse::context_menu_commands() {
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
            // A disabled action ignores trigger(), so only an enabled match counts. A missing or
            // disabled entry leaves the flag false and fails the check after the menu, not a later
            // comparison with a less obvious message.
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

void TestTextViewMouse::drop_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<qsizetype>("offset");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("dropped"); // UTF-8
    QTest::addColumn<QString>("after");      // the same as before where the drag is refused

    const QString text = u"text/plain"_s;
    // Dropped text ends up selected, with the anchor before it and the caret after: four
    // characters at offset 6 give 6 to 10. The offsets are cast because a row's values must have
    // exactly the type of their column, and a plain literal is an int.
    QTest::newRow("into a line") << u"hello world|"_s << qsizetype(6) << u"left"_s << text
                                 << "big "_ba << u"hello ^big |world"_s;
    QTest::newRow("japanese lines at a line's start")
        << u"abc\ndef|"_s << qsizetype(4) << u"left"_s << text << u"日本\n語"_s.toUtf8()
        << u"abc\n^日本\n語|def"_s;
    QTest::newRow("past a line's end") << u"|ab\ncd"_s << qsizetype(0) << u"far right"_s << text
                                       << u"😀"_s.toUtf8() << u"ab^😀|\ncd"_s;
    // The four bytes become three characters, so the selection runs from 1 to 4. A carriage return
    // left in the text would show up in the comparison.
    QTest::newRow("CR LF as LF") << u"ab|"_s << qsizetype(1) << u"left"_s << text << "x\r\ny"_ba
                                 << u"a^x\ny|b"_s;
    // Unlike a paste, a drop does not replace the selected text: "abc" stays in the document and
    // only the selection moves to the dropped "X".
    QTest::newRow("beside a selection, which stays")
        << u"^abc|def"_s << qsizetype(4) << u"left"_s << text << "X"_ba << u"abcd^X|ef"_s;
    QTest::newRow("no text: refused") << u"ab|c"_s << qsizetype(1) << u"left"_s << u"image/png"_s
                                      << QByteArray("\x89PNG", 4) << u"ab|c"_s;
}

void TestTextViewMouse::drop() {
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
    // Asking the mime data itself decides what the row expects: the view must accept exactly the
    // drags that carry text.
    const bool text = mime.hasText();
    QWidget* viewport = view_->viewport();
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    // The events go straight to the viewport in the order of a real drag: enter, move, drop. Both
    // of the first two have to be accepted, as a system drag asks again while it moves.
    QDragEnterEvent enter(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    QCOMPARE(enter.isAccepted(), text);
    QDragMoveEvent move(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    QCOMPARE(move.isAccepted(), text);
    // A refused drag never gets as far as a drop, so the test ends here, after checking that
    // hovering alone changed neither the text, the selection nor the undo history.
    if (!text) {
        QCOMPARE(marked_of(*view_), after);
        QCOMPARE(view_->model().undo_count(), steps);
        return;
    }
    QDropEvent drop(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(marked_of(*view_), after);
    // The whole drop is one undo step, even with several lines. A single undo must bring back the
    // old text; parse() takes the marks out of "before", so the caret is not compared.
    QCOMPARE(view_->model().undo_count(), steps + 1);
    view_->undo();
    QCOMPARE(view_->plain_text(), parse(before).text);
}

// Supplies main() with an application object and runs the slots. The .moc file has to be included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestTextViewMouse)
#include "tst_text_view_mouse.moc"
