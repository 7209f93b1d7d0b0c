// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The text area as assistive technology sees it: its role and states, its text read by
// range and by character, word and line, where each character is on the screen, and
// edits made through the editable-text interface. (Its events: the _events suite.)

#include "accessible_view_fixture.h"
#include "text_view.h"

#include <QAccessible>
#include <QLineEdit>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// "日本語 text\nab😀c\n\nend": offsets 0-2 日本語, 3 space, 4-7 text, 8 line break,
// 9 a, 10 b, 11-12 😀 (a surrogate pair), 13 c, 14 line break, 15 an empty line's break,
// 16-18 end; 19 units in all.
const QString sample = QStringLiteral("日本語 text\nab\U0001F600c\n\nend");

} // namespace

// Qt Test calls each private slot as a test, in the order declared here. A slot ending in _data is
// not a test itself: it fills the table for the slot of the same name without the ending, which
// then runs once per row. Renaming one of a pair without the other breaks the link.
class TestTextViewAccessible : public AccessibleViewFixture {
    Q_OBJECT

private slots:
    void role_and_states();
    void text_by_range_data();
    void text_by_range();
    void value_is_the_caret_s_part_of_its_line_data();
    void value_is_the_caret_s_part_of_its_line();
    void text_around_an_offset_data();
    void text_around_an_offset();
    void character_rects_follow_the_lines();
    void character_rects_follow_scrolling();
    void offset_at_point_data();
    void offset_at_point();
    void offset_at_point_off_the_text();
    void caret_and_selection_through_the_interface();
    void edits_are_one_undo_step_each_data();
    void edits_are_one_undo_step_each();
    void offsets_inside_a_character_stand_for_its_start_data();
    void offsets_inside_a_character_stand_for_its_start();
};

// The first check of the focused state comes before any setFocus here, so the view must already
// hold the focus when the test starts.
void TestTextViewAccessible::role_and_states() {
    QAccessibleInterface* interface = accessible();
    QVERIFY(interface);
    QCOMPARE(interface->object(), view_);
    QCOMPARE(interface->role(), QAccessible::EditableText);
    QVERIFY(interface->textInterface());
    QVERIFY(interface->editableTextInterface());
    QAccessible::State state = interface->state();
    QVERIFY(state.multiLine);
    QVERIFY(state.editable);
    QVERIFY(!state.readOnly);
    QVERIFY(state.focusable);
    QVERIFY(state.selectableText);
    QVERIFY(state.focused);

    // Focus may move only once events are processed, so the test waits for the line edit to get it
    // before it reads the state again.
    other_->setFocus();
    QTRY_VERIFY(other_->hasFocus());
    // State is a value, a snapshot from the moment of the call. The copy taken above would still
    // say focused.
    state = interface->state();
    QVERIFY(!state.focused);
    QVERIFY(state.focusable);
    // Only the text view has this interface: the line edit beside it keeps Qt's own.
    QAccessibleInterface* line_edit = QAccessible::queryAccessibleInterface(other_);
    QVERIFY(line_edit);
    QVERIFY(!line_edit->state().multiLine);
}

