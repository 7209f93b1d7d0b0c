// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The text view driven from the keyboard: typing, the keys that edit and move (by whole
// characters, also in right-to-left runs; by words, lines and pages), keys with modifiers,
// the undo and redo keys it leaves to the window, and word moves in a word longer than the
// search for its ends.
//
// Texts in the tables are marked: '|' is the caret, '^' the anchor when there is a
// selection.

#include "text_view_fixture.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QTest>
#include <algorithm>

using namespace Qt::StringLiterals;

// Checks key handling by comparing whole states. Qt Test runs a test slot once per row of its data
// slot. Most tests load a marked text into the fixture's view, send keys and compare the view's
// text, caret and anchor, written back as one marked string, with the expected one, so a wrong
// selection fails like a wrong letter. The paging, undo and long-word tests read the view's
// offsets, scroll position or history directly, since a fixed string cannot express what they
// expect. State goes through the shared `view_`, so the text and caret must be set before the keys
// are sent.
class TestTextViewKeys : public TextViewFixture {
    Q_OBJECT

private slots:
    // Qt Test pairs the slots by name: `typing_data` fills the table that `typing` reads. Renaming
    // one without the other leaves the test without its rows.
    void typing_data();
    void typing();
    void keys_data();
    void keys();
    void page_keys_data();
    void page_keys();
    void modified_keys_data();
    void modified_keys();
    void undo_and_redo_keys_are_left_to_the_window_data();
    void undo_and_redo_keys_are_left_to_the_window();
    void word_moves_in_a_word_longer_than_the_search_stay_between_characters_data();
    void word_moves_in_a_word_longer_than_the_search_stay_between_characters();
};

// --- keys

void TestTextViewKeys::typing_data() {
    // The values streamed into a row must follow the order and the types of these columns, and
    // QFETCH in the test finds them again by name.
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("after");

    QTest::newRow("latin") << u"|"_s << u"Hello, world"_s << u"Hello, world|"_s;
    QTest::newRow("japanese in the middle")
        << u"前|後"_s << u"日本語です"_s << u"前日本語です|後"_s;
    // The emoji is two UTF-16 units that arrive in one event, so the caret goes from offset 1 to
    // 3.
    QTest::newRow("a surrogate pair in one key") << u"a|b"_s << u"😀"_s << u"a😀|b"_s;
    QTest::newRow("letters of the supplementary planes") << u"|"_s << u"𝐀𠀋"_s << u"𝐀𠀋|"_s;
    // Here the tab comes as typed text; the Tab key itself has rows in the table of `keys`.
    QTest::newRow("a tab") << u"a|b"_s << u"\t"_s << u"a\t|b"_s;
    QTest::newRow("over a selection") << u"ab^cd|ef"_s << u"日"_s << u"ab日|ef"_s;
    // The caret (2) stands before the anchor (4). The range between them is replaced whichever end
    // the caret is on, and the expected text has no '^': the selection is gone afterwards.
    QTest::newRow("over a backward selection") << u"ab|cd^ef"_s << u"x"_s << u"abx|ef"_s;
    QTest::newRow("on the second line") << u"one\n|"_s << u"two"_s << u"one\ntwo|"_s;
    // Format characters that keyboard layouts send (Persian's ZWNJ, the joiner, the marks
    // that set the direction) are text; so are private-use characters.
    QTest::newRow("zero width non-joiner") << u"می|"_s << u"\u200Cخواهم"_s << u"می\u200Cخواهم|"_s;
    QTest::newRow("zero width joiner") << u"a|"_s << u"\u200D"_s << u"a\u200D|"_s;
    QTest::newRow("direction marks") << u"|"_s << u"\u200E\u200F"_s << u"\u200E\u200F|"_s;
    // U+E000 has no assigned character, so a filter that let through just printable or assigned
    // characters would drop it.
    QTest::newRow("a private-use character") << u"|"_s << u"\uE000"_s << u"\uE000|"_s;
    // Control characters that come as a key's text are keys, not text.
    QTest::newRow("escape and other controls are not typed")
        << u"a|b"_s << u"\u001B\u0001\u007F\u0085"_s << u"a|b"_s;
}

