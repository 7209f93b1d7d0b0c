// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The text model's history: which edits make one step, what undo and redo restore and
// report, and what the change listener is told.

#include "text_model.h"

#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using quorlin::TextBuffer;
using quorlin::TextModel;
using Grouping = TextModel::Grouping;
using Range = TextModel::Range;

namespace {

// One user action on the model.
struct Op {
    // Type and Erase are Insert and Remove with Grouping::Typing, which lets neighbouring edits
    // share a step. RemoveForward and DeleteForward are the same two removals with the caret at
    // the start.
    enum Kind {
        Insert,
        Type,
        Remove,
        RemoveForward,
        Erase,
        DeleteForward,
        EndStep,
        Undo,
        Redo,
        Clear,
        Open
    };
    Kind kind = EndStep;
    // Offsets and lengths count UTF-16 units, so a character outside the basic plane takes two.
    // Some scripts pass values outside the text on purpose, so nothing here checks them.
    qsizetype offset = 0;
    qsizetype length = 0;
    // Read only for Insert, Type and Open.
    QString text;
};
using Script = QList<Op>;

// These builders let a table row read as a list of user actions. Fields that run() doesn't read
// for an operation are filled with 0 or an empty string.
Op insert(qsizetype offset, const QString& text) {
    return {Op::Insert, offset, 0, text};
}
Op type(qsizetype offset, const QString& text) {
    return {Op::Type, offset, 0, text};
}
Op remove(qsizetype offset, qsizetype length) {
    return {Op::Remove, offset, length, {}};
}
// A removal with the caret at its start (a selection made backwards).
Op remove_forward(qsizetype offset, qsizetype length) {
    return {Op::RemoveForward, offset, length, {}};
}
// A removal with Grouping::Typing, as Backspace makes (the caret at its end)...
Op erase(qsizetype offset, qsizetype length) {
    return {Op::Erase, offset, length, {}};
}
// ...and as Delete makes (the caret at its start).
Op delete_forward(qsizetype offset, qsizetype length) {
    return {Op::DeleteForward, offset, length, {}};
}
Op end_step() {
    return {Op::EndStep, 0, 0, {}};
}
Op undo() {
    return {Op::Undo, 0, 0, {}};
}
Op redo() {
    return {Op::Redo, 0, 0, {}};
}
Op clear() {
    return {Op::Clear, 0, 0, {}};
}
Op open(const QString& text) {
    return {Op::Open, 0, 0, text};
}

std::shared_ptr<const TextBuffer> buffer_of(const QString& text) {
    return std::make_shared<const TextBuffer>(TextBuffer::from_text(text));
}

// Plays the script in order and ignores what each call returns, so a script may undo or redo with
// nothing there to undo or redo.
void run(TextModel& model, const Script& script) {
    for (const Op& op : script) {
        switch (op.kind) {
        case Op::Insert:
            // No grouping is passed, so the model's default applies. The rows with plain inserts
            // and removals depend on that default keeping each edit in its own step.
            model.insert(op.offset, op.text);
            break;
        case Op::Type:
            model.insert(op.offset, op.text, Grouping::Typing);
            break;
        case Op::Remove:
            model.remove(op.offset, op.length);
            break;
        case Op::RemoveForward:
            // The caret side is the last parameter, so the grouping must be spelled out here even
            // though the plain removal above leaves it to the default.
            model.remove(op.offset, op.length, Grouping::NewStep, TextModel::CaretSide::Start);
            break;
        case Op::Erase:
            model.remove(op.offset, op.length, Grouping::Typing);
            break;
        case Op::DeleteForward:
            model.remove(op.offset, op.length, Grouping::Typing, TextModel::CaretSide::Start);
            break;
        case Op::EndStep:
            model.end_step();
            break;
        case Op::Undo:
            model.undo();
            break;
        case Op::Redo:
            model.redo();
            break;
        case Op::Clear:
            model.clear();
            break;
        case Op::Open:
            model.replace_all(buffer_of(op.text));
            break;
        }
    }
}

// A change as the listener is told of it.
struct Change {
    // Both counts apply at this one offset: `removed` units go from there and `inserted` units
    // come in at the same place. Undoing a three-unit insertion at 1 gives (1, -3, +0).
    qsizetype offset = 0;
    qsizetype removed = 0;
    qsizetype inserted = 0;
    friend bool operator==(const Change&, const Change&) = default;
};

// One character but two UTF-16 units, so text typed after it at offset 2 goes in at offset 4. It
// catches code that counts characters instead of units.
const QString astral = QStringLiteral("\U0001F600");

} // namespace

