// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The document commands through the editor as the user drives it: menu actions, the
// close request and the history keys, with scripted dialogs and real files.

#include "document_codec.h"
#include "document_error.h"
#include "editor_fixture.h"
#include "scratch_mount.h"
#include "scripted_dialogs.h"
#include "text_view.h"
#include "textarea.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QWindow>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using quorlin::Textarea;
using Answer = quorlin::Dialogs::Answer;

namespace {

// The command a guard_matrix row runs. New and Open go through trigger(), Close through
// request_close(), and a Close that goes ahead is expected to leave root_ null.
enum class Command { New, Open, Close };
// How a scripted save is meant to end. Cancelled needs a Save As dialog, so the rows that use it
// have no file yet; Failing is brought about by a folder that is not there, so the error comes
// from real file access.
enum class SaveOutcome { Written, Cancelled, Failing };

} // namespace

// Columns of a data table travel as QVariant, so a type used in addColumn and QFETCH needs a
// metatype. The macro must stand at global scope, which is why the unnamed namespace is closed
// first.
Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(SaveOutcome)
Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(std::optional<Answer>)

class TestDocumentCommands : public EditorFixture {
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each row of a data table as well as around each plain
    // test. The exact counts checked below, such as one question asked, rely on the script
    // starting anew with the editor.
    void init() { start_editor(); }
    void cleanup() { stop_editor(); }

    // Qt Test pairs a slot with its table by name alone: X_data runs first, then X once for each
    // row. Rename both together, or the test runs without its rows.
    void title_follows_document_state_data();
    void title_follows_document_state();
    void title_is_set_only_when_the_state_changes();
    void title_shows_any_file_name_as_it_is_data();
    void title_shows_any_file_name_as_it_is();
    void guard_matrix_data();
    void guard_matrix();
    void open_and_new_are_undoable_steps_data();
    void open_and_new_are_undoable_steps();
    void open_puts_the_cursor_at_the_start();
    void open_failures_change_nothing_data();
    void open_failures_change_nothing();
    void open_answer_no_then_cancel_keeps_unsaved_text();
    void save_failures_change_nothing_data();
    void save_failures_change_nothing();
    void save_as_failure_keeps_the_chosen_path();
    void save_always_writes();
    void save_reports_written_or_cancelled();
    void text_survives_open_and_save_byte_for_byte_data();
    void text_survives_open_and_save_byte_for_byte();
    void session_end_data();
    void session_end();
    void close_after_the_session_end_data();
    void close_after_the_session_end();
    void blank_tail_and_empty_documents_save_as_expected_data();
    void blank_tail_and_empty_documents_save_as_expected();
    void unpaired_surrogate_is_saved_as_a_replacement_and_reported();
    void typed_line_breaks_are_saved_as_the_platform_writes_them();
};

// ---------------------------------------------------------------------------------

void TestDocumentCommands::title_follows_document_state_data() {
    // A step is a command, with an argument after a colon where it needs one. "save_as:sub/a.txt"
    // splits into save_as and sub/a.txt; the title then shows a.txt without the folder.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("saved");

    QTest::newRow("fresh") << QStringList{} << "Quorlin" << true;
    QTest::newRow("first edit") << QStringList{"type:a"} << "Quorlin (未保存)" << false;
    QTest::newRow("further edits")
        << QStringList{"type:a", "type:b", "type:c"} << "Quorlin (未保存)" << false;
    // The text is empty again, as at the start, yet the document stays unsaved: the state follows
    // the fact of an edit and not a comparison of texts.
    QTest::newRow("edit then delete")
        << QStringList{"type:a", "backspace"} << "Quorlin (未保存)" << false;
    QTest::newRow("after save as")
        << QStringList{"type:a", "save_as:sub/a.txt"} << "Quorlin (a.txt)" << true;
    QTest::newRow("edit after save")
        << QStringList{"type:a", "save_as:a.txt", "type:b"} << "Quorlin (a.txt) (未保存)" << false;
    // Undo brings back exactly the text in a.txt and still counts as an edit, so the saved state
    // is not tied to a position in the history.
    QTest::newRow("undo back to saved") << QStringList{"type:a", "save_as:a.txt", "type:b", "undo"}
                                        << "Quorlin (a.txt) (未保存)" << false;
    // Here the empty text is what gets saved, since the undo comes first. Redo then puts the "a"
    // back and makes the document unsaved.
    QTest::newRow("redo after save") << QStringList{"type:a", "undo", "save_as:a.txt", "redo"}
                                     << "Quorlin (a.txt) (未保存)" << false;
    QTest::newRow("after save") << QStringList{"type:a", "save_as:a.txt", "type:b", "save"}
                                << "Quorlin (a.txt)" << true;
    QTest::newRow("after new") << QStringList{"type:a", "save_as:a.txt", "type:b", "new"}
                               << "Quorlin" << true;
    QTest::newRow("after open") << QStringList{"type:a", "open:b.txt"} << "Quorlin (b.txt)" << true;
    QTest::newRow("edit after open")
        << QStringList{"open:b.txt", "type:x"} << "Quorlin (b.txt) (未保存)" << false;
    // Undo takes the loaded text out again but does not give up the file: the title keeps b.txt
    // and gains the unsaved mark.
    QTest::newRow("undo after open")
        << QStringList{"open:b.txt", "undo"} << "Quorlin (b.txt) (未保存)" << false;
    // The refill only removes text here, and the removal itself must not leave the document marked
    // as unsaved.
    QTest::newRow("open an empty file")
        << QStringList{"type:a", "open:empty.txt"} << "Quorlin (empty.txt)" << true;
    QTest::newRow("new after open") << QStringList{"open:b.txt", "new"} << "Quorlin" << true;
}