void TestTextViewKeys::typing() {
    QFETCH(QString, before);
    QFETCH(QString, typed);
    QFETCH(QString, after);
    load(before);
    type(view_.get(), typed);
    // One comparison covers text, caret and anchor, because the marks are part of the string.
    QCOMPARE(marked_of(*view_), after);
}

void TestTextViewKeys::keys_data() {
    QTest::addColumn<QString>("before");
    // Entries are applied in order. One is a key with its modifiers or, with the prefix "type:",
    // text to type, as in the last row.
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("after");

    // Three emoji of two units each and two joiners: 8 UTF-16 units that count as one character.
    // Deleting by code point would leave the rest of the sequence behind.
    const QString family = u"👩\u200D👩\u200D👧"_s;
    // Two units, neither of them a surrogate, so looking for surrogate pairs is not enough to keep
    // the letter and its accent together.
    const QString accent = u"e\u0301"_s;

    // Whole grapheme clusters, never half of one.
    QTest::newRow("backspace: surrogate pair") << u"a😀|b"_s << QStringList{"Backspace"} << u"a|b"_s;
    QTest::newRow("delete: surrogate pair") << u"a|😀b"_s << QStringList{"Del"} << u"a|b"_s;
    QTest::newRow("backspace: emoji sequence")
        << u"x"_s + family + u"|y"_s << QStringList{"Backspace"} << u"x|y"_s;
    QTest::newRow("delete: emoji sequence")
        << u"x|"_s + family + u"y"_s << QStringList{"Del"} << u"x|y"_s;
    // A flag is two regional indicators, 4 units. The four indicators here pair up from the start
    // of the run, so Backspace at 8 must remove exactly the last two and leave the caret at 4.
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
    // Each press passes two units: the caret goes 4, 2, 0 while the anchor stays at 4.
    QTest::newRow("shift+left: surrogate pairs")
        << u"😀😀|"_s << QStringList{"Shift+Left", "Shift+Left"} << u"|😀😀^"_s;

    QTest::newRow("backspace joins lines")
        << u"ab\n|cd"_s << QStringList{"Backspace"} << u"ab|cd"_s;
    QTest::newRow("delete joins lines") << u"ab|\ncd"_s << QStringList{"Del"} << u"ab|cd"_s;
    QTest::newRow("backspace at the start") << u"|ab"_s << QStringList{"Backspace"} << u"|ab"_s;
    QTest::newRow("delete at the end") << u"ab|"_s << QStringList{"Del"} << u"ab|"_s;
    // Removing the selection uses up the key press: the "a" before it stays.
    QTest::newRow("backspace removes the selection")
        << u"a^bc|d"_s << QStringList{"Backspace"} << u"a|d"_s;
    QTest::newRow("delete removes a backward selection")
        << u"a|bc^d"_s << QStringList{"Del"} << u"a|d"_s;
    // Return and the keypad's Enter are different key codes in Qt, so each needs its own row.
    QTest::newRow("return") << u"ab|cd"_s << QStringList{"Return"} << u"ab\n|cd"_s;
    QTest::newRow("enter") << u"ab|cd"_s << QStringList{"Enter"} << u"ab\n|cd"_s;
    QTest::newRow("return replaces the selection")
        << u"a^bc|d"_s << QStringList{"Return"} << u"a\n|d"_s;
    QTest::newRow("tab") << u"a|b"_s << QStringList{"Tab"} << u"a\t|b"_s;
    // Qt normally uses Tab to move the focus between widgets; in this view it has to insert a
    // character, also when pressed again.
    QTest::newRow("tab twice") << u"|"_s << QStringList{"Tab", "Tab"} << u"\t\t|"_s;

    // The caret is at 1 and the anchor at 3. Right goes to 3, the end of the selection, not one
    // character on from the caret to 2.
    QTest::newRow("right collapses a selection to its end")
        << u"a|bc^d"_s << QStringList{"Right"} << u"abc|d"_s;
    QTest::newRow("left collapses a selection to its start")
        << u"a^bc|d"_s << QStringList{"Left"} << u"a|bcd"_s;
    // With Shift the selection is not collapsed: the caret steps from 3 to 2 and the anchor stays
    // at 1.
    QTest::newRow("shift+left shrinks a selection")
        << u"a^bc|d"_s << QStringList{"Shift+Left"} << u"a^b|cd"_s;
    QTest::newRow("right at the end") << u"ab|"_s << QStringList{"Right"} << u"ab|"_s;
    QTest::newRow("left at the start") << u"|ab"_s << QStringList{"Left"} << u"|ab"_s;
    QTest::newRow("right over a line break")
        << u"ab|\ncd"_s << QStringList{"Right"} << u"ab\n|cd"_s;

    // In right-to-left text the arrows move the way they point on the screen: Right goes
    // back in the text, Left forward.
    const QString hebrew = u"אבג"_s;
    // The Hebrew letters hold offsets 3 to 5. From 4, Right goes to 3, and Left in the next row
    // goes to 5.
    QTest::newRow("right inside a hebrew run")
        << u"ab א|בג cd"_s << QStringList{"Right"} << u"ab |אבג cd"_s;
    QTest::newRow("left inside a hebrew run")
        << u"ab א|בג cd"_s << QStringList{"Left"} << u"ab אב|ג cd"_s;
    // The key points left, yet the caret ends after the anchor in the text: anchor 4, caret 5.
    QTest::newRow("shift+left inside a hebrew run")
        << u"ab א|בג cd"_s << QStringList{"Shift+Left"} << u"ab א^ב|ג cd"_s;
    QTest::newRow("left from the start of a hebrew line")
        << u"|שלום"_s << QStringList{"Left", "Left"} << u"של|ום"_s;
    QTest::newRow("right in a hebrew line") << u"של|ום"_s << QStringList{"Right"} << u"ש|לום"_s;
    // A Hebrew line starts at its right edge, so Right there leaves the line backwards, from
    // offset 3 to 2, the end of the line above.
    QTest::newRow("right at the right edge of a hebrew line goes to the line before")
        << u"ab\n|שלום"_s << QStringList{"Right"} << u"ab|\nשלום"_s;
    QTest::newRow("left in an arabic line") << u"مر|حبا"_s << QStringList{"Left"} << u"مرح|با"_s;
    QTest::newRow("left and right come back in a hebrew run")
        << u"x ש|לום y"_s << QStringList{"Left", "Right"} << u"x ש|לום y"_s;

    // Ctrl+Right stops at the start of the next word, past the space: 0 to 6. With no further word
    // it goes to the end of the text, as the next row shows.
    QTest::newRow("ctrl+right") << u"|hello world"_s << QStringList{"Ctrl+Right"}
                                << u"hello |world"_s;
    QTest::newRow("ctrl+right twice")
        << u"|hello world"_s << QStringList{"Ctrl+Right", "Ctrl+Right"} << u"hello world|"_s;
    // The line break is a stop of its own: the caret goes from 2 to 3 and not on past "cd".
    QTest::newRow("ctrl+right at a line's end")
        << u"ab|\ncd"_s << QStringList{"Ctrl+Right"} << u"ab\n|cd"_s;
    QTest::newRow("ctrl+left inside a word")
        << u"hello wor|ld"_s << QStringList{"Ctrl+Left"} << u"hello |world"_s;
    QTest::newRow("ctrl+left at a word's start")
        << u"hello |world"_s << QStringList{"Ctrl+Left"} << u"|hello world"_s;
    // Backwards, too, the line break is a stop: 3 to 2, not to the start of "ab".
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
    // Unlike Ctrl+Right, which would go to 6, Ctrl+Del stops at the word's end and removes 0 to 5,
    // so the space stays.
    QTest::newRow("ctrl+delete") << u"|hello world"_s << QStringList{"Ctrl+Del"} << u"| world"_s;
    QTest::newRow("ctrl+delete inside a word")
        << u"hel|lo world"_s << QStringList{"Ctrl+Del"} << u"hel| world"_s;
    // Before a space it removes the space together with the word after it, 5 to 11.
    QTest::newRow("ctrl+delete before a space")
        << u"hello| world"_s << QStringList{"Ctrl+Del"} << u"hello|"_s;
    // Just the selected "wo" goes; the word move that the key makes without a selection is not
    // added to it.
    QTest::newRow("ctrl+backspace removes the selection")
        << u"hello ^wo|rld"_s << QStringList{"Ctrl+Backspace"} << u"hello |rld"_s;

    QTest::newRow("home") << u"ab\ncd|ef"_s << QStringList{"Home"} << u"ab\n|cdef"_s;
    // End stops before the line break, at offset 7; one further would already be the next line.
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

    // The caret wants column 3. The middle line has two characters, so it stops at offset 9, but
    // the wish is kept and the second Down reaches 13, column 3 again.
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
    // Home makes 0 the wanted column; had the first column survived, the last Down would land in
    // column 3.
    QTest::newRow("a sideways move forgets the column")
        << u"abc|def\nab\nabcdef"_s << QStringList{"Down", "Home", "Down"}
        << u"abcdef\nab\n|abcdef"_s;
    // With no line above, the caret keeps its place and does not jump to the line's start.
    QTest::newRow("up on the first line") << u"ab|c\nabc"_s << QStringList{"Up"} << u"ab|c\nabc"_s;
    QTest::newRow("shift+down") << u"ab|c\nabc"_s << QStringList{"Shift+Down"} << u"ab^c\nab|c"_s;
    // The wanted column also survives while selecting: the caret goes 2, 6, 9, being held at the
    // end of "a" on the way, and the anchor stays at 2.
    QTest::newRow("shift+down twice keeps the column")
        << u"ab|cd\na\nabcd"_s << QStringList{"Shift+Down", "Shift+Down"} << u"ab^cd\na\nab|cd"_s;
    QTest::newRow("shift+up") << u"abc\nab|c"_s << QStringList{"Shift+Up"} << u"ab|c\nab^c"_s;

    // The anchor goes to the start and the caret to the end, wherever the caret was before.
    QTest::newRow("select all") << u"ab|\ncd"_s << QStringList{"Ctrl+A"} << u"^ab\ncd|"_s;
    QTest::newRow("select all, then typing replaces it")
        << u"ab|\ncd"_s << QStringList{"Ctrl+A", "type:x"} << u"x|"_s;
}

