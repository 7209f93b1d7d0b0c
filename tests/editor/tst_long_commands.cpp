// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Open and Save that take long: the progress window and its キャンセル. A cancelled Open
// leaves the document as it was; a cancelled Save leaves the old file and the document
// unsaved; while the window is up nothing else in the program takes input.

#include "editor_fixture.h"
#include "fault_points.h"
#include "progress_window.h"
#include "text_view.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

using quorlin::fault_points::Step;

namespace {

// Holds the work's thread at `step` until the progress window is up, so that the command
// surely takes long enough to show it (and, when the script cancels, is cancelled
// before it goes on).
class HoldUntilProgress {
public:
    HoldUntilProgress(Step step, const std::atomic<bool>& up) {
        step_ = step;
        up_ = &up;
        quorlin::fault_points::hook.store(&reached);
    }
    ~HoldUntilProgress() { quorlin::fault_points::hook.store(nullptr); }

private:
    static void reached(Step step) {
        if (step != step_)
            return;
        const QDeadlineTimer deadline(10000);
        while (!*up_ && !deadline.hasExpired())
            QThread::msleep(1);
    }
    static inline Step step_ = Step::DecodeBlock;
    static inline const std::atomic<bool>* up_ = nullptr;
};

QStringList files_in(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

class TestLongCommands : public EditorFixture {
    Q_OBJECT

private slots:
    void init() { start_editor(); }
    void cleanup() { stop_editor(); }

    void quick_commands_show_no_progress();
    void long_commands_show_their_progress_data();
    void long_commands_show_their_progress();
    void cancelled_open_keeps_the_document();
    void cancelled_save_keeps_the_old_file_data();
    void cancelled_save_keeps_the_old_file();
    void progress_window_holds_the_input_until_the_work_ends();

private:
    // `name` holding `bytes`, opened, then `typed` typed at its start: its path.
    QString open_and_edit(const QString& name, const QByteArray& bytes, const QString& typed);
};

QString TestLongCommands::open_and_edit(const QString& name, const QByteArray& bytes,
                                        const QString& typed) {
    const QString file = path(name);
    put(file, bytes);
    script_->open_paths << file;
    trigger("open");
    type(typed);
    return file;
}

void TestLongCommands::quick_commands_show_no_progress() {
    put(path(QStringLiteral("a.txt")), "small");
    script_->open_paths << path(QStringLiteral("a.txt"));
    trigger("open");
    type(QStringLiteral("x"));
    trigger("save");
    QCOMPARE(bytes_of(path(QStringLiteral("a.txt"))), QByteArray("xsmall"));
    QCOMPARE(script_->progress_labels, QStringList());
}

void TestLongCommands::long_commands_show_their_progress_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("label");
    QTest::newRow("open") << "open" << quorlin::opening_label();
    QTest::newRow("save") << "save" << quorlin::saving_label();
    QTest::newRow("save as") << "save_as" << quorlin::saving_label();
}

void TestLongCommands::long_commands_show_their_progress() {
    QFETCH(QString, command);
    QFETCH(QString, label);
    const QString file =
        open_and_edit(QStringLiteral("a.txt"), "opened text\n", QStringLiteral("more "));
    const HoldUntilProgress hold(command == u"open" ? Step::DecodeBlock : Step::WriterBuffer,
                                 script_->progress_up);
    if (command == u"open")
        script_->open_paths << file;
    if (command == u"save_as")
        script_->save_paths << path(QStringLiteral("b.txt"));
    if (command == u"open")
        script_->answers << quorlin::Dialogs::Answer::No;
    trigger(command.toLatin1().constData());
    QCOMPARE(script_->progress_labels, QStringList{label});
    // The command went on to its end.
    QVERIFY(editor_->is_saved());
    if (command == u"open")
        QCOMPARE(text(), QStringLiteral("opened text\n"));
    else
        QCOMPARE(bytes_of(editor_->file_path().value()), QByteArray("more opened text"));
    QVERIFY(editor_->text()->hasFocus());
}

void TestLongCommands::cancelled_open_keeps_the_document() {
    const QString first =
        open_and_edit(QStringLiteral("first.txt"), "first", QStringLiteral("edited "));
    const QString title = root_->windowTitle();

    put(path(QStringLiteral("second.txt")), "second");
    script_->answers << quorlin::Dialogs::Answer::No;
    script_->open_paths << path(QStringLiteral("second.txt"));
    script_->cancel_progress = true;
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    {
        const HoldUntilProgress hold(Step::DecodeBlock, script_->progress_up);
        trigger("open");
    }
    QCOMPARE(script_->progress_labels, QStringList{quorlin::opening_label()});
    // Exactly as before: the text, its name, its unsaved mark and its history.
    QCOMPARE(text(), QStringLiteral("edited first"));
    QCOMPARE(editor_->file_path(), std::optional<QString>(first));
    QVERIFY(!editor_->is_saved());
    QCOMPARE(root_->windowTitle(), title);
    press(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(text(), QStringLiteral("first"));
}

void TestLongCommands::cancelled_save_keeps_the_old_file_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("save") << "save";
    QTest::newRow("save as, to a new file") << "save_as";
    QTest::newRow("yes to the question of New") << "new";
}

void TestLongCommands::cancelled_save_keeps_the_old_file() {
    QFETCH(QString, how);
    const QString file =
        open_and_edit(QStringLiteral("doc.txt"), "old text", QStringLiteral("new "));
    const QString title = root_->windowTitle();

    const QString other = path(QStringLiteral("other.txt"));
    if (how == u"save_as")
        script_->save_paths << other;
    if (how == u"new")
        script_->answers << quorlin::Dialogs::Answer::Yes;
    script_->cancel_progress = true;
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    {
        const HoldUntilProgress hold(Step::WriterBuffer, script_->progress_up);
        trigger(how.toLatin1().constData());
    }
    QCOMPARE(script_->progress_labels, QStringList{quorlin::saving_label()});
    // The old file whole, nothing new beside it, and the document still unsaved, under
    // its old name: a cancelled question of New leaves it in the window too.
    QCOMPARE(bytes_of(file), QByteArray("old text"));
    QCOMPARE(files_in(dir_->path()), QStringList{QStringLiteral("doc.txt")});
    QCOMPARE(text(), QStringLiteral("new old text"));
    QVERIFY(!editor_->is_saved());
    QCOMPARE(editor_->file_path(), std::optional<QString>(file));
    QCOMPARE(root_->windowTitle(), title);
}

void TestLongCommands::progress_window_holds_the_input_until_the_work_ends() {
    // The real window: while it is up, keys meant for the main window go nowhere; its
    // キャンセル asks the work to stop but the window stays until the work has ended.
    type(QStringLiteral("typed"));
    quorlin::WorkProgress progress;
    progress.set_total(100);
    progress.advance(40);
    bool work_ended = false;
    quorlin::ProgressWindow window(root_, quorlin::saving_label(), progress);
    QTimer::singleShot(100, &window, [&] {
        QCOMPARE(QApplication::activeModalWidget(), &window);
        QCOMPARE(window.cancel_button()->text(), QStringLiteral("キャンセル"));
        QTRY_COMPARE(window.bar()->value(), 400);
        QTest::keyClick(root_->windowHandle(), Qt::Key_X);
        QTest::mouseClick(window.cancel_button(), Qt::LeftButton);
        QVERIFY(progress.cancelled());
        QVERIFY(window.isVisible());
        QVERIFY(!window.cancel_button()->isEnabled());
        // Esc and the close button do not close it either.
        QTest::keyClick(&window, Qt::Key_Escape);
        window.close();
        QVERIFY(window.isVisible());
        work_ended = true;
    });
    window.wait_for([&work_ended] { return work_ended; });
    QVERIFY(work_ended);
    QVERIFY(!window.isVisible());
    QCOMPARE(text(), QStringLiteral("typed"));
}

QTEST_MAIN(TestLongCommands)
#include "tst_long_commands.moc"