void TestDocumentCommands::title_follows_document_state() {
    QFETCH(QStringList, steps);
    QFETCH(QString, title);
    QFETCH(bool, saved);
    // Saving does not create folders, so sub has to exist before a step saves into it.
    QDir().mkpath(path(QStringLiteral("sub")));
    put(path(QStringLiteral("b.txt")), "bee");
    put(path(QStringLiteral("empty.txt")), "");

    for (const QString& step : steps) {
        // section(u':', 1) takes everything after the first colon and gives an empty string for a
        // step without one, such as "undo".
        const QString command = step.section(u':', 0, 0);
        const QString argument = step.section(u':', 1);
        if (command == u"type") {
            type(argument);
        } else if (command == u"backspace") {
            press(Qt::Key_Backspace);
        } else if (command == u"undo") {
            press(Qt::Key_Z, Qt::ControlModifier);
        } else if (command == u"redo") {
            press(Qt::Key_Y, Qt::ControlModifier);
        } else if (command == u"save_as") {
            // Dialog replies are queued before the command is triggered, because the dialog comes
            // up while the command runs.
            script_->save_paths << path(argument);
            trigger("save_as");
        } else if (command == u"save") {
            trigger("save");
        } else if (command == u"new" || command == u"open") {
            // A saved document raises no question, so No is queued only for an unsaved one. In
            // "new after open" neither command needs an answer.
            if (!editor_->is_saved())
                script_->answers << Answer::No;
            if (command == u"open")
                script_->open_paths << path(argument);
            trigger(command == u"new" ? "new" : "open");
        }
    }
    QCOMPARE(root_->windowTitle(), title);
    QCOMPARE(editor_->is_saved(), saved);
    // A refill by New or Open whose change signal came late must not undo this either.
    QCoreApplication::processEvents();
    QCOMPARE(root_->windowTitle(), title);
    QCOMPARE(editor_->is_saved(), saved);
}

void TestDocumentCommands::title_is_set_only_when_the_state_changes() {
    // The spy is attached once the editor is up, so it counts only the titles set from here on.
    QSignalSpy titles(root_, &QWidget::windowTitleChanged);
    type(QStringLiteral("abc"));
    press(Qt::Key_Backspace);
    type(QStringLiteral("d"));
    // The first letter takes the document from saved to unsaved and gives the one signal. The
    // other letters, the Backspace and the "d" leave it unsaved and must stay silent.
    QCOMPARE(titles.size(), 1);
    QCOMPARE(titles.at(0).at(0).toString(), QStringLiteral("Quorlin (未保存)"));

    // New and Open refill the text area, and still set the title just once each.
    put(path(QStringLiteral("b.txt")), "bee");
    // One answer is enough for both commands: New leaves the document saved, so Open asks nothing.
    // A passing unsaved title during a refill would push the counts beyond 2 and 3.
    script_->answers << Answer::No;
    trigger("new");
    QCOMPARE(titles.size(), 2);
    script_->open_paths << path(QStringLiteral("b.txt"));
    trigger("open");
    QCOMPARE(titles.size(), 3);
    QCOMPARE(titles.at(2).at(0).toString(), QStringLiteral("Quorlin (b.txt)"));
}

// ---------------------------------------------------------------------------------

void TestDocumentCommands::title_shows_any_file_name_as_it_is_data() {
    QTest::addColumn<QString>("name");
#ifndef Q_OS_WIN // Windows allows no '*' in a file name
    // Qt reads [*] in a window title as the place for its own modified mark and hides it while the
    // window is unmodified; [*][*] stands for one literal [*]. Either name would come out changed
    // if it were passed on as it is.
    QTest::newRow("placeholder") << QStringLiteral("a[*]b.txt");
    QTest::newRow("two placeholders") << QStringLiteral("[*][*].txt");
#endif
    QTest::newRow("ampersand") << QStringLiteral("R&D.txt");
    QTest::newRow("argument marker") << QStringLiteral("%1 %2.txt");
    QTest::newRow("Japanese") << QStringLiteral("メモ (1).txt");
}

void TestDocumentCommands::title_shows_any_file_name_as_it_is() {
    QFETCH(QString, name);
    // What the window system shows, which is where Qt's own title rules would act.
    const auto shown = [this] { return root_->windowHandle()->title(); };
    put(path(name), "text");
    script_->open_paths << path(name);
    trigger("open");
    // A single arg() call does not look for markers in the text it inserts, so a name like "%1
    // %2.txt" stays whole in the expected title. Chaining a second arg() would replace the markers
    // in the name itself.
    QCOMPARE(shown(), QStringLiteral("Quorlin (%1)").arg(name));
    type(QStringLiteral("x"));
    QCOMPARE(shown(), QStringLiteral("Quorlin (%1) (未保存)").arg(name));
    // The unsaved mark is part of the title text, so Qt's modified flag has to stay off; with it
    // on, Qt could add a mark of its own.
    QVERIFY(!root_->isWindowModified());
}