void TestTextViewKeys::keys() {
    QFETCH(QString, before);
    QFETCH(QStringList, keys);
    QFETCH(QString, after);
    load(before);
    run(keys);
    QCOMPARE(marked_of(*view_), after);
}

void TestTextViewKeys::page_keys_data() {
    // Lines "line 000" to "line 299" with the caret in column 3. Expected lines and first
    // visible lines are counted in pages (full rows) from the top, or from the last line and
    // the last scroll position where `from_bottom`.
    QTest::addColumn<int>("start_line");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<bool>("from_bottom");
    QTest::addColumn<int>("line_pages");
    QTest::addColumn<int>("first_pages");
    // Whether the anchor stays at the starting offset; otherwise it must follow the caret.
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

void TestTextViewKeys::page_keys() {
    QFETCH(int, start_line);
    QFETCH(QStringList, keys);
    QFETCH(bool, from_bottom);
    QFETCH(int, line_pages);
    QFETCH(int, first_pages);
    QFETCH(bool, extends);
    view_->replace_text(buffer_of(numbered_lines(300, 3).chopped(1)));
    const qsizetype start = qsizetype(start_line) * 9 + 3;
    view_->set_caret(start);
    // The page length depends on the window and font, so it is measured here and the table's page
    // counts are multiplied by it.
    const int rows = visible_rows();
    QVERIFY(rows > 2);
    const int last_first = 300 - rows;
    // Setting the caret on the last line must already have scrolled to the end, or the pages would
    // be counted from a wrong position.
    if (from_bottom)
        QCOMPARE(view_->first_visible_line(), last_first);

    run(keys);
    const int line = std::clamp((from_bottom ? 299 : 0) + line_pages * rows, 0, 299);
    const int first =
        std::clamp((from_bottom ? last_first : 0) + first_pages * rows, 0, last_first);
    QCOMPARE(view_->caret(), qsizetype(line) * 9 + 3);
    QCOMPARE(view_->first_visible_line(), first);
    QCOMPARE(view_->anchor(), extends ? start : view_->caret());
}

void TestTextViewKeys::modified_keys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text"); // what the key event carries
    QTest::addColumn<QString>("after");

    QTest::newRow("shift types the capital")
        << int(Qt::Key_A) << int(Qt::ShiftModifier) << u"A"_s << u"xA|"_s;
    // Windows reports AltGr as Ctrl+Alt, so these two together must not suppress the text. What is
    // inserted is the event's text, not the letter of the key.
    QTest::newRow("altgr, as ctrl+alt, types")
        << int(Qt::Key_Q) << int(Qt::ControlModifier | Qt::AltModifier) << u"@"_s << u"x@|"_s;
    QTest::newRow("a keypad digit types")
        << int(Qt::Key_5) << int(Qt::KeypadModifier) << u"5"_s << u"x5|"_s;
    // The event does carry a "q", so the view has to turn it down because of the modifier, not for
    // want of text.
    QTest::newRow("ctrl makes no character")
        << int(Qt::Key_Q) << int(Qt::ControlModifier) << u"q"_s << u"x|"_s;
    QTest::newRow("meta makes no character")
        << int(Qt::Key_X) << int(Qt::MetaModifier) << u"x"_s << u"x|"_s;
    QTest::newRow("escape is no character") << int(Qt::Key_Escape) << 0 << u"\x1b"_s << u"x|"_s;
}

