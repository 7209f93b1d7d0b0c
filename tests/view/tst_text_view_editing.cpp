// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What edits do to the text, the clipboard and the undo history, and what those who follow
// the view are told: the clipboard keys, copies that outlive the text they came from, undo
// steps, the change signals, and a long random session checked step by step against a copy
// of the text and of its undo history kept apart from the view.
//
// Texts in the tables are marked: '|' is the caret, '^' the anchor when there is a
// selection.

#include "text_view_fixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <cstdlib>

using namespace Qt::StringLiterals;
using quorlin::TextView;

class TestTextViewEditing : public TextViewFixture {
    Q_OBJECT

private slots:
    void clipboard_keys_data();
    void clipboard_keys();
    void copy_is_the_text_selected_when_copied_data();
    void copy_is_the_text_selected_when_copied();
    void undo_steps_data();
    void undo_steps();
    void signals_follow_every_change_data();
    void signals_follow_every_change();

    void random_session_keeps_view_and_text_in_step();

private:
    // What breaks the view's promises about its caret and geometry; empty when none does.
    QString inconsistency(const QString& expected);
};

void TestTextViewEditing::clipboard_keys_data() {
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
    QTest::newRow("paste brings CR LF and CR as LF")
        << u"a|b"_s << u"1\r\n2\r3"_s << u"Ctrl+V"_s << u"a1\n2\n3|b"_s << u"1\r\n2\r3"_s;
    QTest::newRow("paste of an empty clipboard changes nothing")
        << u"a^b|"_s << QString() << u"Ctrl+V"_s << u"a^b|"_s << QString();
    QTest::newRow("shift+delete cuts")
        << u"a^bc|"_s << u"old"_s << u"Shift+Del"_s << u"a|"_s << u"bc"_s;
    QTest::newRow("shift+insert pastes")
        << u"a|"_s << u"z"_s << u"Shift+Ins"_s << u"az|"_s << u"z"_s;
}

void TestTextViewEditing::clipboard_keys() {
    QFETCH(QString, before);
    QFETCH(QString, clipboard);
    QFETCH(QString, keys);
    QFETCH(QString, after);
    QFETCH(QString, clipboard_after);
    QClipboard* board = QGuiApplication::clipboard();
    if (clipboard.isNull())
        board->clear();
    else
        board->setText(clipboard);
    load(before);
    press(keys);
    QCOMPARE(marked_of(*view_), after);
    QCOMPARE(board->text(), clipboard_after.isNull() ? QString() : clipboard_after);
}