void TestDocumentCommands::guard_matrix_data() {
    QTest::addColumn<Command>("command");
    QTest::addColumn<bool>("unsaved");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("has_file");
    QTest::addColumn<SaveOutcome>("outcome");

    // For each command there are 6 rows without a file and 5 with one, as only Save As can be
    // cancelled. That makes 11 rows a command and 33 in all.
    const std::pair<Command, const char*> commands[] = {
        {Command::New, "new"}, {Command::Open, "open"}, {Command::Close, "close"}};
    const std::pair<Answer, const char*> answers[] = {
        {Answer::Yes, "yes"}, {Answer::No, "no"}, {Answer::Cancel, "cancel"}};
    for (const auto& [command, command_name] : commands) {
        for (bool has_file : {false, true}) {
            const char* file_name = has_file ? "with file" : "without file";
            // With nothing unsaved no question comes up, so the answer and the outcome in this row
            // are fillers that guard_matrix leaves out of the script.
            QTest::addRow("%s, saved, %s", command_name, file_name)
                << command << false << Answer::Cancel << has_file << SaveOutcome::Written;
            for (const auto& [answer, answer_name] : answers) {
                // No and Cancel lead to no save, so one row each will do and its Written is a
                // filler. The flags in guard_matrix look at the outcome only when the answer is
                // Yes.
                if (answer != Answer::Yes) {
                    QTest::addRow("%s, unsaved, %s, %s", command_name, answer_name, file_name)
                        << command << true << answer << has_file << SaveOutcome::Written;
                    continue;
                }
                QTest::addRow("%s, unsaved, yes, %s, save written", command_name, file_name)
                    << command << true << answer << has_file << SaveOutcome::Written;
                QTest::addRow("%s, unsaved, yes, %s, save failing", command_name, file_name)
                    << command << true << answer << has_file << SaveOutcome::Failing;
                // A document with a file is saved without a dialog, which leaves nothing to
                // cancel.
                if (!has_file)
                    QTest::addRow("%s, unsaved, yes, save as cancelled", command_name)
                        << command << true << answer << has_file << SaveOutcome::Cancelled;
            }
        }
    }
}

void TestDocumentCommands::guard_matrix() {
    QFETCH(Command, command);
    QFETCH(bool, unsaved);
    QFETCH(Answer, answer);
    QFETCH(bool, has_file);
    QFETCH(SaveOutcome, outcome);

    // Set up the document: with or without a file, with or without unsaved edits.
    const QString docs = path(QStringLiteral("docs"));
    // The document gets a folder of its own, so that the folder can be renamed away later while
    // other.txt stays reachable.
    QVERIFY(QDir().mkpath(docs));
    const QString doc = docs + QStringLiteral("/doc.txt");
    put(doc, "on disk");
    put(path(QStringLiteral("other.txt")), "other");
    if (has_file) {
        script_->open_paths << doc;
        trigger("open");
        QCOMPARE(editor_->file_path(), std::optional<QString>(doc));
    }
    if (unsaved)
        type(QStringLiteral("edit "));
    // The state is recorded after the set-up edit. Open leaves the cursor at the start, so with a
    // file and unsaved edits the text here is "edit on disk".
    const QString text_before = text();
    const QString title_before = root_->windowTitle();
    const std::optional<QString> path_before = editor_->file_path();
    // The bytes are worked out before the command runs, since New, Open and Close take the text
    // away once they go ahead.
    const QByteArray expected_bytes =
        quorlin::encode_document(text_before, quorlin::native_line_ending());

    // These flags say what the row must lead to. Take "new, unsaved, yes, without file, save
    // failing": yes, save_dialog and failing are true, written and proceeds are false. So one
    // question and one dialog are expected, the text stays, and the file path becomes
    // missing/new.txt.
    const bool yes = unsaved && answer == Answer::Yes;
    const bool save_dialog = yes && !has_file;
    const bool written = yes && outcome == SaveOutcome::Written;
    const bool failing = yes && outcome == SaveOutcome::Failing;
    const bool proceeds = !unsaved || answer == Answer::No || written;
    // Without a dialog the save goes to the current file; the block below replaces this path when
    // Save As is expected to come up.
    std::optional<QString> save_target = path_before;

    if (unsaved)
        script_->answers << answer;
    if (save_dialog) {
        if (outcome == SaveOutcome::Written)
            save_target = path(QStringLiteral("new.txt"));
        else if (outcome == SaveOutcome::Failing)
            save_target = path(QStringLiteral("missing/new.txt"));
        else
            save_target = std::nullopt;
        // An empty optional is the script's way to cancel the dialog.
        script_->save_paths << save_target;
    }
    if (failing && has_file) // the document's folder has vanished since it was opened
        QVERIFY(QDir().rename(docs, path(QStringLiteral("docs-moved"))));
    if (failing)
        expect_failure_report(QStringLiteral("save"));
    // Open shows its file dialog only after the guard has let it pass, so a path is queued only
    // for rows that get that far.
    if (command == Command::Open && proceeds)
        script_->open_paths << path(QStringLiteral("other.txt"));

    switch (command) {
    case Command::New:
        trigger("new");
        break;
    case Command::Open:
        trigger("open");
        break;
    case Command::Close:
        request_close();
        break;
    }

    QCOMPARE(script_->questions_asked, unsaved ? 1 : 0);
    QCOMPARE(script_->save_dialogs_shown, save_dialog ? 1 : 0);
    if (written)
        QCOMPARE(bytes_of(*save_target), expected_bytes);
    // The file moved along with its folder. The failed save must have left its content alone at
    // the new place.
    if (failing && has_file)
        QCOMPARE(bytes_of(path(QStringLiteral("docs-moved/doc.txt"))), QByteArray("on disk"));

    // Reached by the answer Cancel, by a cancelled Save As and by a failing save. All three need
    // an unsaved document, which is why is_saved() must be false here in every case.
    if (!proceeds) {
        // This check comes first because the ones after it work through the window, which a
        // wrongly completed Close would have destroyed.
        QVERIFY(!root_.isNull());
        QCOMPARE(text(), text_before);
        QCOMPARE(root_->windowTitle(), title_before);
        QVERIFY(!editor_->is_saved());
        // A failing Save As has already taken the chosen path.
        QCOMPARE(editor_->file_path(), failing && !has_file ? save_target : path_before);
        return;
    }
    // After a Yes the text has just gone to a file, but that file must not remain the current one:
    // New ends up with no path and Open with other.txt.
    switch (command) {
    case Command::New:
        QCOMPARE(text(), QString());
        QCOMPARE(root_->windowTitle(), QStringLiteral("Quorlin"));
        QVERIFY(editor_->is_saved());
        QVERIFY(!editor_->file_path().has_value());
        break;
    case Command::Open:
        QCOMPARE(text(), QStringLiteral("other"));
        QCOMPARE(root_->windowTitle(), QStringLiteral("Quorlin (other.txt)"));
        QVERIFY(editor_->is_saved());
        QCOMPARE(editor_->file_path(), std::optional<QString>(path(QStringLiteral("other.txt"))));
        break;
    case Command::Close:
        QVERIFY(root_.isNull());
        break;
    }
}