namespace QTest {
// QCOMPARE looks up these specialisations to print both values when a comparison fails. The inner
// call is the QString overload, which returns the heap string that Qt Test expects and later
// frees.
template <> char* toString(const Range& range) {
    return toString(
        QStringLiteral("{%1, %2, caret %3}").arg(range.offset).arg(range.length).arg(range.caret));
}
template <> char* toString(const Change& change) {
    return toString(QStringLiteral("(%1, -%2, +%3)")
                        .arg(change.offset)
                        .arg(change.removed)
                        .arg(change.inserted));
}
} // namespace QTest

// Lets the test tables hold these types in their columns, from which QFETCH reads them back by
// type. Script needs no line of its own, since Qt handles a QList of a declared type.
Q_DECLARE_METATYPE(Op)
Q_DECLARE_METATYPE(Range)
Q_DECLARE_METATYPE(Change)

class TestTextModel : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each
    // row, so the two names must change together.
    void steps_data();
    void steps();
    void undo_and_redo_report_the_range_data();
    void undo_and_redo_report_the_range();
    void listener_sees_exactly_the_real_changes();
    void empty_history_gives_nothing();
    void new_edit_drops_the_redo_list();
    void whole_text_steps_keep_the_buffer();
    void history_has_no_depth_limit();
};

