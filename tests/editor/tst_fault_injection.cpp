// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Faults staged under the editor while the user drives it: the file system changes
// between a file dialog's answer and the read or write that follows, saves go through
// symlinks, and a save is killed midway. Whatever happens, nothing is lost: the old
// file keeps its bytes, the window keeps its text and state, and the editor goes on.

#include "document_codec.h"
#include "document_file.h"
#include "editor_fixture.h"
#include "injected_fault.h"
#include "large_document.h"
#include "model_file.h"
#include "piece_tree.h"
#include "scratch_mount.h"
#include "scripted_dialogs.h"
#include "text_view.h"
#include "textarea.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using quorlin::Textarea;
using Answer = quorlin::Dialogs::Answer;
using Step = quorlin::fault_points::Step;

namespace {

enum class Command { SaveAs, Save, Close, New, Open };

QByteArray encoded(const QString& text) {
    return quorlin::encode_document(text, quorlin::native_line_ending());
}

mode_t mode_of(const QString& file) {
    struct stat info {};
    if (::stat(QFile::encodeName(file).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// Everything in a folder, hidden entries too: a temporary file left over by a failed
// save shows up here.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(Step)

class TestFaultInjection : public EditorFixture {
    Q_OBJECT

private slots:
    void init() { start_editor(); }
    void cleanup() { stop_editor(); }

    void save_fault_between_dialog_and_write_data();
    void save_fault_between_dialog_and_write();
    void text_model_save_fault_data();
    void text_model_save_fault();
    void open_fault_between_dialog_and_read_data();
    void open_fault_between_dialog_and_read();
    void saves_through_symlinks_data();
    void saves_through_symlinks();
    void save_through_symlink_to_a_full_disk_keeps_the_target();
    void save_out_of_memory_keeps_the_text_data();
    void save_out_of_memory_keeps_the_text();
    void killed_save_leaves_old_or_new_content();

private:
    // The save faults of both tables: the file system changes under a save, and what it
    // must look like afterwards.
    struct SaveScene {
        std::unique_ptr<ScratchMount> mount;
        QString folder, target, elsewhere;
        QByteArray old_bytes{"the old content\nof the file"};
    };
    bool set_up_save_scene(SaveScene& scene, const QString& fault);
    void stage_save_fault(SaveScene& scene, const QString& fault);
    void expect_old_file_untouched(const SaveScene& scene, const QString& fault);
    void open_document(const QString& file);
    void expect_text_saves_in_full(const QString& text_before);
};

void TestFaultInjection::open_document(const QString& file) {
    if (!editor_->is_saved())
        script_->answers << Answer::No;
    script_->open_paths << file;
    trigger("open");
    QCOMPARE(editor_->file_path(), std::optional<QString>(file));
}

// The editor goes on after the fault, and the text it kept is all there: Save As to a
// sound place writes every byte of it.
void TestFaultInjection::expect_text_saves_in_full(const QString& text_before) {
    script_->on_open_answer = nullptr;
    script_->on_save_answer = nullptr;
    const QString rescue = path(QStringLiteral("rescue.txt"));
    script_->save_paths << rescue;
    trigger("save_as");
    QCOMPARE(bytes_of(rescue), encoded(text_before));
    QVERIFY(editor_->is_saved());
    QCOMPARE(root_->windowTitle(), QStringLiteral("Quorlin (rescue.txt)"));
}

// ---------------------------------------------------------------------------------

void TestFaultInjection::save_fault_between_dialog_and_write_data() {
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("fault");
    const std::pair<Command, const char*> commands[] = {{Command::SaveAs, "save as"},
                                                        {Command::Save, "save untitled"},
                                                        {Command::Close, "close, yes"},
                                                        {Command::New, "new, yes"},
                                                        {Command::Open, "open, yes"}};
    const std::pair<const char*, const char*> faults[] = {
        {"folder", "target became a folder"},
        {"link-to-folder", "target became a link to a folder"},
        {"vanished", "folder vanished"},
        {"read-only", "file system went read-only"},
        {"full", "disk filled up"},
        {"inodes", "no inode left for a new file"}};
    for (const auto& [command, command_name] : commands)
        for (const auto& [fault, fault_name] : faults)
            QTest::addRow("%s: %s", command_name, fault_name)
                << command << QString::fromLatin1(fault);
}

bool TestFaultInjection::set_up_save_scene(SaveScene& scene, const QString& fault) {
    scene.folder = path(QStringLiteral("docs"));
    if (fault == u"read-only" || fault == u"full" || fault == u"inodes") {
        scene.mount = fault == u"inodes" ? std::make_unique<ScratchMount>(
                                               QStringLiteral("1m"), QStringLiteral("nr_inodes=16"))
                                         : std::make_unique<ScratchMount>(QStringLiteral("128k"));
        if (!scene.mount->is_mounted())
            return false;
        scene.folder = scene.mount->path();
    }
    [&] {
        QVERIFY(QDir().mkpath(scene.folder));
        scene.target = scene.folder + QStringLiteral("/doc.txt");
        put(scene.target, scene.old_bytes);
        scene.elsewhere = path(QStringLiteral("elsewhere"));
    }();
    return true;
}

void TestFaultInjection::stage_save_fault(SaveScene& scene, const QString& fault) {
    if (fault == u"folder") {
        QVERIFY(QFile::remove(scene.target));
        QVERIFY(QDir().mkdir(scene.target));
    } else if (fault == u"link-to-folder") {
        QVERIFY(QFile::remove(scene.target));
        QVERIFY(QDir().mkdir(scene.elsewhere));
        QVERIFY(QFile::link(scene.elsewhere, scene.target));
    } else if (fault == u"inodes") {
        QVERIFY(scene.mount->use_up_inodes());
    } else if (fault == u"vanished") {
        QVERIFY(QDir().rename(scene.folder, path(QStringLiteral("moved"))));
    } else if (fault == u"read-only") {
        QVERIFY2(scene.mount->remount_read_only(), qPrintable(scene.mount->reason()));
    } else {
        QVERIFY(scene.mount->fill_up());
    }
}

void TestFaultInjection::expect_old_file_untouched(const SaveScene& scene, const QString& fault) {
    if (fault == u"folder") {
        QVERIFY(QFileInfo(scene.target).isDir());
        QCOMPARE(entries(scene.target), QStringList());
        QCOMPARE(entries(scene.folder), QStringList{QStringLiteral("doc.txt")});
    } else if (fault == u"link-to-folder") {
        QCOMPARE(QFile::symLinkTarget(scene.target), scene.elsewhere);
        QCOMPARE(entries(scene.elsewhere), QStringList());
        QCOMPARE(entries(scene.folder), QStringList{QStringLiteral("doc.txt")});
    } else if (fault == u"vanished") {
        QVERIFY(!QFileInfo::exists(scene.folder));
        const QString moved = path(QStringLiteral("moved"));
        QCOMPARE(bytes_of(moved + QStringLiteral("/doc.txt")), scene.old_bytes);
        QCOMPARE(entries(moved), QStringList{QStringLiteral("doc.txt")});
    } else {
        QCOMPARE(bytes_of(scene.target), scene.old_bytes);
        QStringList expected{QStringLiteral("doc.txt")};
        if (fault == u"full")
            expected << QStringLiteral("filler");
        QStringList found = entries(scene.folder);
        if (fault == u"inodes")
            found = found.filter(QRegularExpression(QStringLiteral("^(?!inode-)")));
        QCOMPARE(found, expected);
    }
}

void TestFaultInjection::save_fault_between_dialog_and_write() {
    QFETCH(Command, command);
    QFETCH(QString, fault);
    SaveScene scene;
    if (!set_up_save_scene(scene, fault))
        QUORLIN_MOUNT_OR_SKIP(*scene.mount);
    if (QTest::currentTestFailed())
        return;

    // An untitled document with unsaved text, more than the small file system can take.
    editor_->text()->insert_text(QStringLiteral("draft\n") + QString(200 * 1024, u'n'));
    const QString text_before = text();
    const QString title_before = root_->windowTitle();
    const qsizetype undo_steps = editor_->text()->model().undo_count();

    bool staged = false;
    script_->on_save_answer = [&](const QString& answer) {
        QCOMPARE(answer, scene.target);
        stage_save_fault(scene, fault);
        staged = true;
    };
    if (command == Command::Close || command == Command::New || command == Command::Open)
        script_->answers << Answer::Yes;
    script_->save_paths << scene.target;
    expect_failure_report(QStringLiteral("save"));
    switch (command) {
    case Command::SaveAs:
        trigger("save_as");
        break;
    case Command::Save:
        trigger("save");
        break;
    case Command::Close:
        request_close();
        break;
    case Command::New:
        trigger("new");
        break;
    case Command::Open:
        trigger("open"); // stops at the failed save: no open dialog follows
        break;
    }
    QVERIFY(staged);

    QVERIFY(!root_.isNull());
    QCOMPARE(text(), text_before);
    QCOMPARE(root_->windowTitle(), title_before);
    QVERIFY(!editor_->is_saved());
    QCOMPARE(editor_->text()->model().undo_count(), undo_steps);
    // Save As takes the chosen path even when the write fails, so that Save tries it again.
    QCOMPARE(editor_->file_path(), std::optional<QString>(scene.target));
    expect_old_file_untouched(scene, fault);
    expect_text_saves_in_full(text_before);
}

void TestFaultInjection::text_model_save_fault_data() {
    QTest::addColumn<QString>("fault");
    for (const char* fault :
         {"folder", "link-to-folder", "vanished", "read-only", "full", "inodes"})
        QTest::newRow(fault) << QString::fromLatin1(fault);
}

void TestFaultInjection::text_model_save_fault() {
    // The same faults under the text model's streaming save.
    QFETCH(QString, fault);
    SaveScene scene;
    if (!set_up_save_scene(scene, fault))
        QUORLIN_MOUNT_OR_SKIP(*scene.mount);
    if (QTest::currentTestFailed())
        return;
    quorlin::PieceTree model;
    const QString draft = QStringLiteral("draft\n") + QString(200 * 1024, u'n');
    model.insert(0, draft);
    model.insert(3, QStringLiteral("日本語"));
    const QString text_before = model.text();
    stage_save_fault(scene, fault);
    const quorlin::WriteResult written =
        quorlin::save_text(scene.target, model, quorlin::native_line_ending());
    QVERIFY(!written.ok);
    QVERIFY(!written.error.isEmpty());
    QCOMPARE(model.text(), text_before);
    expect_old_file_untouched(scene, fault);
    const QString rescue = path(QStringLiteral("rescue.txt"));
    QVERIFY(quorlin::save_text(rescue, model, quorlin::native_line_ending()).ok);
    QCOMPARE(bytes_of(rescue), encoded(text_before));
}

// ---------------------------------------------------------------------------------

void TestFaultInjection::open_fault_between_dialog_and_read_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("opened_text");

    QTest::newRow("a 0-byte file") << "none, empty" << true << QString();
    QTest::newRow("emptied") << "emptied" << true << QString();
    QTest::newRow("grew") << "grew" << true << QStringLiteral("first part\nand more");
    QTest::newRow("made invalid UTF-8") << "latin1" << false << QString();
    QTest::newRow("cut inside a character") << "cut" << false << QString();
    QTest::newRow("deleted") << "deleted" << false << QString();
    QTest::newRow("became a folder") << "folder" << false << QString();
    QTest::newRow("became a FIFO") << "fifo" << false << QString();
    QTest::newRow("became a link to an endless device") << "device" << false << QString();
    QTest::newRow("became a dangling symlink") << "dangling" << false << QString();
    QTest::newRow("became a symlink loop") << "loop" << false << QString();
    // Opens as a regular file, then the read itself fails (EIO).
    QTest::newRow("read fails after open") << "read-error" << false << QString();
    QTest::newRow("became a huge sparse file") << "sparse" << false << QString();
    // Root reads a file whatever its mode; there the read-error and FIFO rows stand for
    // an unreadable file.
    if (::geteuid() != 0)
        QTest::newRow("lost its read permission") << "mode-000" << false << QString();
}

void TestFaultInjection::open_fault_between_dialog_and_read() {
    QFETCH(QString, fault);
    QFETCH(bool, opens);
    QFETCH(QString, opened_text);
    const QString doc = path(QStringLiteral("doc.txt"));
    put(doc, "the document");
    open_document(doc);
    QTest::keyClicks(editor_->text(), QStringLiteral("unsaved "));
    const QString text_before = text();
    const QString title_before = root_->windowTitle();
    const qsizetype undo_steps = editor_->text()->model().undo_count();

    const QString target = path(QStringLiteral("target.txt"));
    put(target, fault == u"none, empty" ? QByteArray() : QByteArray("first part"));
    const QByteArray native_target = QFile::encodeName(target);
    bool staged = false;
    script_->on_open_answer = [&](const QString& answer) {
        QCOMPARE(answer, target);
        if (fault == u"emptied") {
            put(target, QByteArray());
        } else if (fault == u"grew") {
            QFile file(target);
            QVERIFY(file.open(QIODevice::Append));
            QVERIFY(file.write("\nand more") > 0);
        } else if (fault == u"latin1") {
            put(target, "caf\xe9");
        } else if (fault == u"sparse") {
            QFile file(target);
            QVERIFY(file.resize(qint64(1) << 40));
        } else if (fault == u"cut") {
            put(target, QByteArray("日本").chopped(1));
        } else if (fault != u"none, empty") {
            QVERIFY(QFile::remove(target));
            if (fault == u"folder") {
                QVERIFY(QDir().mkdir(target));
            } else if (fault == u"fifo") {
                QCOMPARE(::mkfifo(native_target.constData(), 0600), 0);
            } else if (fault == u"device") {
                QVERIFY(QFile::link(QStringLiteral("/dev/zero"), target));
            } else if (fault == u"dangling") {
                QVERIFY(QFile::link(path(QStringLiteral("nowhere.txt")), target));
            } else if (fault == u"loop") {
                QVERIFY(QFile::link(target, target));
            } else if (fault == u"read-error") {
                // The test's own memory, read from address 0, which is never mapped.
                QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), target));
            } else if (fault == u"mode-000") {
                put(target, "first part");
                QCOMPARE(::chmod(native_target.constData(), 0), 0);
            }
        }
        staged = true;
    };
    script_->answers << Answer::No;
    script_->open_paths << target;
    if (fault == u"sparse") {
        // Too large for this machine: refused before a byte is read.
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral(
                "^quorlin: cannot open \".+\": too large for this machine's memory .+$")));
    } else if (!opens) {
        expect_failure_report(QStringLiteral("open"));
    }
    trigger("open");
    QVERIFY(staged);
    QVERIFY(!root_.isNull());

    if (opens) {
        QCOMPARE(text(), opened_text);
        QCOMPARE(root_->windowTitle(), QStringLiteral("Quorlin (target.txt)"));
        QVERIFY(editor_->is_saved());
        QCOMPARE(editor_->file_path(), std::optional<QString>(target));
        // The open is undoable (a delete and, for a file with text, an insert): what was
        // typed before is still within reach.
        editor_->undo();
        if (text() != text_before)
            editor_->undo();
        QCOMPARE(text(), text_before);
        return;
    }
    QCOMPARE(text(), text_before);
    QCOMPARE(root_->windowTitle(), title_before);
    QVERIFY(!editor_->is_saved());
    QCOMPARE(editor_->file_path(), std::optional<QString>(doc));
    QCOMPARE(editor_->text()->model().undo_count(), undo_steps);
    // The editor goes on: Save writes the kept text to the document's own file.
    trigger("save");
    QCOMPARE(bytes_of(doc), encoded(text_before));
    QVERIFY(editor_->is_saved());
}