// ---------------------------------------------------------------------------------

void TestDocumentCommands::open_and_new_are_undoable_steps_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("typed_after_open");
    QTest::newRow("file with line breaks") << QByteArray("loaded\ntext") << QString();
    QTest::newRow("typing at the end of a file with line breaks")
        << QByteArray("loaded\ntext") << QStringLiteral("Z");
    // The file's text is one piece: typing right after it must not join Open's step.
    QTest::newRow("typing at the end of a file without a line break")
        << QByteArray("one") << QStringLiteral("Z");
    QTest::newRow("typing at the start of a file without a line break")
        << QByteArray("one") << QStringLiteral("A");
}

void TestDocumentCommands::open_and_new_are_undoable_steps() {
    QFETCH(QByteArray, file);
    QFETCH(QString, typed_after_open);
    const QString loaded = QString::fromUtf8(file);
    put(path(QStringLiteral("b.txt")), file);
    type(QStringLiteral("typed before"));
    script_->answers << Answer::No;
    script_->open_paths << path(QStringLiteral("b.txt"));
    trigger("open");
    QCOMPARE(text(), loaded);

    if (!typed_after_open.isEmpty()) {
        // The typed letter also picks the place: Z goes to the end of the loaded text, anything
        // else to the start, where Open has left the cursor.
        const bool at_end = typed_after_open == u"Z";
        if (at_end)
            press(Qt::Key_End, Qt::ControlModifier);
        type(typed_after_open);
        QCOMPARE(text(), at_end ? loaded + typed_after_open : typed_after_open + loaded);
        // One step takes back only the typing.
        press(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(text(), loaded);
    }
    // Open makes two undo steps. The first undo removes the loaded text and shows an empty area,
    // the second brings back "typed before"; so it takes two redos to return to the loaded text.
    press(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(text(), QString());
    press(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(text(), QStringLiteral("typed before"));
    press(Qt::Key_Y, Qt::ControlModifier);
    press(Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(text(), loaded);

    script_->answers << Answer::No; // the undo and redo made the document unsaved
    trigger("new");
    QCOMPARE(text(), QString());
    QCOMPARE(root_->windowTitle(), QStringLiteral("Quorlin"));
    // New has only the removal to record, so a single undo restores the loaded text.
    press(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(text(), loaded);
    // Undo restores text but not the file: New has dropped the path, so the title shows the
    // unsaved mark without b.txt.
    QCOMPARE(root_->windowTitle(), QStringLiteral("Quorlin (未保存)"));
}

void TestDocumentCommands::open_puts_the_cursor_at_the_start() {
    put(path(QStringLiteral("b.txt")), "first\nsecond\nthird");
    // Typing first moves the caret to 9, so a caret that merely stayed where it was would be
    // noticed.
    type(QStringLiteral("somewhere"));
    script_->answers << Answer::No;
    script_->open_paths << path(QStringLiteral("b.txt"));
    trigger("open");
    QCOMPARE(editor_->text()->caret(), 0);
    QCOMPARE(editor_->scrolly()->value(), 0);
    // Typing shows that the place where text really goes in agrees with the reported caret.
    type(QStringLiteral(">"));
    QCOMPARE(text(), QStringLiteral(">first\nsecond\nthird"));
}

void TestDocumentCommands::open_failures_change_nothing_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("has_file");
    for (bool has_file : {false, true}) {
        const char* suffix = has_file ? "with file" : "without file";
        QTest::addRow("missing file, %s", suffix) << "missing.txt" << has_file;
        QTest::addRow("folder, %s", suffix) << "a-folder" << has_file;
        QTest::addRow("invalid UTF-8, %s", suffix) << "latin1.txt" << has_file;
#ifdef Q_OS_UNIX
        // Opening a fifo without a writer normally blocks, and /dev/zero has no end. Both must be
        // turned down with an error, or the test would hang here.
        QTest::addRow("fifo, %s", suffix) << "fifo" << has_file;
        QTest::addRow("device, %s", suffix) << "/dev/zero" << has_file;
#endif
    }
}

void TestDocumentCommands::open_failures_change_nothing() {
    QFETCH(QString, name);
    QFETCH(bool, has_file);
    QVERIFY(QDir().mkpath(path(QStringLiteral("a-folder"))));
#ifdef Q_OS_UNIX
    QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("fifo"))).constData(), 0600), 0);
#endif
    // The byte E9 announces a sequence of three bytes in UTF-8, but the file ends after it, so the
    // content cannot be decoded.
    put(path(QStringLiteral("latin1.txt")), "caf\xe9");
    put(path(QStringLiteral("doc.txt")), "the document");
    if (has_file) {
        script_->open_paths << path(QStringLiteral("doc.txt"));
        trigger("open");
    }
    // The edit makes the guard ask, and it lets the test notice a failed Open that marks the
    // document as saved.
    type(QStringLiteral("unsaved "));
    const QString text_before = text();
    const QString title_before = root_->windowTitle();
    const std::optional<QString> path_before = editor_->file_path();
    // An Open that cleared the text and put it back after the error would pass the text check. The
    // number of undo steps would give it away.
    const qsizetype undo_steps = editor_->text()->model().undo_count();

    script_->answers << Answer::No;
    // "/dev/zero" is used as it stands; the other names belong in the test's own folder.
    script_->open_paths << (name.startsWith(u'/') ? name : path(name));
    expect_failure_report(QStringLiteral("open"));
    trigger("open");

    QCOMPARE(text(), text_before);
    QCOMPARE(root_->windowTitle(), title_before);
    QVERIFY(!editor_->is_saved());
    QCOMPARE(editor_->file_path(), path_before);
    QCOMPARE(editor_->text()->model().undo_count(), undo_steps);
}

