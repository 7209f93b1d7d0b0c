// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The text view's geometry and drawing: partial repaints against a full one, the
// horizontal range, long lines cut into segments (and one wider than an int of pixels),
// control characters, and right-to-left runs: where points and arrow keys land in them and
// the order they are drawn in.

#include "editor_font.h"
#include "text_view_fixture.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <utility>

using namespace Qt::StringLiterals;

class TestTextViewLayout : public TextViewFixture {
    Q_OBJECT

private slots:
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
};

// --- drawing helpers

void TestTextViewLayout::partial_repaints_match_a_full_one_data() {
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

void TestTextViewLayout::partial_repaints_match_a_full_one() {
    // After each step the screen holds what the view drew then (only what changed, and
    // moved pixels when scrolling); it must be what drawing everything afresh gives.
    QFETCH(QStringList, script);
    QString text = numbered_lines(120, 3);
    text.insert(text.indexOf(u"line 002"), QString(300, u'#'));
    load(u"|"_s + text);
    QScreen* screen = view_->screen();
    const auto shown = [&] {
        // Twice: a range widened while drawing redraws the scroll bar in the next pass.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return screen->grabWindow(view_->winId()).toImage();
    };
    for (const QString& step : script) {
        run({step});
        const QImage partial = shown();
        view_->viewport()->update();
        const QImage full = shown();
        QVERIFY2(partial == full, qPrintable(u"after "_s + step));
    }
}

void TestTextViewLayout::horizontal_range_follows_the_widest_line_data() {
    QTest::addColumn<QString>("line"); // the widest line, all of one letter

    // Both wider than the letter the view estimates widths by.
    QTest::newRow("wide letters") << QString(400, u'w');
    QTest::newRow("kanji") << QString(300, u'日');
}

void TestTextViewLayout::horizontal_range_follows_the_widest_line() {
    // The widest line far below the screen, never laid out: the range comes from the
    // model's longest line, and shrinks when that line goes or gets shorter. Lines on
    // screen widen it to their drawn width.
    QFETCH(QString, line);
    const qsizetype length = line.size();
    QString text = numbered_lines(500, 3);
    const qsizetype long_start = text.size();
    text += line + u"\nend"_s;
    load(u"|"_s + text);
    QScrollBar* bar = view_->horizontalScrollBar();
    const auto range_once_drawn = [&] {
        view_->viewport()->repaint();
        return bar->maximum();
    };
    const int estimated = bar->maximum();
    QVERIFY2(estimated > 0, qPrintable(QString::number(estimated)));

    // Typing and erasing in the line while it is scrolled sideways leave the view where
    // it is: the caret stays on screen, where it was drawn.
    view_->set_caret(long_start + length * 2 / 3);
    view_->viewport()->repaint();
    bar->setValue(bar->value() + view_->caret_rect().x() - 100);
    view_->viewport()->repaint();
    const int scrolled = bar->value();
    const int caret_x = view_->caret_rect().x();
    QVERIFY2(scrolled > 0 && caret_x > 90 && caret_x < 110,
             qPrintable(u"scrolled to %1, the caret at x %2"_s.arg(scrolled).arg(caret_x)));
    for (const QString& keys : {u"A"_s, u"Backspace"_s, u"Backspace"_s, u"Del"_s}) {
        press(keys);
        view_->viewport()->repaint();
        QVERIFY2(bar->value() == scrolled && std::abs(view_->caret_rect().x() - caret_x) < 40,
                 qPrintable(u"after %1: scrolled to %2, the caret at x %3"_s.arg(keys)
                                .arg(bar->value())
                                .arg(view_->caret_rect().x())));
    }

    load(u"|"_s + text);
    view_->select(long_start + length / 4, long_start + length); // three quarters of it
    const int wide = range_once_drawn();
    QVERIFY2(wide >= estimated, qPrintable(u"%1 %2"_s.arg(wide).arg(estimated)));
    press(u"Del"_s);
    const int shorter = range_once_drawn();
    QVERIFY2(shorter > 0 && shorter < wide, qPrintable(u"%1 %2"_s.arg(shorter).arg(wide)));
    view_->select(long_start, long_start + length / 4 + 1);
    press(u"Del"_s);
    QCOMPARE(range_once_drawn(), 0);
    view_->undo();
    QCOMPARE(range_once_drawn(), shorter);
    view_->undo();
    QCOMPARE(range_once_drawn(), wide);

    // Not while the slider is held: it shrinks when let go.
    bar->setSliderDown(true);
    view_->redo();
    view_->redo();
    QCOMPARE(range_once_drawn(), wide);
    bar->setSliderDown(false);
    QCOMPARE(range_once_drawn(), 0);
}

void TestTextViewLayout::typing_over_a_selection_in_a_long_line_leaves_the_view_data() {
    QTest::addColumn<int>("selected"); // units after the caret

    // The line is cut every 1024 kanji; the caret stands 20 before the fifth cut, in a
    // segment laid out with the two before it, after two never laid out.
    QTest::newRow("inside a segment") << 10;
    QTest::newRow("across a cut") << 200;
    QTest::newRow("across a cut, to near the end") << 700;
}

void TestTextViewLayout::typing_over_a_selection_in_a_long_line_leaves_the_view() {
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
    view_->select(caret + selected, caret);
    type(view_.get(), u"a"_s);
    view_->viewport()->repaint();
    QCOMPARE(view_->plain_text().mid(caret - 1, 3), u"日a日"_s);
    QVERIFY2(bar->value() == scrolled && std::abs(view_->caret_rect().x() - caret_x) < 40,
             qPrintable(u"scrolled from %1 to %2, the caret at x %3"_s.arg(scrolled)
                            .arg(bar->value())
                            .arg(view_->caret_rect().x())));
}

void TestTextViewLayout::long_line_geometry_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("scrolled");   // measured with the view at the line's end
    QTest::addColumn<bool>("descending"); // measured from the last character back

    QTest::newRow("600 units") << 600 << false << false;
    QTest::newRow("20000 units") << 20000 << false << false;
    QTest::newRow("20000 units, at the end") << 20000 << true << false;
    QTest::newRow("20000 units, from the end back") << 20000 << false << true;
}

