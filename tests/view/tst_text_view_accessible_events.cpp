// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The events that tell assistive technology of the text area's typing, erasing, caret
// moves and selections, in order, with the text they carry.

#include "accessible_view_fixture.h"
#include "text_view.h"
#include "text_view_accessible.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Every text, caret and selection event of the watched view, as one line each.
QStringList* recorded_events = nullptr;
// Compared by address with each event's object, so that events of any other object stay out of the
// list.
QObject* watched_view = nullptr;

// Takes no context argument, so it reaches the current row's list through the two pointers above.
// While the list pointer is null, as during a row's setup, events are dropped.
void record_event(QAccessibleEvent* event) {
    if (!recorded_events || event->object() != watched_view)
        return;
    switch (event->type()) {
    // The event's type decides which subclass the static_cast may name; the cast itself checks
    // nothing. The same holds for the cases below.
    case QAccessible::TextInserted: {
        const auto* insert = static_cast<QAccessibleTextInsertEvent*>(event);
        *recorded_events << QStringLiteral("inserted %1 '%2'")
                                .arg(insert->changePosition())
                                .arg(insert->textInserted());
        break;
    }
    case QAccessible::TextRemoved: {
        const auto* remove = static_cast<QAccessibleTextRemoveEvent*>(event);
        *recorded_events << QStringLiteral("removed %1 '%2'")
                                .arg(remove->changePosition())
                                .arg(remove->textRemoved());
        break;
    }
    // Both texts go in through one arg() call, which fills the two places at once: a "%3" inside
    // the removed text would not be taken for a placeholder.
    case QAccessible::TextUpdated: {
        const auto* update = static_cast<QAccessibleTextUpdateEvent*>(event);
        *recorded_events << QStringLiteral("updated %1 '%2' '%3'")
                                .arg(update->changePosition())
                                .arg(update->textRemoved(), update->textInserted());
        break;
    }
    case QAccessible::TextCaretMoved:
        *recorded_events
            << QStringLiteral("caret %1")
                   .arg(static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition());
        break;
    // Start and end come in text order, whichever end the caret is at. Equal numbers mean that
    // nothing is selected any more.
    case QAccessible::TextSelectionChanged: {
        const auto* selection = static_cast<QAccessibleTextSelectionEvent*>(event);
        *recorded_events << QStringLiteral("selection %1 %2")
                                .arg(selection->selectionStart())
                                .arg(selection->selectionEnd());
        break;
    }
    // Other kinds of event are left out, so the expected lists need not mention them.
    default:
        break;
    }
}

} // namespace

class TestTextViewAccessibleEvents : public AccessibleViewFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void events_data();
    void events();
};

void TestTextViewAccessibleEvents::initTestCase() {
    // The offscreen platform has no accessibility bridge, and Qt hands no event to an
    // update handler while none is active: the events come here instead.
    quorlin::set_text_view_event_sink(record_event);
}