void TestDocumentCommands::open_answer_no_then_cancel_keeps_unsaved_text() {
    type(QStringLiteral("keep me"));
    script_->answers << Answer::No;
    // No permits dropping the text, but the text must go only once a file has been chosen and
    // read. Cancelling the file dialog therefore leaves everything in place.
    script_->open_paths << std::nullopt;
    trigger("open");
    QCOMPARE(text(), QStringLiteral("keep me"));
    QCOMPARE(root_->windowTitle(), QStringLiteral("Quorlin (未保存)"));
    QVERIFY(!editor_->is_saved());
}

// ---------------------------------------------------------------------------------

void TestDocumentCommands::save_failures_change_nothing_data() {
    QTest::addColumn<QString>("fault");
#ifdef Q_OS_LINUX
    QTest::newRow("disk full") << "full";
    QTest::newRow("read-only mount") << "read-only";
#endif
    QTest::newRow("folder vanished") << "vanished";
    QTest::newRow("file replaced by a folder") << "folder";
}

void TestDocumentCommands::save_failures_change_nothing() {
    QFETCH(QString, fault);
    // The pointer stays null for the faults that need no file system of their own. It lives at
    // function scope because the checks at the end still read the document from the mount.
    std::unique_ptr<ScratchMount> mount;
    QString folder = path(QStringLiteral("docs"));
    if (fault == u"full" || fault == u"read-only") {
        mount = std::make_unique<ScratchMount>(QStringLiteral("128k"));
        QUORLIN_MOUNT_OR_SKIP(*mount);
        folder = mount->path();
    }
    QVERIFY(QDir().mkpath(folder));
    const QString doc = folder + QStringLiteral("/doc.txt");
    const QByteArray old_bytes("the old content\nof the file");
    put(doc, old_bytes);
    script_->open_paths << doc;
    trigger("open");
    // An edit large enough not to fit in what is left of the small file system.
    type(QStringLiteral("new "));
    // 200 * 1024 is 204800 letters of one byte each in UTF-8, more than the 128k the scratch file
    // system is created with. The text goes in with one call instead of that many key presses.
    editor_->text()->insert_text(QString(200 * 1024, u'n'));
    const QString text_before = text();
    const QString title_before = root_->windowTitle();

    // The fault is applied only now, because the document first had to be written, opened and
    // edited without trouble.
    if (fault == u"full") {
        QVERIFY(mount->fill_up());
    } else if (fault == u"read-only") {
        QVERIFY2(mount->remount_read_only(), qPrintable(mount->reason()));
    } else if (fault == u"vanished") {
        QVERIFY(QDir().rename(folder, path(QStringLiteral("moved"))));
    } else {
        // A folder takes over the file's name. The old content is gone by the test's own doing, so
        // the byte checks below leave this fault out.
        QVERIFY(QFile::remove(doc));
        QVERIFY(QDir().mkdir(doc));
    }

    expect_failure_report(QStringLiteral("save"));
    trigger("save");

    QCOMPARE(text(), text_before);
    QCOMPARE(root_->windowTitle(), title_before);
    QVERIFY(!editor_->is_saved());
    QCOMPARE(editor_->file_path(), std::optional<QString>(doc));
    // A failed save must leave the old file whole, so it must not empty the file before the new
    // content is known to fit. For "vanished" the file is looked up in the renamed folder.
    if (fault == u"vanished")
        QCOMPARE(bytes_of(path(QStringLiteral("moved/doc.txt"))), old_bytes);
    else if (fault != u"folder")
        QCOMPARE(bytes_of(doc), old_bytes);
    // The guard does not go on to discard the text after a failed save.
    script_->answers << Answer::Yes;
    // The fault is still there, so the save that the close request starts fails as well and needs
    // an expected report of its own.
    expect_failure_report(QStringLiteral("save"));
    request_close();
    QVERIFY(!root_.isNull());
    QCOMPARE(text(), text_before);
}