void TestTextViewLayout::long_line_geometry() {
    QFETCH(int, length);
    QFETCH(bool, scrolled);
    QFETCH(bool, descending);
    const QString unit = u"ab\t日本語 cd テキスト,"_s;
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
        QCOMPARE(cell.y(), margin + view_->line_height());
        QCOMPARE(view_->offset_at(middle(cell)), start + i);
        left[i] = cell.x();
    }
    for (int i = 1; i < length && !descending; ++i)
        QVERIFY2(left[i] > left[i - 1], qPrintable(u"column %1"_s.arg(i)));
    // Drawn, the line keeps its measures.
    view_->viewport()->grab();
    for (int i = 0; i < length; i += 97)
        QCOMPARE(view_->offset_at(middle(view_->character_rect(start + i))), start + i);
}

void TestTextViewLayout::caret_in_a_long_line_stays_on_screen_once_drawn_data() {
    QTest::addColumn<QString>("unit");

    QTest::newRow("latin") << u"lorem ipsum "_s;
    QTest::newRow("tabs and kanji") << u"長い行 long line\t"_s;
    QTest::newRow("kanji without spaces") << u"日本語のテキスト、"_s;
}

void TestTextViewLayout::caret_in_a_long_line_stays_on_screen_once_drawn() {
    // Segments not drawn yet are only estimated: wherever the caret lands, drawing the
    // screen around it must not push it off the screen.
    QFETCH(QString, unit);
    const QString line = unit.repeated(6000 / unit.size());
    QWidget* viewport = view_->viewport();
    for (qsizetype column = 700; column < line.size(); column += 61) {
        view_->replace_text(buffer_of(line));
        viewport->grab();
        view_->set_caret(column);
        for (int paint = 0; paint < 2; ++paint) {
            viewport->grab();
            const QRect caret = view_->caret_rect();
            QVERIFY2(caret.left() >= 0 && caret.right() < viewport->width(),
                     qPrintable(u"column %1: the caret at x %2"_s.arg(column).arg(caret.left())));
            QCOMPARE(view_->offset_at(middle(caret)), column);
        }
    }
}

void TestTextViewLayout::end_of_a_five_megabyte_line_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("extends");

    QTest::newRow("end") << u"End"_s << false;
    QTest::newRow("ctrl+end") << u"Ctrl+End"_s << false;
    QTest::newRow("shift+end") << u"Shift+End"_s << true;
}