// Offsets count UTF-16 units. Anchor and caret are set before recording starts; equal values mean
// no selection.
void TestTextViewAccessibleEvents::events_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    // Steps: "type:LETTERS", "keytext:TEXT" (a key whose text is not Latin-1), "key:SEQUENCE",
    // "click:OFFSET" (a plain click on that character's left edge), "undo", "redo",
    // "insert:N" (N letters through the view's own editing call), "select_all",
    // "unselect" (through the text interface).
    QTest::addColumn<QStringList>("steps");
    // Every text, caret and selection event, in order: a selection event that tells
    // nothing new makes a reader say "unselected" or read the line again.
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("typing") << QStringLiteral("ab") << 2 << 2 << QStringList{"type:c"}
                            << QStringList{"inserted 2 'c'", "caret 3"};
    QTest::newRow("typing Japanese") << QStringLiteral("ab") << 1 << 1 << QStringList{"keytext:日"}
                                     << QStringList{"inserted 1 '日'", "caret 2"};
    // The emoji takes units 2 and 3, so the caret starts at 4. One Backspace must remove both
    // units in a single event.
    QTest::newRow("backspace over a surrogate pair")
        << QStringLiteral("ab\U0001F600") << 4 << 4 << QStringList{"key:Backspace"}
        << QStringList{"removed 2 '\U0001F600'", "caret 2"};
    // No caret event is expected: the text after the caret goes, and the caret stays at 1.
    QTest::newRow("delete key") << QStringLiteral("日本語") << 1 << 1 << QStringList{"key:Delete"}
                                << QStringList{"removed 1 '本'"};
    QTest::newRow("line break") << QStringLiteral("ab") << 1 << 1 << QStringList{"key:Return"}
                                << QStringList{"inserted 1 '\n'", "caret 2"};
    // Told as two edits: the removal of 'bc' with the collapsed selection and the caret going from
    // 3 to 1, then the insertion with the caret going on to 2.
    QTest::newRow("typing over a selection")
        << QStringLiteral("abcd") << 1 << 3 << QStringList{"type:x"}
        << QStringList{"removed 1 'bc'", "selection 1 1", "caret 1", "inserted 1 'x'", "caret 2"};
    // The second line starts at offset 4, after "abc" and the line break, so Down from column 1
    // lands on 5 and End on 7.
    QTest::newRow("caret moves") << QStringLiteral("abc\ndef") << 0 << 0
                                 << QStringList{"key:Right", "key:Down", "key:End", "key:Ctrl+Home"}
                                 << QStringList{"caret 1", "caret 5", "caret 7", "caret 0"};
    QTest::newRow("caret moves by clicks")
        << QStringLiteral("abc\ndef") << 1 << 1 << QStringList{"click:6", "click:2"}
        << QStringList{"caret 6", "caret 2"};
    // The selection event comes before the caret event of the same key press.
    QTest::newRow("selection appears and grows")
        << QStringLiteral("abc") << 0 << 0 << QStringList{"key:Shift+Right", "key:Shift+Right"}
        << QStringList{"selection 0 1", "caret 1", "selection 0 2", "caret 2"};
    QTest::newRow("selection shrinks")
        << QStringLiteral("abc") << 0 << 2 << QStringList{"key:Shift+Left"}
        << QStringList{"selection 0 1", "caret 1"};
    // Left goes to the selection's start, 0, not one character back from the caret at 2.
    QTest::newRow("selection goes away by a caret move")
        << QStringLiteral("abc") << 0 << 2 << QStringList{"key:Left"}
        << QStringList{"selection 0 0", "caret 0"};
    QTest::newRow("selection goes away by a click")
        << QStringLiteral("abc\ndef") << 0 << 2 << QStringList{"click:5"}
        << QStringList{"selection 5 5", "caret 5"};
    // The selection collapses onto the caret, which is at 2 already, so no caret event follows.
    QTest::newRow("selection goes away through the interface")
        << QStringLiteral("abc") << 0 << 2 << QStringList{"unselect"}
        << QStringList{"selection 2 2"};
    // The second call changes neither selection nor caret, so it must add no event.
    QTest::newRow("selecting all twice tells once")
        << QStringLiteral("abc") << 1 << 1 << QStringList{"select_all", "select_all"}
        << QStringList{"selection 0 3", "caret 3"};
    // Undo and redo take text out that was never announced: its text is not known.
    QTest::newRow("undo of typing")
        << QStringLiteral("ab") << 2 << 2 << QStringList{"type:cd", "undo"}
        << QStringList{"inserted 2 'c'", "caret 3",         "inserted 3 'd'",
                       "caret 4",        "updated 2 '' ''", "caret 2"};
    // The undo puts 'c' back and can tell its text; the redo takes it out again and is told as an
    // update with empty texts.
    QTest::newRow("undo of an erase, then redo")
        << QStringLiteral("abc") << 3 << 3 << QStringList{"key:Backspace", "undo", "redo"}
        << QStringList{"removed 2 'c'", "caret 2",         "inserted 2 'c'",
                       "caret 3",       "updated 2 '' ''", "caret 2"};
    // The limit is inclusive: limit units still travel with their text, limit + 1 do not. The rows
    // are computed from the constant, so they follow it when it changes.
    const int limit = int(quorlin::accessible_event_text_limit);
    QTest::newRow("a large insertion goes without its text")
        << QStringLiteral("ab") << 1 << 1 << QStringList{QStringLiteral("insert:%1").arg(limit + 1)}
        << QStringList{"updated 1 '' ''", QStringLiteral("caret %1").arg(limit + 2)};
    // Select All brings no caret event here, because the insertion already left the caret at the
    // end, limit + 1.
    QTest::newRow("a large removal goes without its text")
        << QString() << 0 << 0
        << QStringList{QStringLiteral("insert:%1").arg(limit + 1), "select_all", "key:Delete"}
        << QStringList{"updated 0 '' ''",
                       QStringLiteral("caret %1").arg(limit + 1),
                       QStringLiteral("selection 0 %1").arg(limit + 1),
                       "updated 0 '' ''",
                       "selection 0 0",
                       "caret 0"};
    QTest::newRow("at the limit, the text goes")
        << QString() << 0 << 0 << QStringList{QStringLiteral("insert:%1").arg(limit)}
        << QStringList{QStringLiteral("inserted 0 '%1'").arg(QString(limit, u'x')),
                       QStringLiteral("caret %1").arg(limit)};
}