// Ranges include their start and leave out their end, in UTF-16 units of the sample: 6 to 10 is x,
// t, the line break and a.
void TestTextViewAccessible::text_by_range_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first line") << 0 << 8 << QStringLiteral("日本語 text");
    QTest::newRow("across a line break") << 6 << 10 << QStringLiteral("xt\na");
    QTest::newRow("surrogate pair") << 11 << 13 << QStringLiteral("\U0001F600");
    // Offsets inside the pair stand for its start, as in every edit: a cut through the
    // interface (the text read, then deleted) copies exactly what it deletes, never half
    // a character.
    QTest::newRow("from inside a pair") << 12 << 14 << QStringLiteral("\U0001F600c");
    // The end 12 falls back to 11, so only b at 10 is left of the range.
    QTest::newRow("to inside a pair") << 10 << 12 << QStringLiteral("b");
    // Both ends fall back to 11, which makes the range empty rather than half a pair.
    QTest::newRow("inside one pair") << 12 << 12 << QString();
    // As an end, -1 stands for the length of the text, here 19, so the row reads 16 to 19.
    QTest::newRow("to the end (-1)") << 16 << -1 << QStringLiteral("end");
    QTest::newRow("whole (-1)") << 0 << -1 << sample;
    // An end beyond the text is cut to 19 instead of failing: 13 to 19 is c, two line breaks and
    // the last word.
    QTest::newRow("past the end is cut") << 13 << 500 << QStringLiteral("c\n\nend");
    // A reversed range reads as empty. It is not swapped, unlike the range of deleteText, which
    // the edit rows below also pass backwards.
    QTest::newRow("reversed") << 8 << 3 << QString();
    QTest::newRow("empty") << 5 << 5 << QString();
}

void TestTextViewAccessible::text_by_range() {
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, expected);
    set_text(sample);
    QAccessibleTextInterface* text = text_interface();
    QVERIFY(text);
    // The count is in UTF-16 units, the same measure as the offsets: 19 for the sample, with the
    // surrogate pair counted as two.
    QCOMPARE(text->characterCount(), int(sample.size()));
    QCOMPARE(text->text(start, end), expected);
}