void TestTextModel::steps_data() {
    QTest::addColumn<Script>("script");
    // The text after each undo, until there is nothing left to undo.
    QTest::addColumn<QStringList>("undone");

    // The offsets follow on exactly: 0, 1, 2, then 4 after the two-unit character. The line
    // separator U+2028 joins the run too, unlike the "\n" in the next row.
    QTest::newRow("contiguous typing joins")
        << Script{type(0, u"a"_s), type(1, u"b"_s), type(2, astral), type(4, u"\u2028"_s)}
        << QStringList{u""_s};
    // The break opens a new step but doesn't close it: "cd" joins the "\n", so one undo takes
    // "\ncd" away and leaves "ab".
    QTest::newRow("a typed line break starts a step")
        << Script{type(0, u"ab"_s), type(2, u"\n"_s), type(3, u"cd"_s)}
        << QStringList{u"ab"_s, u""_s};
    QTest::newRow("typed text holding a line break starts a step")
        << Script{type(0, u"ab"_s), type(2, u"c\nd"_s)} << QStringList{u"ab"_s, u""_s};
    QTest::newRow("the caret moved")
        << Script{type(0, u"ab"_s), type(0, u"c"_s)} << QStringList{u"ab"_s, u""_s};
    // After "ab" the run ends at 2, so typing at 1 doesn't continue it, although it lies inside
    // the text just typed.
    QTest::newRow("typing a gap away")
        << Script{type(0, u"ab"_s), type(1, u"c"_s)} << QStringList{u"ab"_s, u""_s};
    QTest::newRow("end_step") << Script{type(0, u"a"_s), end_step(), type(1, u"b"_s)}
                              << QStringList{u"a"_s, u""_s};
    QTest::newRow("a plain insert after typing")
        << Script{type(0, u"ab"_s), insert(2, u"c"_s)} << QStringList{u"ab"_s, u""_s};
    QTest::newRow("typing after a plain insert")
        << Script{insert(0, u"ab"_s), type(2, u"c"_s)} << QStringList{u"ab"_s, u""_s};
    // Each removal ends where the one before it began: 3 to 4, then 2 to 3, then 1 to 2. That
    // contact makes them one step, and a single undo brings back "abcd".
    QTest::newRow("a Backspace run joins")
        << Script{insert(0, u"abcd"_s), erase(3, 1), erase(2, 1), erase(1, 1)}
        << QStringList{u"abcd"_s, u""_s};
    // Here the second removal starts at the same offset as the first, because the text after it
    // has moved up. Joining depends on the offsets, as these removals use the default caret side.
    QTest::newRow("a Delete run joins")
        << Script{insert(0, u"abcd"_s), erase(1, 1), erase(1, 1)} << QStringList{u"abcd"_s, u""_s};
    // The first removal takes the "\n" at 3, the second the pair at 1 and 2. A removed line break
    // doesn't split a run, unlike a typed one.
    QTest::newRow("Backspace over pairs and a line break")
        << Script{insert(0, u"a"_s + astral + u"\nb"_s), erase(3, 1), erase(1, 2)}
        << QStringList{u"a"_s + astral + u"\nb"_s, u""_s};
    QTest::newRow("Delete of several units at once")
        << Script{insert(0, u"a"_s + astral + u"b\nc"_s), erase(1, 2), erase(1, 2)}
        << QStringList{u"a"_s + astral + u"b\nc"_s, u""_s};
    // The second removal covers 0 to 1, which touches offset 3 at neither end, so it becomes a
    // step of its own.
    QTest::newRow("removals apart") << Script{insert(0, u"abcd"_s), erase(3, 1), erase(0, 1)}
                                    << QStringList{u"abc"_s, u"abcd"_s, u""_s};
    QTest::newRow("end_step between Backspaces")
        << Script{insert(0, u"abcd"_s), erase(3, 1), end_step(), erase(2, 1)}
        << QStringList{u"abc"_s, u"abcd"_s, u""_s};
    QTest::newRow("plain removals never join")
        << Script{insert(0, u"abcd"_s), remove(3, 1), remove(2, 1)}
        << QStringList{u"abc"_s, u"abcd"_s, u""_s};
    QTest::newRow("typing, then Backspace")
        << Script{type(0, u"abc"_s), erase(2, 1)} << QStringList{u"abc"_s, u""_s};
    QTest::newRow("Backspace, then typing")
        << Script{insert(0, u"abc"_s), erase(2, 1), type(2, u"x"_s)}
        << QStringList{u"ab"_s, u"abc"_s, u""_s};
    // Typing "d" at 2 directly follows "ab", which is the latest step again after the undo. It
    // must still start a new step, or a single undo would take away "abd".
    QTest::newRow("an undo ends the run")
        << Script{type(0, u"ab"_s), end_step(), type(2, u"c"_s), undo(), type(2, u"d"_s)}
        << QStringList{u"ab"_s, u""_s};
    QTest::newRow("a redo ends the run")
        << Script{type(0, u"a"_s), end_step(), type(1, u"b"_s), undo(), redo(), type(2, u"c"_s)}
        << QStringList{u"ab"_s, u"a"_s, u""_s};
    // The removal at 5 lies past the end of "a" and so removes nothing. Although it is a plain
    // removal, it must not end the typing run: "a" and "b" still go in one undo.
    QTest::newRow("empty edits leave the run alone")
        << Script{type(0, u"a"_s), type(1, u""_s), erase(1, 0), remove(5, 2), type(1, u"b"_s)}
        << QStringList{u""_s};
    QTest::newRow("clear is one step") << Script{insert(0, u"ab\n"_s), type(3, u"cd"_s), clear()}
                                       << QStringList{u"ab\ncd"_s, u"ab\n"_s, u""_s};
    QTest::newRow("clear of nothing is no step")
        << Script{insert(0, u"ab"_s), remove(0, 2), clear()} << QStringList{u"ab"_s, u""_s};
    // The old text is removed in one step and the new text inserted in another, so the first undo
    // shows an empty text and the second brings back "old".
    QTest::newRow("open is two steps")
        << Script{insert(0, u"old"_s), open(u"new\n"_s)} << QStringList{u""_s, u"old"_s, u""_s};
    // With nothing to remove, only the insertion is recorded. Typing right after the opened text
    // doesn't join it, so "y" is undone by itself.
    QTest::newRow("open of an empty document is one step")
        << Script{open(u"x"_s), type(1, u"y"_s)} << QStringList{u"x"_s, u""_s};
    QTest::newRow("open of an empty file is one step")
        << Script{insert(0, u"old"_s), open(u""_s)} << QStringList{u"old"_s, u""_s};
}