void TestTextViewKeys::modified_keys() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(QString, after);
    load(u"x|"_s);
    // Key, text and modifiers are passed separately, which allows pairs such as Key_Q with "@".
    // Click sends a press and a release.
    QTest::sendKeyEvent(QTest::Click, view_.get(), Qt::Key(key), text,
                        Qt::KeyboardModifiers(modifiers));
    QCOMPARE(marked_of(*view_), after);
}

void TestTextViewKeys::undo_and_redo_keys_are_left_to_the_window_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("taken"); // whether the view takes the key from the window

    // Which keys mean redo differs between platforms, so both common ones are listed beside Ctrl+Z
    // and must be left alone everywhere.
    QTest::newRow("ctrl+z") << u"Ctrl+Z"_s << false;
    QTest::newRow("ctrl+y") << u"Ctrl+Y"_s << false;
    QTest::newRow("ctrl+shift+z") << u"Ctrl+Shift+Z"_s << false;
    // A key of the view's own, against which the ones above are measured.
    QTest::newRow("ctrl+c") << u"Ctrl+C"_s << true;
}

void TestTextViewKeys::undo_and_redo_keys_are_left_to_the_window() {
    QFETCH(QString, keys);
    QFETCH(bool, taken);
    type(view_.get(), u"abc"_s);
    press(u"Shift+Left"_s);
    // Puts the history to use first, so that the state recorded next is one that came through undo
    // and redo.
    view_->undo();
    view_->redo();
    const QString before = marked_of(*view_);
    // Read from the model, not written as a number, so the test does not depend on how typing is
    // grouped into steps.
    const qsizetype steps = view_->model().undo_count();
    const bool could_redo = view_->model().can_redo();
    const QKeyCombination key = QKeySequence::fromString(keys)[0];

    // Qt sends this event before a key can trigger a shortcut. Accepting it claims the key for the
    // widget, and the window's shortcut would then not run.
    QKeyEvent shortcut(QEvent::ShortcutOverride, key.key(), key.keyboardModifiers());
    // Key events are created accepted. Without this, a view that never looked at the event would
    // seem to have taken the key.
    shortcut.ignore();
    QCoreApplication::sendEvent(view_.get(), &shortcut);
    QCOMPARE(shortcut.isAccepted(), taken);

    // Left accepted as created, so for the undo and redo keys the handling must ignore it
    // explicitly or by QWidget's default.
    QKeyEvent pressed(QEvent::KeyPress, key.key(), key.keyboardModifiers());
    QCoreApplication::sendEvent(view_.get(), &pressed);
    QCOMPARE(pressed.isAccepted(), taken);
    // Copying changes neither text, selection nor history, so these checks hold for the Ctrl+C row
    // as well.
    QCOMPARE(marked_of(*view_), before);
    QCOMPARE(view_->model().undo_count(), steps);
    QCOMPARE(view_->model().can_redo(), could_redo);
}

