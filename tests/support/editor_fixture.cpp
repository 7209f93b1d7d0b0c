// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "editor_fixture.h"

#include "test_files.h"
#include "text_view.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTest>

// Runs a real editor window whose dialogs are answered from script_, which the fixture and the
// dialogs share, so a test can add answers at any time before they are needed. Keys go straight to
// the text widget and commands through the menu bar's actions. stop_editor() then checks that the
// script was used up exactly.
void EditorFixture::start_editor() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    script_ = std::make_shared<DialogScript>();
    root_ = new QMainWindow;
    editor_ = new quorlin::Textarea(root_, std::make_unique<ScriptedDialogs>(script_));
    root_->show();
    QVERIFY(QTest::qWaitForWindowExposed(root_));
    QApplication::setActiveWindow(root_);
    QVERIFY(QTest::qWaitForWindowActive(root_));
    editor_->text()->setFocus();
}

// The hooks are cleared first, so that none runs during teardown with references to a finished
// test's locals. If the window is already gone, root_ is null and the delete does nothing.
void EditorFixture::stop_editor() {
    script_->on_open_answer = nullptr;
    script_->on_save_answer = nullptr;
    delete root_;
    QVERIFY2(!script_->ran_out, "a dialog was shown that the test did not expect");
    QVERIFY2(script_->answers.isEmpty() && script_->open_paths.isEmpty() &&
                 script_->save_paths.isEmpty(),
             "a dialog the test expected was not shown");
}

void EditorFixture::put(const QString& file, const QByteArray& bytes) {
    put_file(file, bytes);
}

QByteArray EditorFixture::bytes_of(const QString& file) const {
    return file_bytes(file);
}

// Searches only the menu bar's top-level actions, and a name not found there fails the test.
void EditorFixture::trigger(const char* action) {
    const QList<QAction*> actions = root_->menuBar()->actions();
    for (QAction* candidate : actions) {
        if (candidate->objectName() == QLatin1String(action)) {
            candidate->trigger();
            // Menu commands run from the event loop, once the menu bar is done.
            QCoreApplication::sendPostedEvents(editor_, QEvent::MetaCall);
            return;
        }
    }
    QFAIL(action);
}

void EditorFixture::type(const QString& keys) {
    QTest::keyClicks(editor_->text(), keys);
}

void EditorFixture::press(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(editor_->text(), key, modifiers);
}

void EditorFixture::request_close() {
    root_->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QString EditorFixture::text() const {
    return editor_->text()->plain_text();
}

// Call it before the command, as Qt Test fails a test whose expected message never comes. The verb
// "open" matches: quorlin: cannot open "/tmp/a": reason.
void EditorFixture::expect_failure_report(const QString& verb) {
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(QStringLiteral("^quorlin: cannot %1 \".+\": .+$").arg(verb)));
}