// Undoing walks back through exactly the expected texts; redoing walks forward again.
void TestTextModel::steps() {
    QFETCH(Script, script);
    QFETCH(QStringList, undone);
    TextModel model;
    run(model, script);
    // Kept because the loop below takes the model back to its beginning; redoing everything must
    // end here again.
    const QString final_text = model.text().text();

    QStringList seen;
    while (model.can_undo()) {
        // undo() gives an optional, so this checks that a range came back, even one whose numbers
        // are all zero.
        QVERIFY(model.undo());
        seen.append(model.text().text());
    }
    QCOMPARE(seen, undone);
    QVERIFY(!model.undo());

    QStringList redone;
    while (model.can_redo()) {
        QVERIFY(model.redo());
        // Redoing goes from oldest to newest, so prepending puts the texts in the order of
        // `undone`.
        redone.prepend(model.text().text());
    }
    // `undone` lacks the final text but has the empty start, while `redone` has them the other way
    // round. With "ab", "\n", "cd", redoing gives {"ab\ncd", "ab"}; dropping the first and adding
    // "" gives {"ab", ""}. Each row needs at least one step, since removeFirst() needs an element.
    redone.removeFirst();
    redone.append(u""_s);
    QCOMPARE(redone, undone);
    QCOMPARE(model.text().text(), final_text);
}

void TestTextModel::undo_and_redo_report_the_range_data() {
    QTest::addColumn<Script>("script");
    QTest::addColumn<Range>("undo_range");
    QTest::addColumn<Change>("undo_change");
    QTest::addColumn<Range>("redo_range");
    QTest::addColumn<Change>("redo_change");

    // Range: where the text changed, how long it is there now, and where the caret goes:
    // after an undo, where it stood before the edit.
    QTest::newRow("an insertion") << Script{insert(0, u"xyz"_s), insert(1, u"a\nb"_s)}
                                  << Range{1, 0, 1} << Change{1, 3, 0} << Range{1, 3, 4}
                                  << Change{1, 0, 3};
    // The run counts as one insertion of four units, two for "ab" and two for the pair. Redo
    // therefore puts the caret at 1 + 4 = 5.
    QTest::newRow("a typed run") << Script{insert(0, u"xyz"_s), type(1, u"ab"_s), type(3, astral)}
                                 << Range{1, 0, 1} << Change{1, 4, 0} << Range{1, 4, 5}
                                 << Change{1, 0, 4};
    QTest::newRow("a removal") << Script{insert(0, u"abc\ndef"_s), remove(2, 3)} << Range{2, 3, 5}
                               << Change{2, 0, 3} << Range{2, 0, 2} << Change{2, 3, 0};
    QTest::newRow("a removal with the caret at its start")
        << Script{insert(0, u"abc\ndef"_s), remove_forward(2, 3)} << Range{2, 3, 2}
        << Change{2, 0, 3} << Range{2, 0, 2} << Change{2, 3, 0};
    // Removing at 4, 3 and then 1 to 3 takes out "bcde", which is given back as one range from 1.
    // The caret returns to 5, where it stood before the first Backspace, not the last.
    QTest::newRow("a Backspace run")
        << Script{insert(0, u"abcdef"_s), erase(4, 1), erase(3, 1), erase(1, 2)} << Range{1, 4, 5}
        << Change{1, 0, 4} << Range{1, 0, 1} << Change{1, 4, 0};
    QTest::newRow("a Delete run") << Script{insert(0, u"abcdef"_s), delete_forward(2, 1),
                                            delete_forward(2, 2)}
                                  << Range{2, 3, 2} << Change{2, 0, 3} << Range{2, 0, 2}
                                  << Change{2, 3, 0};
    // The caret stood at 3 before both removals, and the joined step keeps that place. The text
    // comes back at 2 with length 2, so here the caret lands in the middle of it.
    QTest::newRow("Delete, then Backspace from the same place")
        << Script{insert(0, u"abcdef"_s), delete_forward(3, 1), erase(2, 1)} << Range{2, 2, 3}
        << Change{2, 0, 2} << Range{2, 0, 2} << Change{2, 2, 0};
    QTest::newRow("clear") << Script{insert(0, u"abc\nd"_s), clear()} << Range{0, 5, 5}
                           << Change{0, 0, 5} << Range{0, 0, 0} << Change{0, 5, 0};
    // Opening made two steps and only the second is undone, so the expected change removes "hello"
    // and doesn't yet restore "abc".
    QTest::newRow("open") << Script{insert(0, u"abc"_s), open(u"hello"_s)} << Range{0, 0, 0}
                          << Change{0, 5, 0} << Range{0, 5, 5} << Change{0, 0, 5};
}