// ---------------------------------------------------------------------------------

void TestFaultInjection::saves_through_symlinks_data() {
    QTest::addColumn<QString>("layout");
    QTest::addColumn<bool>("open_first"); // opened through the link, then Save; else Save As
    for (const char* layout : {"relative", "absolute", "chain"}) {
        QTest::addRow("%s link, open then save", layout) << layout << true;
        QTest::addRow("%s link, save as", layout) << layout << false;
    }
    QTest::newRow("dangling link, save as") << "dangling" << false;
}

void TestFaultInjection::saves_through_symlinks() {
    QFETCH(QString, layout);
    QFETCH(bool, open_first);
    // The link lives in docs/, the file it stands for in other/.
    const QString docs = path(QStringLiteral("docs"));
    const QString other = path(QStringLiteral("other"));
    QVERIFY(QDir().mkpath(docs));
    QVERIFY(QDir().mkpath(other));
    const QString real = other + QStringLiteral("/real.txt");
    const QString link = docs + QStringLiteral("/link.txt");
    if (layout != u"dangling") {
        put(real, "old text");
        QCOMPARE(::chmod(QFile::encodeName(real).constData(), 0640), 0);
    }
    QString link_target = real;
    if (layout == u"relative" || layout == u"dangling") {
        link_target = QStringLiteral("../other/real.txt");
    } else if (layout == u"chain") {
        link_target = other + QStringLiteral("/middle.txt");
        QVERIFY(QFile::link(real, link_target));
    }
    QCOMPARE(
        ::symlink(QFile::encodeName(link_target).constData(), QFile::encodeName(link).constData()),
        0);
    const QStringList docs_before = entries(docs);
    const QStringList other_before = entries(other);

    if (open_first) {
        open_document(link);
        QCOMPARE(text(), QStringLiteral("old text"));
        QTest::keyClick(editor_->text(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(editor_->text(), QStringLiteral(", then new text"));
        trigger("save");
    } else {
        QTest::keyClicks(editor_->text(), QStringLiteral("all new text"));
        script_->save_paths << link;
        trigger("save_as");
    }
    const QString saved_text = text();

    QCOMPARE(bytes_of(real), encoded(saved_text));
    QVERIFY(QFileInfo(link).isSymLink());
    char raw[4096] = {};
    const ssize_t raw_size = ::readlink(QFile::encodeName(link).constData(), raw, sizeof raw);
    QCOMPARE(QString::fromLocal8Bit(raw, raw_size), link_target); // the link itself untouched
    if (layout != u"dangling")
        QCOMPARE(mode_of(real), mode_t(0640));
    // No temporary file is left behind, and nothing else appeared.
    QCOMPARE(entries(docs), docs_before);
    QStringList other_after = other_before;
    if (layout == u"dangling")
        other_after = QStringList{QStringLiteral("real.txt")};
    QCOMPARE(entries(other), other_after);
    QCOMPARE(editor_->file_path(), std::optional<QString>(link));
    QCOMPARE(root_->windowTitle(), QStringLiteral("Quorlin (link.txt)"));
    QVERIFY(editor_->is_saved());
}

void TestFaultInjection::save_through_symlink_to_a_full_disk_keeps_the_target() {
    ScratchMount mount(QStringLiteral("128k"));
    QUORLIN_MOUNT_OR_SKIP(mount);
    const QString real = mount.file(QStringLiteral("real.txt"));
    const QByteArray old_bytes("old text on the small disk");
    put(real, old_bytes);
    const QString link = path(QStringLiteral("link.txt"));
    QVERIFY(QFile::link(real, link));
    open_document(link);
    editor_->text()->insert_text(QString(200 * 1024, u'n'));
    const QString text_before = text();
    const QString title_before = root_->windowTitle();
    QVERIFY(mount.fill_up());

    expect_failure_report(QStringLiteral("save"));
    trigger("save");

    QCOMPARE(bytes_of(real), old_bytes);
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(entries(mount.path()),
             (QStringList{QStringLiteral("filler"), QStringLiteral("real.txt")}));
    QCOMPARE(text(), text_before);
    QCOMPARE(root_->windowTitle(), title_before);
    QVERIFY(!editor_->is_saved());
    QCOMPARE(editor_->file_path(), std::optional<QString>(link));
    expect_text_saves_in_full(text_before);
}

void TestFaultInjection::save_out_of_memory_keeps_the_text_data() {
    QTest::addColumn<Step>("step");
    QTest::addColumn<bool>("hard_linked");
    for (const bool hard_linked : {false, true}) {
        const char* const links = hard_linked ? "two hard links" : "one link";
        QTest::addRow("handing over a chunk, %s", links) << Step::HandOver << hard_linked;
        QTest::addRow("writing a chunk, %s", links) << Step::WriteChunk << hard_linked;
    }
}

void TestFaultInjection::save_out_of_memory_keeps_the_text() {
    // Memory runs out midway through a save, on the editor's side of it or on the thread
    // that writes: the save fails with its one-line report and the editor goes on with
    // its text. A hard-linked file, rewritten in place, is by then cut short: the report
    // names the copy that holds its old bytes.
    QFETCH(Step, step);
    QFETCH(bool, hard_linked);
    const QString folder = path(QStringLiteral("docs"));
    QVERIFY(QDir().mkpath(folder));
    const QString doc = folder + QStringLiteral("/doc.txt");
    const QByteArray old_bytes = encoded(large_document('A', 1000));
    put(doc, old_bytes);
    QStringList names{QStringLiteral("doc.txt")};
    if (hard_linked) {
        QCOMPARE(::link(QFile::encodeName(doc).constData(),
                        QFile::encodeName(folder + QStringLiteral("/other.txt")).constData()),
                 0);
        names << QStringLiteral("other.txt");
    }
    open_document(doc);
    // Megabytes, so that the save hands several chunks to its writing thread.
    editor_->text()->insert_text(large_document('B', 60000));
    const QString text_before = text();
    const QString title_before = root_->windowTitle();
    const QString copy = folder + QStringLiteral("/.doc.txt.quorlin-old-0");
    const QString kept_in = hard_linked ? QStringLiteral("; the old text is kept in \"%1\"")
                                              .arg(QRegularExpression::escape(copy))
                                        : QString();
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^quorlin: cannot save \".+\": "
                                                           "out of memory%1$")
                                                .arg(kept_in)));
    {
        const InjectedFault fault(step, 2);
        trigger("save");
        QVERIFY(fault.thrown());
    }

    QCOMPARE(text(), text_before);
    QCOMPARE(root_->windowTitle(), title_before);
    QVERIFY(!editor_->is_saved());
    if (hard_linked) {
        QCOMPARE(entries(folder), QStringList{QFileInfo(copy).fileName()} + names);
        QCOMPARE(bytes_of(copy), old_bytes);
    } else {
        QCOMPARE(entries(folder), names);
        QCOMPARE(bytes_of(doc), old_bytes);
    }
    expect_text_saves_in_full(text_before);
}