void TestTextViewLayout::end_of_a_five_megabyte_line() {
    QFETCH(QString, keys);
    QFETCH(bool, extends);
    const QString line = u"abc def\t日本語のテキスト "_s.repeated(5'000'000 / 16);
    view_->replace_text(buffer_of(line));
    press(keys);
    QCOMPARE(view_->caret(), line.size());
    QCOMPARE(view_->anchor(), extends ? 0 : line.size());
    QScrollBar* horizontal = view_->horizontalScrollBar();
    const QRect visible = view_->viewport()->rect();
    for (int round = 0; round < 2; ++round) {
        QVERIFY(horizontal->value() > 0);
        QVERIFY2(horizontal->maximum() - horizontal->value() < horizontal->pageStep(),
                 qPrintable(u"%1 of %2"_s.arg(horizontal->value()).arg(horizontal->maximum())));
        QVERIFY2(visible.contains(view_->caret_rect()), "the caret is off the screen");
        QCOMPARE(view_->offset_at(middle(view_->caret_rect())), line.size());
        // Drawing lays out the segments on the screen, which may correct their widths.
        view_->viewport()->grab();
    }
    if (extends)
        press(u"Right"_s);
    type(view_.get(), u"x"_s);
    QCOMPARE(view_->caret(), line.size() + 1);
    QVERIFY(visible.contains(view_->caret_rect()));
    press(u"Home"_s);
    QCOMPARE(view_->caret(), 0);
    QCOMPARE(horizontal->value(), 0);
}

void TestTextViewLayout::line_wider_than_an_int_of_pixels() {
    // A 300 MB line is billions of pixels wide. The same with a large font and twelve
    // million characters: End must bring the caret on screen, and what is typed there show.
    QFont large = view_->font();
    large.setPixelSize(400);
    view_->setFont(large);
    const qsizetype size = 12'000'000;
    QVERIFY2(QFontMetricsF(large).horizontalAdvance(u'x') * qreal(size) > 1.1 * INT_MAX,
             "not wide enough to test");
    const QString line = QString(size - 1, u'W') + u'>';
    view_->replace_text(buffer_of(line));
    view_->viewport()->grab();
    QScrollBar* horizontal = view_->horizontalScrollBar();
    press(u"End"_s);
    QCOMPARE(view_->caret(), size);
    const QRect visible = view_->viewport()->rect();
    for (int round = 0; round < 2; ++round) {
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
    QVERIFY(visible.contains(view_->character_rect(size).center()));
    QVERIFY(visible.contains(view_->caret_rect().center()));
    // The bar moves the view in coarser steps, all the way to either end.
    horizontal->setValue(0);
    QCOMPARE(view_->offset_at(QPoint(6, view_->caret_rect().center().y())), 0);
    horizontal->setValue(horizontal->maximum());
    QVERIFY(visible.contains(view_->character_rect(size).center()));
    press(u"Home"_s);
    QCOMPARE(horizontal->value(), 0);
    QVERIFY(visible.contains(view_->caret_rect().center()));
}

void TestTextViewLayout::control_characters_are_one_stop_each_data() {
    QTest::addColumn<QString>("text");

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

void TestTextViewLayout::control_characters_are_one_stop_each() {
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
        if (text.at(i) == u'\n')
            continue;
        const QRect cell = view_->character_rect(i);
        QVERIFY2(cell.width() > 0, qPrintable(u"unit %1"_s.arg(i)));
        QCOMPARE(view_->offset_at(middle(cell)), i);
        if (i > 0 && text.at(i - 1) != u'\n')
            QVERIFY(cell.x() > view_->character_rect(i - 1).x());
    }
    view_->select_all();
    view_->viewport()->grab();
    QCOMPARE(view_->plain_text(), text);
    view_->set_caret(text.size());
    for (qsizetype i = text.size(); i > 0; --i) {
        press(u"Backspace"_s);
        QCOMPARE(view_->plain_text(), text.left(i - 1));
    }
}

// Each named line as a row in the default font and in the window's: the glyphs each takes
// from other fonts differ.
static void add_rows_in_both_fonts(const QList<std::pair<QString, QString>>& lines) {
    for (const auto& [name, line] : lines) {
        QTest::newRow(qPrintable(name)) << line << QFont();
        QTest::newRow(qPrintable(name + u", window's font"_s)) << line << quorlin::editor_font();
    }
}

void TestTextViewLayout::no_point_or_arrow_key_splits_a_character_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QFont>("font");
    const QList<std::pair<QString, QString>> lines{
        {u"emoji in Hebrew"_s, u"\u05E9\u05DC\u05D5\U0001F600\u05DDZ9 \u05E9"_s},
        {u"emoji in Arabic"_s, u"\u0627\u0628\U0001F44D\U0001F3FD\u062A cd"_s},
        {u"emoji in Latin"_s, u"ab\U0001F600c\U0001F44D\U0001F3FDd"_s},
        {u"astral letters, right to left"_s, u"\U00010900\U00010901 \u05D0\U00010902"_s},
    };
    add_rows_in_both_fonts(lines);
}