void TestTextModel::undo_and_redo_report_the_range() {
    QFETCH(Script, script);
    QFETCH(Range, undo_range);
    QFETCH(Change, undo_change);
    QFETCH(Range, redo_range);
    QFETCH(Change, redo_change);
    TextModel model;
    run(model, script);
    const QString before = model.text().text();
    QList<Change> changes;
    // Set after the script has run, so `changes` holds only what the undo and redo below report.
    model.set_change_listener([&changes](qsizetype offset, qsizetype removed, qsizetype inserted) {
        changes.append({offset, removed, inserted});
    });

    QCOMPARE(model.undo(), undo_range);
    // A step joined from several edits must be told as one change, not one for each edit.
    QCOMPARE(changes, QList<Change>{undo_change});
    QCOMPARE(model.redo(), redo_range);
    QCOMPARE(changes, (QList<Change>{undo_change, redo_change}));
    QCOMPARE(model.text().text(), before);
}

void TestTextModel::listener_sees_exactly_the_real_changes() {
    TextModel model;
    QList<Change> changes;
    QStringList texts;
    model.set_change_listener([&](qsizetype offset, qsizetype removed, qsizetype inserted) {
        changes.append({offset, removed, inserted});
        // Told after the change: the model already holds the new text.
        texts.append(model.text().text());
    });

    // Nothing that changes nothing is told.
    run(model, {insert(0, u""_s), remove(0, 3), clear(), open(u""_s), undo(), redo(), erase(0, 1),
                end_step()});
    // These calls must leave no step behind either, which the next check covers.
    QVERIFY(changes.isEmpty());
    QVERIFY(!model.can_undo());

    // Offsets outside the text are cut to fit. Typing at 9 lands at 3, the end; removing two units
    // from -1 takes only the one at 0; erasing nine units takes the three that are left.
    run(model, {insert(0, u"ab\n"_s), type(9, u"c"_s), remove(1, 0), remove(-1, 2), erase(0, 9),
                undo(), open(u"xy"_s), undo(), undo(), redo()});
    // Opening "xy" over "b\nc" is told as two changes, {0, 3, 0} and {0, 0, 2}, with the empty
    // text seen in between. The two undos and the redo after it account for the last three
    // entries.
    const QList<Change> expected{{0, 0, 3}, {3, 0, 1}, {0, 1, 0}, {0, 3, 0}, {0, 0, 3},
                                 {0, 3, 0}, {0, 0, 2}, {0, 2, 0}, {0, 0, 3}, {0, 3, 0}};
    QCOMPARE(changes, expected);
    const QStringList expected_texts{u"ab\n"_s, u"ab\nc"_s, u"b\nc"_s, u""_s,     u"b\nc"_s,
                                     u""_s,     u"xy"_s,    u""_s,     u"b\nc"_s, u""_s};
    QCOMPARE(texts, expected_texts);
}