// ---------------------------------------------------------------------------------

// Stops the child where it is (SIGSTOP), waits until it is at rest, and tells whether it
// holds a file in `folder` open at that moment: the new content on its way to disk. The
// temporary file of a save is unnamed until the save commits, so this is the only way
// to see from outside that a save is in progress.
bool stopped_while_writing(qint64 pid, const QString& folder) {
    if (::kill(static_cast<pid_t>(pid), SIGSTOP) != 0)
        return false;
    const QString proc = QStringLiteral("/proc/%1").arg(pid);
    for (int wait = 0; wait < 10000; ++wait) {
        QFile stat(proc + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            return false; // already gone
        const QByteArray line = stat.readAll();
        const qsizetype end_of_name = line.lastIndexOf(')');
        const char state =
            end_of_name >= 0 && end_of_name + 2 < line.size() ? line.at(end_of_name + 2) : '?';
        if (state == 'Z' || state == 'X')
            return false;
        if (state == 'T')
            break;
        QThread::usleep(100);
    }
    const QDir fds(proc + QStringLiteral("/fd"));
    const QStringList names = fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    const QByteArray prefix = QFile::encodeName(folder) + '/';
    for (const QString& name : names) {
        char target[4096];
        const ssize_t size =
            ::readlink(QFile::encodeName(fds.filePath(name)).constData(), target, sizeof target);
        if (size > 0 && QByteArrayView(target, size).startsWith(prefix))
            return true;
    }
    return false;
}

void TestFaultInjection::killed_save_leaves_old_or_new_content() {
    // Two generations of a large document, of different lengths, saved in turn over the
    // same file by a child process that is killed (SIGKILL) at moments spread across the
    // save. After each kill the file holds one generation whole: never a mix or a stub.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString doc = folder.filePath(QStringLiteral("doc.txt"));
    const char names[2] = {'A', 'B'};
    const int lines[2] = {120000, 170000};
    const QByteArray generations[2] = {encoded(large_document(names[0], lines[0])),
                                       encoded(large_document(names[1], lines[1]))};
    QVERIFY(quorlin::write_whole_file(doc, generations[0]).ok);

    const auto start_save = [&](QProcess& child, int generation) {
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(
            QStringLiteral(QUORLIN_SAVE_CHILD),
            {doc, QString(QLatin1Char(names[generation])), QString::number(lines[generation])});
        return child.waitForStarted(30000) && child.waitForReadyRead(60000);
    };

    // A few whole saves, to learn over how long a span the kills should be spread: the
    // shortest, so that few kills come after the child has already finished.
    qint64 span_us = std::numeric_limits<qint64>::max();
    int current = 0;
    for (int calibration = 0; calibration < 3; ++calibration) {
        const int next = 1 - current;
        QProcess child;
        QVERIFY(start_save(child, next));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(child.waitForFinished(60000));
        span_us = std::min(span_us, clock.nsecsElapsed() / 1000);
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(bytes_of(doc), generations[next]);
        current = next;
    }
    span_us = std::max<qint64>(span_us, 1000);

    int runs = 0;
    int finished = 0;
    int killed_before = 0; // killed with the old content still whole on disk
    int killed_while_writing = 0;
    int killed_after = 0; // killed with the new content already in place
    const QDeadlineTimer deadline(std::chrono::seconds(90));
    for (; runs < 120 && !deadline.hasExpired(); ++runs) {
        const int next = 1 - current;
        QProcess child;
        QVERIFY(start_save(child, next));
        // Kill points taken in a scattered order over the whole span.
        QThread::usleep(static_cast<unsigned long>(span_us * ((runs * 37) % 100) / 100));
        const bool writing = stopped_while_writing(child.processId(), folder.path());
        child.kill();
        QVERIFY(child.waitForFinished(60000));
        const bool killed = child.exitStatus() == QProcess::CrashExit;
        if (!killed)
            QCOMPARE(child.exitCode(), 0);

        const QByteArray on_disk = bytes_of(doc);
        QVERIFY2(on_disk == generations[current] || on_disk == generations[next],
                 qPrintable(QStringLiteral("run %1: %2 bytes on disk, neither the old "
                                           "(%3) nor the new (%4) content")
                                .arg(runs)
                                .arg(on_disk.size())
                                .arg(generations[current].size())
                                .arg(generations[next].size())));
        const bool is_new = on_disk == generations[next];
        if (is_new)
            current = next;
        if (!killed)
            ++finished;
        else if (writing)
            ++killed_while_writing;
        else if (is_new)
            ++killed_after;
        else
            ++killed_before;
        // A kill between naming the new file and renaming it over the old one leaves it
        // behind; that costs space, never text.
        const QStringList leftovers =
            entries(folder.path()).filter(QRegularExpression(QStringLiteral("^(?!doc\\.txt$)")));
        for (const QString& leftover : leftovers)
            QVERIFY(QFile::remove(folder.filePath(leftover)));
    }
    qInfo("%d saves: %d finished, killed %d before writing, %d while writing, %d after the "
          "rename",
          runs, finished, killed_before, killed_while_writing, killed_after);
    QVERIFY2(killed_while_writing > 0, "no kill landed while the new content was written");

    // A save after all those kills goes through as usual.
    QVERIFY(quorlin::write_whole_file(doc, generations[0]).ok);
    QCOMPARE(bytes_of(doc), generations[0]);
    QCOMPARE(entries(folder.path()), QStringList{QStringLiteral("doc.txt")});
}

QTEST_MAIN(TestFaultInjection)
#include "tst_fault_injection.moc"