void TestTextViewLayout::no_point_or_arrow_key_splits_a_character() {
    // Clicks, drags and drops land at the offset of a point: never between the two
    // halves of a surrogate pair, wherever the point is in the line.
    QFETCH(QString, line);
    QFETCH(QFont, font);
    view_->setFont(font);
    load(u"|"_s + line + u"\n"_s + line);
    view_->viewport()->grab();
    const QRect start = view_->character_rect(0);
    const QRect end = view_->character_rect(line.size());
    for (int x = 0; x <= end.right() + 4; ++x) {
        for (const int row : {0, 1}) {
            const qsizetype at =
                view_->offset_at(QPoint(x, start.center().y() + row * view_->line_height()));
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
            view_->set_caret(from);
            press(keys);
            QVERIFY2(!inside_pair(line, view_->caret()),
                     qPrintable(u"%1 from %2: %3"_s.arg(keys).arg(from).arg(view_->caret())));
        }
    }
}

void TestTextViewLayout::left_and_right_pass_every_stop_once_then_leave_the_line_data() {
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

void TestTextViewLayout::left_and_right_pass_every_stop_once_then_leave_the_line() {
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
    QList<qsizetype> stops;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line);
    for (qsizetype at = 0; at >= 0; at = graphemes.toNextBoundary())
        stops.append(start + at);
    const bool right_to_left = line.isRightToLeft();
    const QString onwards = right_to_left ? u"Left"_s : u"Right"_s;
    const QString back = right_to_left ? u"Right"_s : u"Left"_s;
    // Offsets, a run of consecutive ones as "first..last".
    const auto show = [](const QList<qsizetype>& offsets) {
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
        view_->set_caret(from);
        QList<qsizetype> visited{from};
        for (qsizetype press_count = 0; press_count <= stops.size(); ++press_count) {
            press(keys);
            if (keys.startsWith(u"Shift+") && view_->anchor() != from)
                return QList<qsizetype>{-1, view_->anchor()};
            visited.append(view_->caret());
            if (view_->caret() < start || view_->caret() > end)
                break;
        }
        return visited;
    };
    const QList<qsizetype> forth = walk(start, onwards);
    QList<qsizetype> sorted = forth.first(forth.size() - 1);
    std::sort(sorted.begin(), sorted.end());
    QVERIFY2(sorted == stops && forth.last() == end + 1,
             qPrintable(onwards + u": "_s + show(forth)));
    const QList<qsizetype> there_and_back = walk(forth.at(forth.size() - 2), back);
    QList<qsizetype> expected = forth.first(forth.size() - 1);
    std::reverse(expected.begin(), expected.end());
    expected.append(start - 1);
    QVERIFY2(there_and_back == expected, qPrintable(back + u": "_s + show(there_and_back)));
    QCOMPARE(walk(start, u"Shift+"_s + onwards), forth);
    QCOMPARE(walk(forth.at(forth.size() - 2), u"Shift+"_s + back), there_and_back);
}

void TestTextViewLayout::right_to_left_runs_are_drawn_in_visual_order_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("rtl_from"); // a right-to-left run of three letters
    QTest::newRow("Hebrew in a short line") << u"abc \u05D0\u05D1\u05D2 def"_s << qsizetype(4);
    QTest::newRow("Arabic in a short line") << u"ab \u0627\u0628\u062A cd"_s << qsizetype(3);
    // Past the first segment of a line long enough to be cut.
    QTest::newRow("Hebrew deep in a long line")
        << QString(5000, u'x') + u" \u05D0\u05D1\u05D2 y"_s << qsizetype(5001);
}

void TestTextViewLayout::right_to_left_runs_are_drawn_in_visual_order() {
    QFETCH(QString, text);
    QFETCH(qsizetype, rtl_from);
    view_->replace_text(buffer_of(text));
    view_->set_caret(rtl_from + 1);
    view_->viewport()->grab();
    // In logical order the run's letters come first to last; on screen they run from
    // right to left, between the left-to-right text around them.
    const QRect first = view_->character_rect(rtl_from);
    const QRect second = view_->character_rect(rtl_from + 1);
    const QRect third = view_->character_rect(rtl_from + 2);
    QVERIFY2(first.x() > second.x() && second.x() > third.x(),
             qPrintable(u"%1 %2 %3"_s.arg(first.x()).arg(second.x()).arg(third.x())));
    QVERIFY(third.x() > view_->character_rect(rtl_from - 1).x());
    QVERIFY(first.x() < view_->character_rect(rtl_from + 4).x());
    QCOMPARE(view_->plain_text(), text);
}

QTEST_MAIN(TestTextViewLayout)
#include "tst_text_view_layout.moc"