void TestTextViewKeys::word_moves_in_a_word_longer_than_the_search_stay_between_characters_data() {
    // One word of 2100 units, letters of both planes alternating, so that a search window
    // of any even reach ends inside a pair somewhere.
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<QString>("keys");

    // An offset lies inside a pair when dividing it by 3 leaves 2. A search reaching back 1000
    // units from here would end at 1100, which is 3 * 366 + 2.
    QTest::newRow("ctrl+left from the end") << qsizetype(2100) << u"Ctrl+Left"_s;
    QTest::newRow("ctrl+right from the second letter") << qsizetype(1) << u"Ctrl+Right"_s;
    // Starting at 1 and at 3 catches different reaches: 1000 units from 1 end inside a pair at
    // 1001, and 512 from 3 at 515.
    QTest::newRow("ctrl+right from the third letter") << qsizetype(3) << u"Ctrl+Right"_s;
    QTest::newRow("ctrl+backspace from the end") << qsizetype(2100) << u"Ctrl+Backspace"_s;
    QTest::newRow("ctrl+delete from the second letter") << qsizetype(1) << u"Ctrl+Del"_s;
    QTest::newRow("ctrl+shift+left from the end") << qsizetype(2100) << u"Ctrl+Shift+Left"_s;
}

void TestTextViewKeys::word_moves_in_a_word_longer_than_the_search_stay_between_characters() {
    QFETCH(qsizetype, start);
    QFETCH(QString, keys);
    // Three units 700 times make the 2100 that the table uses as the end of the text.
    const QString word = u"a𝐀"_s.repeated(700);
    view_->replace_text(buffer_of(word));
    view_->set_caret(start);
    press(keys);
    // Read after the key, because two of the keys delete: the caret and anchor are offsets into
    // the text as it is now.
    const QString text = view_->plain_text();
    // Guards against a key that does nothing, which would pass the checks below. Ctrl+Del can
    // leave the caret where it was, so a changed text counts too.
    QVERIFY(view_->caret() != start || text != word);
    // How far the key goes is left open; the stop has to lie between characters, and the message
    // gives the offset if it does not.
    QVERIFY2(!inside_pair(text, view_->caret()), qPrintable(QString::number(view_->caret())));
    QVERIFY(!inside_pair(text, view_->anchor()));
    // Whatever was removed was whole characters.
    QVERIFY(text.isValidUtf16());
}

// Supplies `main` with an application object, which widgets need. The class with Q_OBJECT is
// defined in this .cpp, so moc's output is included after it.
QTEST_MAIN(TestTextViewKeys)
#include "tst_text_view_keys.moc"
