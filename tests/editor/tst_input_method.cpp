// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Typing through an input method, as Japanese users do: the events an input method sends
// the text area (an empty one on focus, pre-edit updates, a commit that replaces the
// pre-edit, a cancel) and what they do to the document's saved state.

#include "editor_fixture.h"
#include "text_view.h"

#include <QInputMethodEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>
#include <QTextCharFormat>
#include <QWindow>

using Answer = quorlin::Dialogs::Answer;

class TestInputMethod : public EditorFixture {
    Q_OBJECT

private slots:
    void init() { start_editor(); }
    void cleanup() { stop_editor(); }

    void only_committed_text_is_an_edit_data();
    void only_committed_text_is_an_edit();
    void pre_edit_replacing_a_selection_is_an_edit();
    void committed_text_is_one_undo_step_of_its_own();
    void undo_while_composing_drops_the_reading_and_undoes_the_step_before();

private:
    // One step of a script: "focus" (the text area loses and regains the keyboard focus,
    // and the input method sends its empty event), "preedit:TEXT" (an uncommitted reading,
    // underlined, with its cursor at the end), "cancel" (Escape: the pre-edit goes away),
    // "commit:TEXT" (the pre-edit is replaced by TEXT), "replace:N:TEXT" (a commit that
    // also replaces the N characters before the caret), "open:NAME", "type:KEYS".
    void run(const QString& step);
    void send(const QString& preedit, const QString& commit, int replace_before = 0);
};

void TestInputMethod::send(const QString& preedit, const QString& commit, int replace_before) {
    QList<QInputMethodEvent::Attribute> attributes;
    if (!preedit.isEmpty()) {
        QTextCharFormat underline;
        underline.setFontUnderline(true);
        attributes << QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat, 0,
                                                   int(preedit.size()), underline)
                   << QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, int(preedit.size()),
                                                   1);
    } else {
        // What IBus sends on focus and on cancel: no text, only the cursor.
        attributes << QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, 0, 1);
    }
    QInputMethodEvent event(preedit, attributes);
    if (!commit.isEmpty() || replace_before)
        event.setCommitString(commit, -replace_before, replace_before);
    QCoreApplication::sendEvent(editor_->text(), &event);
}

void TestInputMethod::run(const QString& step) {
    const QString command = step.section(u':', 0, 0);
    const QString argument = step.section(u':', 1);
    if (command == u"focus") {
        root_->menuBar()->setFocus();
        editor_->text()->setFocus();
        QCoreApplication::processEvents();
        send(QString(), QString());
    } else if (command == u"preedit") {
        send(argument, QString());
    } else if (command == u"cancel") {
        send(QString(), QString());
    } else if (command == u"commit") {
        send(QString(), argument);
    } else if (command == u"replace") {
        send(QString(), argument.section(u':', 1), argument.section(u':', 0, 0).toInt());
    } else if (command == u"open") {
        put(path(argument), "bee");
        if (!editor_->is_saved())
            script_->answers << Answer::No;
        script_->open_paths << path(argument);
        trigger("open");
    } else if (command == u"type") {
        type(argument);
    } else {
        QFAIL(qPrintable(step));
    }
}