void TestTextViewEditing::copy_is_the_text_selected_when_copied_data() {
    // The text is made of pieces: the opened text with `typed` typed in at `typed_at`. The
    // selection [from, to) is copied (or cut), then `later` changes the text.
    QTest::addColumn<QString>("opened");
    QTest::addColumn<int>("typed_at");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("later");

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

void TestTextViewEditing::copy_is_the_text_selected_when_copied() {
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
    view_->select(0, std::min<qsizetype>(1, now.size()));
    press(u"Ctrl+V"_s);
    QCOMPARE(view_->plain_text(), selected + now.mid(1) + selected);
    view_->undo();
    QCOMPARE(view_->plain_text(), now + selected);
    view_->undo();
    QCOMPARE(view_->plain_text(), now);
    QCOMPARE(board->text(), selected);
}

void TestTextViewEditing::undo_steps_data() {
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
    QTest::newRow("typing over a selection")
        << u"hello ^world|"_s << QStringList{"type:X"} << u"hello X|"_s << 1 << u"hello world|"_s;
    QTest::newRow("typing japanese over a backward selection")
        << u"|日本^語"_s << QStringList{"type:あ"} << u"あ|語"_s << 1 << u"|日本語"_s;
    QTest::newRow("a moved caret ends the run")
        << u"|"_s << QStringList{"type:ab", "Left", "type:c"} << u"ac|b"_s << 2 << u"a|b"_s;
    QTest::newRow("a run of backspaces")
        << u"abc|"_s << QStringList{"Backspace", "Backspace"} << u"a|"_s << 1 << u"abc|"_s;
    QTest::newRow("a run of deletes")
        << u"|abc"_s << QStringList{"Del", "Del"} << u"|c"_s << 1 << u"|abc"_s;
    QTest::newRow("a run of deletes in the middle of a line")
        << u"one\ntw|o three"_s << QStringList{"Del", "Del", "Del"} << u"one\ntw|hree"_s << 1
        << u"one\ntw|o three"_s;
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

void TestTextViewEditing::undo_steps() {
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

void TestTextViewEditing::signals_follow_every_change_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("changes"); // text_changed: "offset removed inserted"

    QTest::newRow("typing") << u"ab|"_s << QStringList{"type:cd"} << QStringList{"2 0 1", "3 0 1"};
    QTest::newRow("typing over a selection")
        << u"a^bc|"_s << QStringList{"type:x"} << QStringList{"1 2 0", "1 0 1"};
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

void TestTextViewEditing::signals_follow_every_change() {
    // Whoever follows the signals (a status bar, the Cut and Copy commands) sees every
    // change of the text, the caret and the selection.
    QFETCH(QString, before);
    QFETCH(QStringList, script);
    QFETCH(QStringList, changes);
    load(before);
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
        caret = view_->caret();
        selected = selection();
    }
    QCOMPARE(told, changes);
    QCOMPARE(missed.join(u", "_s), QString());
}

// --- a long random session

QString TestTextViewEditing::inconsistency(const QString& expected) {
    TextView& view = *view_;
    // As the user sees it: drawn first, which lays out the segments on the screen.
    view.viewport()->grab();
    const QString text = view.plain_text();
    if (text != expected) {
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
    const qsizetype hit = view.offset_at(middle(caret));
    // Whole pixels cannot tell apart offsets drawn a pixel apart (a tab just short of its
    // stop is that narrow): such a neighbour counts as a hit.
    if (hit != view.caret() && std::abs(view.character_rect(hit).left() - caret.left()) > 1)
        return u"the caret at %1 is hit as %2"_s.arg(view.caret()).arg(hit);
    return {};
}

void TestTextViewEditing::random_session_keeps_view_and_text_in_step() {
    const QStringList typed = {u"a"_s,  u"Z"_s,  u" "_s, u"\t"_s, u"日"_s,
                               u"本"_s, u"ア"_s, u"😀"_s, u"𝐀"_s,  u"."_s};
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
    const qsizetype base = view_->model().undo_count();
    QRandomGenerator random(20'250'611);
    QWidget* viewport = view_->viewport();
    const auto random_point = [&] {
        return QPoint(random.bounded(viewport->width()), random.bounded(viewport->height()));
    };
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
    bool caret_moved = false;
    connect(view_.get(), &TextView::caret_moved, this, [&] { caret_moved = true; });

    for (int step = 0; step < 2000; ++step) {
        const QString before = view_->plain_text();
        const qsizetype from = view_->selection_start();
        const qsizetype to = view_->selection_end();
        qsizetype caret_before = view_->caret();
        caret_moved = false;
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
            const bool joins = run == Run::Erasing && (end == run_at || start == run_at);
            effect = joins ? Effect::Joined : Effect::NewStep;
            run = Run::Erasing;
            run_at = start;
        };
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
            qsizetype end = random.bounded(expected.size() + 1);
            anchor -= inside_pair(expected, anchor) ? 1 : 0;
            end -= inside_pair(expected, end) ? 1 : 0;
            action = u"select %1 to %2"_s.arg(anchor).arg(end);
            view_->select(anchor, end);
        } else if (roll < 78) {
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

        switch (effect) {
        case Effect::Nothing:
            // Moves, clicks, selections, copies: only a caret that moved ends a run.
            if (caret_moved)
                run = Run::None;
            break;
        case Effect::NewStep:
            history.append({before, caret_before, expected, caret});
            future.clear();
            break;
        case Effect::Joined:
            history.last().after = expected;
            history.last().caret_after = caret;
            future.clear();
            break;
        case Effect::Undo:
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
        QVERIFY2(
            now - base == history.size(),
            qPrintable(where + u": %1 steps, %2 expected"_s.arg(now - base).arg(history.size())));
        QVERIFY2(view_->model().can_redo() == !future.isEmpty(), qPrintable(where));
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
    while (!history.isEmpty()) {
        future.append(history.takeLast());
        view_->undo();
        QCOMPARE(view_->plain_text(), future.last().before);
        QCOMPARE(view_->caret(), future.last().caret_before);
        QVERIFY(inconsistency(view_->plain_text()).isEmpty());
    }
    QCOMPARE(view_->plain_text(), initial);
    QCOMPARE(view_->model().undo_count(), base);
    for (qsizetype step = 0; step < taken_back; ++step) {
        view_->redo();
        QCOMPARE(view_->plain_text(), future.last().after);
        QCOMPARE(view_->caret(), future.takeLast().caret_after);
    }
    QCOMPARE(view_->plain_text(), last);
}

QTEST_MAIN(TestTextViewEditing)
#include "tst_text_view_editing.moc"