void TestTextModel::empty_history_gives_nothing() {
    TextModel model;
    QVERIFY(!model.can_undo());
    QVERIFY(!model.can_redo());
    QCOMPARE(model.undo(), std::nullopt);
    QCOMPARE(model.redo(), std::nullopt);

    model.insert(0, u"a");
    QCOMPARE(model.redo(), std::nullopt);
    // A range of zeros is a real answer, since undoing the insertion leaves nothing at 0. It must
    // stay distinct from the nullopt of the next line.
    QCOMPARE(model.undo(), (Range{0, 0, 0}));
    QCOMPARE(model.undo(), std::nullopt);
    QCOMPARE(model.redo(), (Range{0, 1, 1}));
    QCOMPARE(model.redo(), std::nullopt);
    QCOMPARE(model.text().text(), u"a"_s);
}

void TestTextModel::new_edit_drops_the_redo_list() {
    TextModel model;
    run(model, {insert(0, u"one"_s), insert(3, u" two"_s), undo(), undo()});
    QVERIFY(model.can_redo());
    QVERIFY(model.redo());
    // Only "one" is back, so " two" is still waiting to be redone when the edit below drops it.
    QVERIFY(model.can_redo());

    model.remove(0, 1, Grouping::Typing);
    QVERIFY(!model.can_redo());
    QCOMPARE(model.redo(), std::nullopt);
    QCOMPARE(model.text().text(), u"ne"_s);
    // Two steps are left, the removal and the insertion of "one"; the dropped " two" must not come
    // back among them.
    QVERIFY(model.undo());
    QVERIFY(model.undo());
    QVERIFY(!model.can_undo());
    QCOMPARE(model.text().text(), u""_s);
}

// Removing and restoring a whole opened text moves its piece: the text read afterwards
// is the opened buffer's own memory, not a copy.
void TestTextModel::whole_text_steps_keep_the_buffer() {
    // The closing line break makes the line count below 2, the second line being empty.
    const auto first = buffer_of(QString(5'000'000, u'a') + u'\n');
    const auto second = buffer_of(u"second"_s);
    TextModel model;
    model.replace_all(first);
    model.clear();
    QCOMPARE(model.length(), 0);
    QCOMPARE(model.undo(), (Range{0, first->length(), first->length()}));
    // This takes out the restored text and puts in "second" as two steps, hence the two undos that
    // follow.
    model.replace_all(second);
    QCOMPARE(model.text().text(), u"second"_s);
    QVERIFY(model.undo());
    QVERIFY(model.undo());

    // One piece shows that the text came back whole, not split up by having been removed twice.
    QCOMPARE(model.text().piece_count(), 1);
    QCOMPARE(model.text().line_count(), 2);
    // The one piece refers to the opened buffer itself (held here and by the piece).
    QCOMPARE(first.use_count(), 2);
    QCOMPARE(model.text().text(0, 3), u"aaa"_s);
}

void TestTextModel::history_has_no_depth_limit() {
    TextModel model;
    const int steps = 20'000;
    // Each letter goes in right after the last, but as plain inserts they stay 20,000 separate
    // steps; with Grouping::Typing they would join into one.
    for (int i = 0; i < steps; ++i)
        model.insert(i, QString(QChar(u'a' + i % 26)));
    const QString written = model.text().text();
    int undone = 0;
    // The loop ends on nullopt, not on a range of zeros, so undoing the very first insertion is
    // counted too.
    while (model.undo())
        ++undone;
    QCOMPARE(undone, steps);
    QCOMPARE(model.length(), 0);
    while (model.redo())
        ;
    QCOMPARE(model.text().text(), written);
}

// Runs the tests without creating an application object, so a test added here can't rely on an
// event loop.
QTEST_APPLESS_MAIN(TestTextModel)
#include "tst_text_model.moc"