void TestDocumentCommands::save_as_failure_keeps_the_chosen_path() {
    type(QStringLiteral("text"));
    const QString target = path(QStringLiteral("later/doc.txt"));
    script_->save_paths << target;
    expect_failure_report(QStringLiteral("save"));
    trigger("save_as");
    QCOMPARE(editor_->file_path(), std::optional<QString>(target));
    // The path and the title part ways here: the path is taken when it is chosen, while the name
    // appears in the title only once the file has been written.
    QCOMPARE(root_->windowTitle(), QStringLiteral("Quorlin (未保存)"));
    QVERIFY(!editor_->is_saved());

    // Once the folder exists, Save writes to that path without asking again.
    QVERIFY(QDir().mkpath(path(QStringLiteral("later"))));
    // No path is queued for a dialog, so this save has to use the remembered one.
    trigger("save");
    QCOMPARE(bytes_of(target), QByteArray("text"));
    QCOMPARE(root_->windowTitle(), QStringLiteral("Quorlin (doc.txt)"));
    QVERIFY(editor_->is_saved());
}

void TestDocumentCommands::save_always_writes() {
    const QString doc = path(QStringLiteral("doc.txt"));
    put(doc, "mine");
    script_->open_paths << doc;
    trigger("open");
    put(doc, "changed by someone else");
    // The editor still counts the document as saved, as its state covers its own edits and not
    // changes made on disk.
    QVERIFY(editor_->is_saved());
    // If Save skipped a document without edits, the other content would stay in the file.
    trigger("save");
    QCOMPARE(bytes_of(doc), QByteArray("mine"));
    QCOMPARE(root_->windowTitle(), QStringLiteral("Quorlin (doc.txt)"));
    QVERIFY(editor_->is_saved());
}

void TestDocumentCommands::save_reports_written_or_cancelled() {
    type(QStringLiteral("x"));
    script_->save_paths << std::nullopt;
    // save() is called directly because its result matters here, and triggering the menu action
    // does not hand it back.
    QCOMPARE(editor_->save(), false); // no file: Save As, cancelled
    QVERIFY(!editor_->file_path().has_value());
    QVERIFY(!editor_->is_saved());

    script_->save_paths << path(QStringLiteral("x.txt"));
    QCOMPARE(editor_->save(), true);
    QCOMPARE(editor_->save(), true); // with a file: no dialog
    // The cancelled dialog and the accepted one make two; the third save already had a file.
    QCOMPARE(script_->save_dialogs_shown, 2);

    // A failure is no answer at all: it ends the command.
    script_->save_paths << path(QStringLiteral("missing/x.txt"));
    // False already means cancelled, so a caller can tell a failed write from a cancelled one only
    // by the exception.
    QVERIFY_THROWS_EXCEPTION(quorlin::DocumentError, editor_->save_as());
}

// ---------------------------------------------------------------------------------