void TestTextViewAccessibleEvents::events() {
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, caret);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    if (!text.isEmpty())
        set_text(text);
    // Done before the recorder is switched on, so the starting selection does not show up among
    // the events.
    view_->select(anchor, caret);
    view_->end_step();
    QStringList events;
    watched_view = view_;
    recorded_events = &events;
    for (const QString& step : steps) {
        // Split at the first colon only: the argument keeps any later ones, and is empty for a
        // step such as "undo".
        const QString command = step.section(u':', 0, 0);
        const QString argument = step.section(u':', 1);
        if (command == u"type") {
            // Sends one key press per letter, which is why "type:cd" gives two insertions.
            QTest::keyClicks(view_, argument);
        } else if (command == u"keytext") {
            // The character travels in the event's text, with no key code for it. sendEvent()
            // delivers before it returns, so the event can live on the stack.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, argument);
            QCoreApplication::sendEvent(view_, &press);
        } else if (command == u"key") {
            // Only the first combination of the sequence is used: a step is one key press,
            // modifiers included.
            const QKeyCombination key = QKeySequence(argument)[0];
            QTest::keyClick(view_, key.key(), key.keyboardModifiers());
        } else if (command == u"click") {
            // One pixel inside the left edge, at mid-height, the click falls on the near side of
            // the character and puts the caret before it.
            const QRect cell = view_->character_rect(argument.toInt());
            QTest::mouseClick(view_->viewport(), Qt::LeftButton, Qt::NoModifier,
                              QPoint(cell.left() + 1, cell.center().y()));
        } else if (command == u"undo") {
            view_->undo();
        } else if (command == u"redo") {
            view_->redo();
        } else if (command == u"insert") {
            // The same letter as in the expected text of the row at the limit.
            view_->insert_text(QString(argument.toInt(), u'x'));
        } else if (command == u"select_all") {
            view_->select_all();
        } else if (command == u"unselect") {
            text_interface()->removeSelection(0);
        } else {
            QFAIL(qPrintable(step));
        }
    }
    // Cleared before the comparison: a failing QCOMPARE returns at once, and the pointer would
    // outlive the local list.
    recorded_events = nullptr;
    watched_view = nullptr;
    // Joined, the lists are compared for order and number as well, and a failure shows the whole
    // sequence instead of the first differing entry.
    QCOMPARE(events.join(QStringLiteral("; ")), expected.join(QStringLiteral("; ")));
}

QTEST_MAIN(TestTextViewAccessibleEvents)
#include "tst_text_view_accessible_events.moc"