void TestInputMethod::only_committed_text_is_an_edit_data() {
    QTest::addColumn<QStringList>("steps");
    // The title after each step.
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("text");

    const QString clean = QStringLiteral("Quorlin");
    const QString unsaved = QStringLiteral("Quorlin (未保存)");
    QTest::newRow("focus, nothing typed")
        << QStringList{"focus", "focus"} << QStringList{clean, clean} << QString();
    QTest::newRow("reading composed, then cancelled")
        << QStringList{"focus", "preedit:n", "preedit:に", "preedit:にほんご", "cancel"}
        << QStringList{clean, clean, clean, clean, clean} << QString();
    QTest::newRow("reading converted and committed")
        << QStringList{"focus", "preedit:にほんご", "preedit:日本語", "commit:日本語", "focus"}
        << QStringList{clean, clean, clean, unsaved, unsaved} << QStringLiteral("日本語");
    QTest::newRow("commit replacing what is before the caret")
        << QStringList{"commit:にほ", "replace:2:日本"} << QStringList{unsaved, unsaved}
        << QStringLiteral("日本");
    QTest::newRow("pre-edit in an opened file")
        << QStringList{"open:b.txt", "focus", "preedit:か", "cancel"}
        << QStringList{"Quorlin (b.txt)", "Quorlin (b.txt)", "Quorlin (b.txt)", "Quorlin (b.txt)"}
        << QStringLiteral("bee");
    QTest::newRow("commit in an opened file")
        << QStringList{"open:b.txt", "preedit:か", "commit:蚊"}
        << QStringList{"Quorlin (b.txt)", "Quorlin (b.txt)", "Quorlin (b.txt) (未保存)"}
        << QStringLiteral("蚊bee");
    QTest::newRow("pre-edit after typing leaves it unsaved")
        << QStringList{"type:a", "preedit:か", "cancel"} << QStringList{unsaved, unsaved, unsaved}
        << QStringLiteral("a");
}

void TestInputMethod::only_committed_text_is_an_edit() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, titles);
    QFETCH(QString, text);
    QCOMPARE(steps.size(), titles.size());

    for (qsizetype i = 0; i < steps.size(); ++i) {
        run(steps[i]);
        QCoreApplication::processEvents();
        const QString where = QStringLiteral("after step %1 (%2)").arg(i + 1).arg(steps[i]);
        QVERIFY2(root_->windowHandle()->title() == titles[i],
                 qPrintable(where + QStringLiteral(": title ") + root_->windowHandle()->title()));
        QVERIFY2(editor_->is_saved() == !titles[i].endsWith(QStringLiteral("(未保存)")),
                 qPrintable(where));
    }
    // The pre-edit is never part of the document's text.
    QCOMPARE(this->text(), text);
}

void TestInputMethod::pre_edit_replacing_a_selection_is_an_edit() {
    // Starting a reading over a selection deletes the selection: characters removed.
    run(QStringLiteral("open:b.txt"));
    QCOMPARE(editor_->is_saved(), true);
    editor_->text()->select_all();
    QCOMPARE(editor_->is_saved(), true);
    run(QStringLiteral("preedit:か"));
    QCOMPARE(this->text(), QString());
    QCOMPARE(editor_->is_saved(), false);
    QCOMPARE(root_->windowHandle()->title(), QStringLiteral("Quorlin (b.txt) (未保存)"));
}

void TestInputMethod::committed_text_is_one_undo_step_of_its_own() {
    run(QStringLiteral("open:b.txt"));
    run(QStringLiteral("preedit:にほんご"));
    run(QStringLiteral("commit:日本語"));
    QCOMPARE(this->text(), QStringLiteral("日本語bee"));
    press(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(this->text(), QStringLiteral("bee"));
    press(Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(this->text(), QStringLiteral("日本語bee"));
}

void TestInputMethod::undo_while_composing_drops_the_reading_and_undoes_the_step_before() {
    run(QStringLiteral("type:ab"));
    run(QStringLiteral("commit:日本"));
    run(QStringLiteral("preedit:かな"));
    auto* view = editor_->text();
    press(Qt::Key_Z, Qt::ControlModifier);
    // The reading was never text: it is gone, and the commit before it is undone.
    QCOMPARE(view->preedit_text(), QString());
    QCOMPARE(this->text(), QStringLiteral("ab"));
    QCOMPARE(view->caret(), 2);
    run(QStringLiteral("preedit:か"));
    press(Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(view->preedit_text(), QString());
    QCOMPARE(this->text(), QStringLiteral("ab日本"));
    QCOMPARE(view->caret(), 4);
}

QTEST_MAIN(TestInputMethod)
#include "tst_input_method.moc"