void TestDocumentCommands::session_end_data() {
    QTest::addColumn<bool>("unsaved");
    QTest::addColumn<bool>("may_interact");
    QTest::addColumn<std::optional<Answer>>("answer");
    QTest::addColumn<SaveOutcome>("outcome");
    QTest::addColumn<bool>("may_end");

    // An empty answer means that no question may come up in that row.
    const std::optional<Answer> none;
    QTest::newRow("saved") << false << true << none << SaveOutcome::Written << true;
    // With unsaved text and no permission to ask, the session end is refused rather than the text
    // given up.
    QTest::newRow("unsaved, may not ask") << true << false << none << SaveOutcome::Written << false;
    QTest::newRow("yes, saved") << true << true << std::optional(Answer::Yes)
                                << SaveOutcome::Written << true;
    QTest::newRow("yes, save as cancelled")
        << true << true << std::optional(Answer::Yes) << SaveOutcome::Cancelled << false;
    QTest::newRow("yes, save failing")
        << true << true << std::optional(Answer::Yes) << SaveOutcome::Failing << false;
    QTest::newRow("no") << true << true << std::optional(Answer::No) << SaveOutcome::Written
                        << true;
    QTest::newRow("cancel") << true << true << std::optional(Answer::Cancel) << SaveOutcome::Written
                            << false;
}

void TestDocumentCommands::session_end() {
    QFETCH(bool, unsaved);
    QFETCH(bool, may_interact);
    QFETCH(std::optional<Answer>, answer);
    QFETCH(SaveOutcome, outcome);
    QFETCH(bool, may_end);

    if (unsaved)
        type(QStringLiteral("last words"));
    const QString title_before = root_->windowTitle();
    int permission_asked = 0;
    if (answer)
        script_->answers << *answer;
    // No row has a file, so Yes always leads to Save As and needs a reply for that dialog. An
    // empty answer compares unequal to Yes.
    if (answer == Answer::Yes) {
        const QString target = outcome == SaveOutcome::Failing
                                   ? path(QStringLiteral("missing/doc.txt"))
                                   : path(QStringLiteral("doc.txt"));
        script_->save_paths << (outcome == SaveOutcome::Cancelled ? std::nullopt
                                                                  : std::optional(target));
        if (outcome == SaveOutcome::Failing)
            expect_failure_report(QStringLiteral("save"));
    }

    // The callback stands in for the session manager. Counting its calls shows whether the editor
    // asked for permission at all, apart from what it did with the reply.
    const bool result = editor_->on_session_end([&] {
        ++permission_asked;
        return may_interact;
    });

    QCOMPARE(result, may_end);
    // Permission to interact is asked for only when there is something to ask.
    QCOMPARE(permission_asked, unsaved ? 1 : 0);
    // In "unsaved, may not ask" permission is requested once and refused, so the question count
    // stays at 0.
    QCOMPARE(script_->questions_asked, answer ? 1 : 0);
    // The session manager, not the editor, ends the program; the text is never dropped.
    QVERIFY(!root_.isNull());
    QCOMPARE(text(), unsaved ? QStringLiteral("last words") : QString());
    if (answer == Answer::Yes && outcome == SaveOutcome::Written) {
        QCOMPARE(bytes_of(path(QStringLiteral("doc.txt"))), QByteArray("last words"));
        QCOMPARE(root_->windowTitle(), QStringLiteral("Quorlin (doc.txt)"));
    } else {
        QCOMPARE(root_->windowTitle(), title_before);
    }
}

void TestDocumentCommands::close_after_the_session_end_data() {
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("quitting");
    QTest::addColumn<bool>("asked_again");
    // Windows quits a program whose session end was agreed to; its close must not hold the
    // session up with the question once more. Any other close still asks.
    QTest::newRow("no, then the program quits") << Answer::No << true << false;
    QTest::newRow("no, the session goes on") << Answer::No << false << true;
    QTest::newRow("cancel, then the program quits") << Answer::Cancel << true << true;
}

void TestDocumentCommands::close_after_the_session_end() {
    QFETCH(Answer, answer);
    QFETCH(bool, quitting);
    QFETCH(bool, asked_again);

    type(QStringLiteral("last words"));
    script_->answers << answer;
    // Permission is granted here, so the result depends on the answer alone: No agrees to the end
    // of the session, Cancel refuses it.
    QCOMPARE(editor_->on_session_end([] { return true; }), answer == Answer::No);
    // The close skips the question only when both came before it: the answer No and then
    // on_quit(). The second row lacks on_quit(), the third lacks the No, and both are asked again.
    if (quitting)
        editor_->on_quit();
    // Cancel keeps the window open in the rows that ask again, so the text can still be checked.
    if (asked_again)
        script_->answers << Answer::Cancel;
    request_close();

    // The session end accounts for one question and the close request for the second.
    QCOMPARE(script_->questions_asked, asked_again ? 2 : 1);
    QCOMPARE(root_.isNull(), !asked_again);
    if (asked_again)
        QCOMPARE(text(), QStringLiteral("last words"));
    // No row answers Yes, so not a single file may have been written.
    QVERIFY(QDir(dir_->path()).entryList(QDir::Files).isEmpty());
}

// ---------------------------------------------------------------------------------