void TestTextViewAccessible::value_is_the_caret_s_part_of_its_line_data() {
    // The value (UI Automation's Value pattern) is never the whole document: the caret's
    // line, at most 512 units either side of the caret.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("value");
    // Offset 10 is in the second line, and section() returns that line without its break. The line
    // is shorter than the limit, so the value is all of it.
    QTest::newRow("a short line") << sample << 10 << sample.section(u'\n', 1, 1);
    // Offset 2 lies between the two breaks, at the start of the empty line, so the value is empty
    // although the text is not.
    QTest::newRow("an empty line") << u"a\n\nb"_s << 2 << QString();
    const QString line = QString(1000, u'x') + u'|' + QString(3000, u'y');
    // The caret stands on the bar at 1000. The window runs from 488 to 1512, which is 512 x, the
    // bar and 511 y.
    QTest::newRow("a long line") << line << 1000 << line.mid(1000 - 512, 1024);
    // The caret is 10 units before the end of the line, so the window holds 512 units before it
    // and just 10 after: 522, not 1024.
    QTest::newRow("a 5 MB line") << QString(5'000'000, u'z') << 4'999'990
                                 << QString(512 + 10, u'z');
    QString many;
    for (int i = 0; i < 100'000; ++i)
        many += u"line %1\n"_s.arg(i);
    // The numbers are not padded, so lines differ in length and the offset is searched for. The
    // caret goes two units into the line found; neighbouring lines must stay out of the value.
    QTest::newRow("100,000 lines")
        << many << int(many.indexOf(u"line 5000\n")) + 2 << u"line 5000"_s;
}

void TestTextViewAccessible::value_is_the_caret_s_part_of_its_line() {
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(QString, value);
    set_text(text);
    view_->set_caret(caret);
    QCOMPARE(accessible()->text(QAccessible::Value), value);
    // The text interface still serves the whole text.
    QCOMPARE(text_interface()->text(0, -1).size(), text.size());
}

void TestTextViewAccessible::text_around_an_offset_data() {
    QTest::addColumn<int>("boundary");
    QTest::addColumn<int>("offset");
    // Each a unit and its start ("" and -1: none).
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("before_start");
    QTest::addColumn<QString>("at");
    QTest::addColumn<int>("at_start");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("after_start");

    // The boundary column holds int, so the enum values are kept as int here and cast back in the
    // test.
    const int character = QAccessible::CharBoundary;
    const QString emoji = QStringLiteral("\U0001F600");
    QTest::newRow("char: first") << character << 0 << QString() << -1 << QStringLiteral("日") << 0
                                 << QStringLiteral("本") << 1;
    QTest::newRow("char: Japanese") << character << 1 << QStringLiteral("日") << 0
                                    << QStringLiteral("本") << 1 << QStringLiteral("語") << 2;
    // Both halves of the pair, 11 here and 12 in the next row, must give the same three units. A
    // client stepping through the text then meets the emoji once, with its start at 11.
    QTest::newRow("char: pair, first half")
        << character << 11 << QStringLiteral("b") << 10 << emoji << 11 << QStringLiteral("c") << 13;
    QTest::newRow("char: pair, second half")
        << character << 12 << QStringLiteral("b") << 10 << emoji << 11 << QStringLiteral("c") << 13;
    // Going back from 13 must cross the whole pair to 11, not stop at 12.
    QTest::newRow("char: after the pair") << character << 13 << emoji << 11 << QStringLiteral("c")
                                          << 13 << QStringLiteral("\n") << 14;
    // A line break is a character of its own, and the unit after it is the first character of the
    // next line.
    QTest::newRow("char: line break") << character << 8 << QStringLiteral("t") << 7
                                      << QStringLiteral("\n") << 8 << QStringLiteral("a") << 9;
    // At the end, 19, the unit there is empty but exists, with start and end both 19. The unit
    // after it does not exist, so its start is -1.
    QTest::newRow("char: end") << character << 19 << QStringLiteral("d") << 18 << QString() << 19
                               << QString() << -1;
    // An offset of -1 means the end of the text, so this row expects the same as the one for 19.
    QTest::newRow("char: end (-1)")
        << character << -1 << QStringLiteral("d") << 18 << QString() << 19 << QString() << -1;

    const int word = QAccessible::WordBoundary;
    // Offset 5 is inside the word that runs from 4 to 8. The space at 3 and the line break at 8
    // are units of their own, not parts of the word.
    QTest::newRow("word: inside") << word << 5 << QStringLiteral(" ") << 3 << QStringLiteral("text")
                                  << 4 << QStringLiteral("\n") << 8;
    QTest::newRow("word: line break") << word << 8 << QStringLiteral("text") << 4
                                      << QStringLiteral("\n") << 8 << QStringLiteral("ab") << 9;
    // The break at 14 ends the line above and the one at 15 is the empty line's own. They are two
    // units and are not joined into one.
    QTest::newRow("word: empty line") << word << 15 << QStringLiteral("\n") << 14
                                      << QStringLiteral("\n") << 15 << QStringLiteral("end") << 16;
    // Unlike the character row for 19, the end of the text here still belongs to the last word, 16
    // to 19.
    QTest::newRow("word: end") << word << 19 << QStringLiteral("\n") << 15 << QStringLiteral("end")
                               << 16 << QString() << -1;

    const int line = QAccessible::LineBoundary;
    // A line unit includes its break, so the first runs from 0 to 9 and the next starts right
    // where it ends.
    QTest::newRow("line: first") << line << 5 << QString() << -1 << QStringLiteral("日本語 text\n")
                                 << 0 << QStringLiteral("ab\U0001F600c\n") << 9;
    QTest::newRow("line: in the pair")
        << line << 12 << QStringLiteral("日本語 text\n") << 0 << QStringLiteral("ab\U0001F600c\n")
        << 9 << QStringLiteral("\n") << 15;
    // The break at 14 belongs to the line it ends, so the line is still the one from 9 to 15.
    QTest::newRow("line: at its break")
        << line << 14 << QStringLiteral("日本語 text\n") << 0 << QStringLiteral("ab\U0001F600c\n")
        << 9 << QStringLiteral("\n") << 15;
    // The unit of an empty line is its break alone, 15 to 16, and so is never an empty string.
    QTest::newRow("line: empty") << line << 15 << QStringLiteral("ab\U0001F600c\n") << 9
                                 << QStringLiteral("\n") << 15 << QStringLiteral("end") << 16;
    // The last line has no break. Its unit is 16 to 19, and the offset 19 just past its last
    // character still counts as on it.
    QTest::newRow("line: last, at the end") << line << 19 << QStringLiteral("\n") << 15
                                            << QStringLiteral("end") << 16 << QString() << -1;
    // The caret stands at 10 (-2).
    QTest::newRow("line: at the caret (-2)")
        << line << -2 << QStringLiteral("日本語 text\n") << 0 << QStringLiteral("ab\U0001F600c\n")
        << 9 << QStringLiteral("\n") << 15;
    QTest::newRow("char: at the caret (-2)")
        << character << -2 << QStringLiteral("a") << 9 << QStringLiteral("b") << 10 << emoji << 11;
    // Sentence and paragraph boundaries are treated as lines: this row expects what the line row
    // for 12 does.
    QTest::newRow("sentence: a line")
        << int(QAccessible::SentenceBoundary) << 12 << QStringLiteral("日本語 text\n") << 0
        << QStringLiteral("ab\U0001F600c\n") << 9 << QStringLiteral("\n") << 15;
    QTest::newRow("paragraph: a line")
        << int(QAccessible::ParagraphBoundary) << 17 << QStringLiteral("\n") << 15
        << QStringLiteral("end") << 16 << QString() << -1;
    // The whole text is one unit from 0 to 19, whatever the offset inside it, with nothing before
    // or after.
    QTest::newRow("no boundary: the whole text")
        << int(QAccessible::NoBoundary) << 3 << QString() << -1 << sample << 0 << QString() << -1;
    // 19 is the last valid offset. From 20 on there is no unit in any of the three directions.
    QTest::newRow("past the end") << line << 20 << QString() << -1 << QString() << -1 << QString()
                                  << -1;
    // -1 and -2 have meanings of their own, the end and the caret. -3 has none and gives no unit.
    QTest::newRow("negative") << character << -3 << QString() << -1 << QString() << -1 << QString()
                              << -1;
}

void TestTextViewAccessible::text_around_an_offset() {
    QFETCH(int, boundary);
    QFETCH(int, offset);
    QFETCH(QString, before);
    QFETCH(int, before_start);
    QFETCH(QString, at);
    QFETCH(int, at_start);
    QFETCH(QString, after);
    QFETCH(int, after_start);
    set_text(sample);
    // The rows with offset -2 read this caret, so moving it changes what they must expect.
    view_->set_caret(10);
    QAccessibleTextInterface* text = text_interface();
    QVERIFY(text);
    const auto type = QAccessible::TextBoundaryType(boundary);
    // The expected end follows from the start and the unit's length in UTF-16 units: the last word
    // at 16 ends at 19, the empty unit at 19 ends at 19. Where there is no unit, the end is -1
    // like the start.
    const auto end_of = [](const QString& unit, int start) {
        return start < 0 ? -1 : start + int(unit.size());
    };
    // No row expects -5, so the first call has to write both values to pass.
    int start = -5;
    int end = -5;
    QCOMPARE(text->textBeforeOffset(offset, type, &start, &end), before);
    QCOMPARE(start, before_start);
    QCOMPARE(end, end_of(before, before_start));
    QCOMPARE(text->textAtOffset(offset, type, &start, &end), at);
    QCOMPARE(start, at_start);
    QCOMPARE(end, end_of(at, at_start));
    QCOMPARE(text->textAfterOffset(offset, type, &start, &end), after);
    QCOMPARE(start, after_start);
    QCOMPARE(end, end_of(after, after_start));
}

void TestTextViewAccessible::character_rects_follow_the_lines() {
    QString text;
    // Numbers are padded to two digits, so each line is 8 units long and the start of line n is
    // simply 8 * n.
    for (int line = 0; line < 40; ++line)
        text += QStringLiteral("行%1 abc\n").arg(line, 2, 10, QLatin1Char('0'));
    set_text(text);
    QAccessibleTextInterface* accessible_text = text_interface();
    QVERIFY(accessible_text);
    const int line_height = view_->line_height();
    const int line_length = 8; // "行00 abc\n"
    // characterRect answers in screen coordinates, so the viewport is mapped to the screen before
    // the two are compared.
    const QRect viewport(view_->viewport()->mapToGlobal(QPoint(0, 0)), view_->viewport()->size());
    QCOMPARE(view_->first_visible_line(), 0);
    QVERIFY2(viewport.height() > 32 * line_height, "the view shows 32 lines");
    // Offset 4 is the letter a, after the wide character, two digits and a space. The same column
    // on other lines must have the same left edge and differ in height by whole lines.
    const QRect first = accessible_text->characterRect(4);
    for (int line : {1, 2, 29, 30}) {
        const QRect rect = accessible_text->characterRect(line * line_length + 4);
        QCOMPARE(rect.top() - first.top(), line * line_height);
        QCOMPARE(rect.left(), first.left());
        QCOMPARE(rect.height(), line_height);
        QVERIFY(viewport.contains(rect));
    }
    // Side by side on a line, wide and narrow, with the line break's cell after them.
    for (int offset = 0; offset < line_length - 1; ++offset) {
        const QRect left = accessible_text->characterRect(30 * line_length + offset);
        const QRect right = accessible_text->characterRect(30 * line_length + offset + 1);
        QVERIFY2(left.width() > 0, qPrintable(QString::number(offset)));
        // The sum of left and width is the first pixel after the cell; QRect::right() would be one
        // less. One pixel of difference is allowed between neighbours.
        QVERIFY2(std::abs(right.left() - (left.left() + left.width())) <= 1,
                 qPrintable(QString::number(offset)));
        QCOMPARE(right.top(), left.top());
    }
    // Here -1 is not the end of the text, as it is for text(): offsets outside the text have a
    // null rectangle.
    QVERIFY(accessible_text->characterRect(-1).isNull());
    QVERIFY(accessible_text->characterRect(int(text.size()) + 1).isNull());
}

void TestTextViewAccessible::character_rects_follow_scrolling() {
    QString text;
    for (int line = 0; line < 300; ++line)
        text += QStringLiteral("line %1\n").arg(line);
    set_text(text);
    QAccessibleTextInterface* accessible_text = text_interface();
    QVERIFY(accessible_text);
    const QRect viewport(view_->viewport()->mapToGlobal(QPoint(0, 0)), view_->viewport()->size());
    const qsizetype target_line = 250;
    // Line lengths vary with the number, so the start of the line comes from the model. Two units
    // in is the same column as offset 2 on the first line, used below.
    const int target = int(view_->model().text().line_start(target_line)) + 2;
    view_->set_caret(target);
    // Setting the caret must have scrolled the view, or the comparisons below would not involve
    // scrolling at all.
    QVERIFY(view_->first_visible_line() > 0);
    const QRect shown = accessible_text->characterRect(target);
    QVERIFY(viewport.contains(shown));
    // caret_rect() is relative to the viewport and is mapped to the screen to match. Only the tops
    // are compared, as the caret and the character's cell need not have the same size.
    const QRect caret(view_->viewport()->mapToGlobal(view_->caret_rect().topLeft()),
                      view_->caret_rect().size());
    QCOMPARE(shown.top(), caret.top());
    // The first line is above the screen now, as far as the lines between.
    const QRect top = accessible_text->characterRect(2);
    // A line scrolled out of view keeps a real rectangle, 250 line heights above the target,
    // rather than a null one.
    QCOMPARE(shown.top() - top.top(), int(target_line) * view_->line_height());
    QVERIFY(top.bottom() < viewport.top());
}

void TestTextViewAccessible::offset_at_point_data() {
    QTest::addColumn<int>("offset");
    // "abc 日本語\n\U0001F600x\n" and 30 more lines "line N".
    QTest::newRow("first character") << 0;
    QTest::newRow("ASCII") << 2;
    QTest::newRow("space") << 3;
    QTest::newRow("wide Japanese") << 5;
    QTest::newRow("last of the line") << 6;
    // The line break has a cell with a width after the last character, so a point in it gives the
    // break's own offset, 7, and not that of the next line.
    QTest::newRow("line break cell") << 7;
    // The pair takes 8 and 9. A point on it must give 8, its start.
    QTest::newRow("surrogate pair") << 8;
    QTest::newRow("after the pair") << 10;
    // The first two lines take 12 units, 8 and 4, and each later one takes 8. So this is 247, the
    // fourth letter of the line numbered 29.
    QTest::newRow("a far line") << 12 + 29 * 8 + 3;
}

void TestTextViewAccessible::offset_at_point() {
    QFETCH(int, offset);
    QString text = QStringLiteral("abc 日本語\n\U0001F600x\n");
    for (int line = 0; line < 30; ++line)
        text += QStringLiteral("line %1\n").arg(line, 2, 10, QLatin1Char('0'));
    set_text(text);
    QAccessibleTextInterface* accessible_text = text_interface();
    QVERIFY(accessible_text);
    // offsetAtPoint must undo characterRect. Points outside the viewport give -1, as the next test
    // shows, so the far row also needs its line to be in view without scrolling.
    const QRect rect = accessible_text->characterRect(offset);
    QCOMPARE(accessible_text->offsetAtPoint(rect.center()), offset);
    QCOMPARE(accessible_text->offsetAtPoint(rect.topLeft()), offset);
    // Right of the middle, nearer the next caret position, still this character.
    const QPoint right_part(rect.left() + rect.width() * 3 / 4, rect.center().y());
    QCOMPARE(accessible_text->offsetAtPoint(right_part), offset);
}

void TestTextViewAccessible::offset_at_point_off_the_text() {
    set_text(QStringLiteral("ab\ncd"));
    QAccessibleTextInterface* accessible_text = text_interface();
    QVERIFY(accessible_text);
    const QRect viewport(view_->viewport()->mapToGlobal(QPoint(0, 0)), view_->viewport()->size());
    QCOMPARE(accessible_text->offsetAtPoint(viewport.topLeft() - QPoint(5, 5)), -1);
    QCOMPARE(accessible_text->offsetAtPoint(viewport.bottomRight() + QPoint(5, 5)), -1);
    // Below the last line, inside the view.
    const QRect last = accessible_text->characterRect(4);
    QCOMPARE(accessible_text->offsetAtPoint(last.center() + QPoint(0, 3 * last.height())), -1);
    // The same point without the shift is found, so the -1 above comes from the empty space and
    // not from a wrong rectangle.
    QCOMPARE(accessible_text->offsetAtPoint(last.center()), 4);
}

void TestTextViewAccessible::caret_and_selection_through_the_interface() {
    set_text(sample);
    QAccessibleTextInterface* text = text_interface();
    QVERIFY(text);
    QCOMPARE(text->selectionCount(), 0);
    int start = 0;
    int end = 0;
    // With no selection, both values are set to -1. They start at 0 here so that the change shows.
    text->selection(0, &start, &end);
    QCOMPARE(start, -1);
    QCOMPARE(end, -1);

    text->setCursorPosition(4);
    QCOMPARE(view_->caret(), 4);
    QCOMPARE(text->cursorPosition(), 4);
    QVERIFY(!view_->has_selection());

    // The first number becomes the anchor and the second the caret.
    text->setSelection(0, 2, 5);
    QCOMPARE(view_->anchor(), 2);
    QCOMPARE(view_->caret(), 5);
    QCOMPARE(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    QCOMPARE(start, 2);
    QCOMPARE(end, 5);
    // Index 1 does not exist even while there is a selection, and is answered like no selection.
    text->selection(1, &start, &end);
    QCOMPARE(start, -1);

    // One selection only: adding one replaces it; backwards keeps the caret at its start.
    text->addSelection(9, 1);
    // The view keeps the direction, anchor 9 and caret 1, while selection() reports the lower
    // offset first, 1 to 9.
    QCOMPARE(view_->anchor(), 9);
    QCOMPARE(view_->caret(), 1);
    text->selection(0, &start, &end);
    QCOMPARE(start, 1);
    QCOMPARE(end, 9);

    // Removing a selection that does not exist leaves the real one alone.
    text->removeSelection(1);
    QCOMPARE(text->selectionCount(), 1);
    // Removing the selection leaves the caret where it was, at 1, and changes no text.
    text->removeSelection(0);
    QCOMPARE(text->selectionCount(), 0);
    QCOMPARE(view_->caret(), 1);

    // As the end of a selection, -1 is again the length of the text, so 16 to 19 is selected.
    text->setSelection(0, 16, -1);
    QCOMPARE(view_->selected_text(), QStringLiteral("end"));
    QCOMPARE(view_->model().text().length(), sample.size());

    // A far substring is scrolled into view.
    QString lines;
    for (int line = 0; line < 500; ++line)
        lines += QStringLiteral("line %1\n").arg(line);
    // The new text goes in as an edit over the whole old one, and the interface pointer fetched at
    // the top goes on to serve the changed text.
    view_->select_all();
    view_->insert_text(lines);
    view_->set_caret(0);
    QCOMPARE(view_->first_visible_line(), 0);
    const qsizetype far = view_->model().text().line_start(400);
    text->scrollToSubstring(int(far), int(far) + 4);
    QVERIFY(view_->first_visible_line() <= 400);
    const QRect shown = text->characterRect(int(far));
    const QRect viewport(view_->viewport()->mapToGlobal(QPoint(0, 0)), view_->viewport()->size());
    QVERIFY(viewport.contains(shown));
}

void TestTextViewAccessible::edits_are_one_undo_step_each_data() {
    // Offsets refer to the text with the typed mark at 8, 9 units in all. The insert rows do not
    // use the end column and the delete rows do not use the text column.
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // On "日本語 text" after typing "!" at its end.
    QTest::newRow("insert where typing ended")
        << "insert" << 9 << 0 << QStringLiteral("?") << QStringLiteral("日本語 text!?");
    QTest::newRow("insert at the end (-1)")
        << "insert" << -1 << 0 << QStringLiteral("。") << QStringLiteral("日本語 text!。");
    QTest::newRow("insert Japanese inside")
        << "insert" << 3 << 0 << QStringLiteral("の") << QStringLiteral("日本語の text!");
    QTest::newRow("delete") << "delete" << 0 << 3 << QString() << QStringLiteral(" text!");
    // The ends are swapped when reversed: 4 to 7 is deleted, which leaves the last t and the typed
    // mark.
    QTest::newRow("delete backwards")
        << "delete" << 7 << 4 << QString() << QStringLiteral("日本語 t!");
    QTest::newRow("replace") << "replace" << 4 << 8 << QStringLiteral("テキスト")
                             << QStringLiteral("日本語 テキスト!");
    // An empty replacement deletes 3 to 8, the space and the word, and must still be one undo
    // step.
    QTest::newRow("replace with nothing")
        << "replace" << 3 << 8 << QString() << QStringLiteral("日本語!");
    // Replacing nothing is an insertion at 3.
    QTest::newRow("replace an empty range")
        << "replace" << 3 << 3 << QStringLiteral("\n") << QStringLiteral("日本語\n text!");
    // Line breaks as the file will read them back.
    QTest::newRow("insert CR LF and CR")
        << "insert" << 3 << 0 << QStringLiteral("\r\nA\r") << QStringLiteral("日本語\nA\n text!");
    // CR LF becomes a single line break, so the four units given become three in the text.
    QTest::newRow("replace with CR LF")
        << "replace" << 4 << 8 << QStringLiteral("a\r\nb") << QStringLiteral("日本語 a\nb!");
}

void TestTextViewAccessible::edits_are_one_undo_step_each() {
    QFETCH(QString, edit);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    set_text(QStringLiteral("日本語 text"));
    view_->set_caret(8);
    // Typing right before the edit leaves a fresh typing step on the undo stack, which an
    // insertion at the same place could be merged into.
    QTest::keyClicks(view_, QStringLiteral("!"));
    const QString before = view_->plain_text();
    QCOMPARE(before, QStringLiteral("日本語 text!"));
    QAccessibleEditableTextInterface* editable = accessible()->editableTextInterface();
    QVERIFY(editable);
    // Counted after the typing, so that the difference below is the step of the interface edit
    // alone.
    const qsizetype steps = view_->model().undo_count();
    if (edit == u"insert")
        editable->insertText(start, text);
    else if (edit == u"delete")
        editable->deleteText(start, end);
    else
        editable->replaceText(start, end, text);
    QCOMPARE(view_->plain_text(), expected);
    // Exactly one step, also for a replacement, which both removes and inserts text.
    QCOMPARE(view_->model().undo_count(), steps + 1);
    // One undo must bring back the text with the typed mark still in it. Had the edit joined the
    // typing step, the mark would go as well.
    view_->undo();
    QCOMPARE(view_->plain_text(), before);
}

// Offsets count UTF-16 units; a client counting characters lands inside a surrogate
// pair. No caret, selection or edit may split the character there.
void TestTextViewAccessible::offsets_inside_a_character_stand_for_its_start_data() {
    // The text, anchor and caret columns are what the call must leave behind. Equal anchor and
    // caret mean that no selection remains.
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    // On "a😀b": the pair is units 1 and 2.
    QTest::newRow("caret") << "caret" << 2 << 0 << QStringLiteral("a😀b") << 1 << 1;
    QTest::newRow("selection") << "select" << 2 << 4 << QStringLiteral("a😀b") << 1 << 4;
    // The end 2 falls back to 1 and the direction is kept: anchor 4, caret 1.
    QTest::newRow("backward selection") << "select" << 4 << 2 << QStringLiteral("a😀b") << 4 << 1;
    // The end falls back to 1, so only the a is deleted and the pair stays whole.
    QTest::newRow("delete") << "delete" << 0 << 2 << QStringLiteral("😀b") << 0 << 0;
    // The start falls back to 1, so the whole pair goes together with the b.
    QTest::newRow("delete from inside") << "delete" << 2 << 4 << QStringLiteral("a") << 1 << 1;
    // The insertion lands at 1, before the pair, and the caret ends up after the new character, at
    // 2.
    QTest::newRow("insert") << "insert" << 2 << 0 << QStringLiteral("ax😀b") << 2 << 2;
    // The range 2 to 3 widens to 1 to 3. The whole pair is replaced, not its second half.
    QTest::newRow("replace") << "replace" << 2 << 3 << QStringLiteral("ayb") << 2 << 2;
}

void TestTextViewAccessible::offsets_inside_a_character_stand_for_its_start() {
    QFETCH(QString, call);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, caret);
    set_text(QStringLiteral("a😀b"));
    // The local variable hides the fixture's method of the same name, so the call needs this->.
    QAccessibleTextInterface* text_interface = this->text_interface();
    QAccessibleEditableTextInterface* editable = accessible()->editableTextInterface();
    QVERIFY(text_interface && editable);
    if (call == u"caret")
        text_interface->setCursorPosition(start);
    else if (call == u"select")
        text_interface->setSelection(0, start, end);
    else if (call == u"delete")
        editable->deleteText(start, end);
    else if (call == u"insert")
        editable->insertText(start, QStringLiteral("x"));
    else
        editable->replaceText(start, end, QStringLiteral("y"));
    QCOMPARE(view_->plain_text(), text);
    QCOMPARE(view_->anchor(), anchor);
    QCOMPARE(view_->caret(), caret);
}

// Supplies main(), which creates the application object and runs the slots. The moc file included
// after it is needed because the Q_OBJECT class is defined in a .cpp file and not in a header.
QTEST_MAIN(TestTextViewAccessible)
#include "tst_text_view_accessible.moc"