void TestDocumentCommands::text_survives_open_and_save_byte_for_byte_data() {
    QTest::addColumn<QString>("fixture");
    for (const char* name :
         {"japanese.txt", "bom.txt", "mid_bom.txt", "crlf.txt", "lone_cr.txt", "nbsp_u2028.txt",
          "astral.txt", "nul_tab.txt", "trailing_newlines.txt"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestDocumentCommands::text_survives_open_and_save_byte_for_byte() {
    QFETCH(QString, fixture);
    const QString source = QStringLiteral(QUORLIN_FIXTURES "/documents/") + fixture;
    const QByteArray original = bytes_of(source);
    // The expected bytes come from encoding the decoded text again and not from the original,
    // because line ends are written in the platform's form: a CR LF file comes back with LF
    // outside Windows.
    const std::optional<QString> decoded = quorlin::decode_document(original);
    QVERIFY(decoded);

    script_->open_paths << source;
    trigger("open");
    // Saving to a copy keeps the fixture itself unchanged for later runs.
    const QString copy = path(QStringLiteral("copy.txt"));
    script_->save_paths << copy;
    trigger("save_as");
    // What the editor writes is exactly what the file's text encodes to: the text
    // area itself changed nothing (no-break spaces, U+2028, NUL, BOMs all intact).
    QCOMPARE(bytes_of(copy), quorlin::encode_document(*decoded, quorlin::native_line_ending()));
    QCOMPARE(root_->windowTitle(), QStringLiteral("Quorlin (copy.txt)"));
}

void TestDocumentCommands::blank_tail_and_empty_documents_save_as_expected_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("saved");
    QTest::newRow("empty") << QString() << QByteArray();
    // A text of nothing but line breaks is all blank tail, so the file ends up empty.
    QTest::newRow("only line breaks") << QStringLiteral("\n\n\n") << QByteArray();
    // Only the line breaks at the very end go. The space after "a", the blank line in the middle
    // and the tab after "b" must stay.
    QTest::newRow("blank lines at the end")
        << QStringLiteral("a \n\nb\t\n\n\n") << QByteArray("a \n\nb\t");
}

void TestDocumentCommands::blank_tail_and_empty_documents_save_as_expected() {
    QFETCH(QString, typed);
    QFETCH(QByteArray, saved);
    editor_->text()->insert_text(typed);
    const QString file = path(QStringLiteral("out.txt"));
    script_->save_paths << file;
    trigger("save_as");
#ifdef Q_OS_WIN
    // The table is written with LF, while the file gets the platform's line ends.
    saved.replace("\n", "\r\n");
#endif
    QCOMPARE(bytes_of(file), saved);
    // Opening it again shows the text without the blank tail.
    script_->open_paths << file;
    trigger("open");
    // The expectation drops line breaks from the end one by one: "a \n\nb\t\n\n\n" loses three and
    // stops at the tab.
    QString expected = typed;
    while (expected.endsWith(u'\n'))
        expected.chop(1);
    QCOMPARE(text(), expected);
}

void TestDocumentCommands::unpaired_surrogate_is_saved_as_a_replacement_and_reported() {
    // Only a paste of broken UTF-16 puts half a surrogate pair into the text. The save
    // goes ahead, U+FFFD marks the place, and standard error says so.
    editor_->text()->insert_text(QString::fromUtf16(u"a\xD83D b \xDE00\U0001F600", 8));
    const QString file = path(QStringLiteral("broken.txt"));
    script_->save_paths << file;
    // The message has to be announced before the save, and the test fails if it does not come. The
    // count is 2: the D83D before a space and the first DE00 stand alone, while the last two units
    // form a proper pair.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral(
                             "^quorlin: saved \".+broken\\.txt\" with 2 unpaired UTF-16 "
                             "surrogate\\(s\\) written as U\\+FFFD$")));
    trigger("save_as");
    // EF BF BD is U+FFFD in UTF-8 and appears once for each lone half. The four bytes at the end
    // are the intact pair, U+1F600.
    QCOMPARE(bytes_of(file), QByteArray("a\xEF\xBF\xBD b \xEF\xBF\xBD\xF0\x9F\x98\x80"));
    QVERIFY(editor_->is_saved());
    QCOMPARE(root_->windowTitle(), QStringLiteral("Quorlin (broken.txt)"));
}

void TestDocumentCommands::typed_line_breaks_are_saved_as_the_platform_writes_them() {
    // Return in the window becomes CR LF in the file on Windows, LF elsewhere, whatever
    // the file had when it was opened.
    put(path(QStringLiteral("mixed.txt")), "cr\rcrlf\r\nlf\n");
    script_->open_paths << path(QStringLiteral("mixed.txt"));
    trigger("open");
    // The loaded text already ends in a line break, so the cursor lands on an empty last line.
    // Return adds a second break, which is why a blank line precedes "typed" in the result.
    press(Qt::Key_End, Qt::ControlModifier);
    press(Qt::Key_Return);
    type(QStringLiteral("typed"));
    trigger("save");
#ifdef Q_OS_WIN
    const QByteArray written("cr\r\ncrlf\r\nlf\r\n\r\ntyped");
#else
    // The CR, the CR LF and the LF of the opened file each count as one line break, and all of
    // them are rewritten, not just the typed one.
    const QByteArray written("cr\ncrlf\nlf\n\ntyped");
#endif
    QCOMPARE(bytes_of(path(QStringLiteral("mixed.txt"))), written);
}

// The class is declared in this source file and not in a header, so the moc output has to be
// included after it for the slots to be found.
QTEST_MAIN(TestDocumentCommands)
#include "tst_document_commands.moc"
