// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Whole-file reads and safe saves against real file systems: a full tmpfs, a read-only
// mount, FIFOs, devices, directories and symlinks.

#include "document_file.h"
#include "scratch_mount.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

using quorlin::read_whole_file;
using quorlin::SafeFileWriter;
using quorlin::write_whole_file;

class TestDocumentFile : public QObject {
    Q_OBJECT

private slots:
    void reads_regular_files_whole_data();
    void reads_regular_files_whole();
    void refuses_what_is_not_a_regular_file_data();
    void refuses_what_is_not_a_regular_file();
    void writes_new_and_replaces_existing();
    void replaces_a_large_file_and_lets_it_go();
    void keeps_permissions_and_symlinks();
    void leaves_old_file_intact_when_disk_is_full();
    void leaves_old_file_intact_on_read_only_mount();
    void fails_without_a_trace_on_bad_targets_data();
    void fails_without_a_trace_on_bad_targets();
    void writes_in_place_where_folder_takes_no_new_file();
    void writer_puts_pieces_in_place_only_on_commit();
    void writer_stops_at_the_first_failure();

private:
    QTemporaryDir dir_;
};

void TestDocumentFile::reads_regular_files_whole_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("small") << QByteArray("a\r\nb\0c", 6);
    // Larger than any single read, with no line breaks at all.
    QByteArray big(3 * 1024 * 1024 + 17, 'x');
    big[big.size() - 1] = 'y';
    QTest::newRow("3 MiB") << big;
}

void TestDocumentFile::reads_regular_files_whole() {
    QFETCH(QByteArray, bytes);
    const QString path = dir_.filePath(QStringLiteral("read.txt"));
    put_file(path, bytes);
    const quorlin::ReadResult direct = read_whole_file(path);
    QVERIFY2(direct.ok, qPrintable(direct.error));
    QCOMPARE(direct.bytes, bytes);

    const QString link = dir_.filePath(QStringLiteral("read-link.txt"));
    QFile::remove(link);
    QVERIFY(QFile::link(path, link));
    const quorlin::ReadResult through_link = read_whole_file(link);
    QVERIFY(through_link.ok);
    QCOMPARE(through_link.bytes, bytes);
}

void TestDocumentFile::refuses_what_is_not_a_regular_file_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("missing") << dir_.filePath(QStringLiteral("no-such-file"));
    QTest::newRow("directory") << dir_.path();
    const QString fifo = dir_.filePath(QStringLiteral("fifo"));
    ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
    // A FIFO with no writer would block a plain open for ever.
    QTest::newRow("fifo") << fifo;
    // /dev/zero would never reach its end.
    QTest::newRow("endless device") << QStringLiteral("/dev/zero");
    QTest::newRow("null device") << QStringLiteral("/dev/null");
}

void TestDocumentFile::refuses_what_is_not_a_regular_file() {
    QFETCH(QString, path);
    const quorlin::ReadResult result = read_whole_file(path);
    QVERIFY(!result.ok);
    QVERIFY(!result.error.isEmpty());
    QVERIFY(result.bytes.isEmpty());
}

void TestDocumentFile::writes_new_and_replaces_existing() {
    const QString path = dir_.filePath(QStringLiteral("new.txt"));
    QFile::remove(path);
    quorlin::WriteResult result = write_whole_file(path, "first");
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(file_bytes(path), QByteArray("first"));

    result = write_whole_file(path, "2nd");
    QVERIFY(result.ok);
    QCOMPARE(file_bytes(path), QByteArray("2nd"));

    result = write_whole_file(path, "");
    QVERIFY(result.ok);
    QCOMPARE(QFileInfo(path).size(), 0);
    // No temporary file is left next to it.
    QCOMPARE(QDir(dir_.path()).entryList({QStringLiteral("new.txt*")}, QDir::Files),
             QStringList{QStringLiteral("new.txt")});
}

// A large file being replaced is held open over the rename and closed on a thread of its
// own: the save must still put the new bytes in place and the old file must not stay
// open (and its blocks taken) for the rest of the session.
void TestDocumentFile::replaces_a_large_file_and_lets_it_go() {
    const QString path = dir_.filePath(QStringLiteral("large.txt"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        QVERIFY(old.resize(qint64(80) << 20)); // sparse: large without taking the disk
    }
    const auto holds_a_replaced_file = [] {
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System)) {
            char target[4096];
            const QByteArray link = QFile::encodeName(fds.filePath(fd));
            const ssize_t length = ::readlink(link.constData(), target, sizeof target);
            if (length > 0 && QByteArray(target, length).contains("large.txt (deleted)"))
                return true;
        }
        return false;
    };
    const quorlin::WriteResult result = write_whole_file(path, "small now");
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(file_bytes(path), QByteArray("small now"));
    QTRY_VERIFY_WITH_TIMEOUT(!holds_a_replaced_file(), 5000);
}

void TestDocumentFile::keeps_permissions_and_symlinks() {
    const QString target = dir_.filePath(QStringLiteral("target.txt"));
    const QString link = dir_.filePath(QStringLiteral("link.txt"));
    put_file(target, "old");
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    QFile::remove(link);
    QVERIFY(QFile::link(target, link));

    const quorlin::WriteResult result = write_whole_file(link, "new");
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), target);
    QCOMPARE(file_bytes(target), QByteArray("new"));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0640));
}

void TestDocumentFile::leaves_old_file_intact_when_disk_is_full() {
    ScratchMount mount(QStringLiteral("256k"));
    QUORLIN_MOUNT_OR_SKIP(mount);
    const QString path = mount.file(QStringLiteral("doc.txt"));
    const QByteArray old_bytes(100 * 1024, 'o');
    put_file(path, old_bytes);

    // More than the space left: the save must fail, not leave a stub.
    const QByteArray new_bytes(200 * 1024, 'n');
    const quorlin::WriteResult result = write_whole_file(path, new_bytes);
    QVERIFY(!result.ok);
    QVERIFY(!result.error.isEmpty());
    QCOMPARE(file_bytes(path), old_bytes);

    // Completely full: not even a small save gets through.
    QVERIFY(mount.fill_up());
    QVERIFY(!write_whole_file(path, QByteArray(5000, 's')).ok);
    QCOMPARE(file_bytes(path), old_bytes);
    QCOMPARE(QDir(mount.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void TestDocumentFile::leaves_old_file_intact_on_read_only_mount() {
    ScratchMount mount(QStringLiteral("64k"));
    QUORLIN_MOUNT_OR_SKIP(mount);
    const QString path = mount.file(QStringLiteral("doc.txt"));
    put_file(path, "old");
    QVERIFY2(mount.remount_read_only(), qPrintable(mount.reason()));

    const quorlin::WriteResult existing = write_whole_file(path, "new");
    QVERIFY(!existing.ok);
    QVERIFY(!existing.error.isEmpty());
    QCOMPARE(file_bytes(path), QByteArray("old"));

    const QString fresh = mount.file(QStringLiteral("fresh.txt"));
    QVERIFY(!write_whole_file(fresh, "new").ok);
    QVERIFY(!QFileInfo::exists(fresh));
}

void TestDocumentFile::fails_without_a_trace_on_bad_targets_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("missing folder") << dir_.filePath(QStringLiteral("gone/doc.txt"));
    const QString folder = dir_.filePath(QStringLiteral("a-folder"));
    QDir().mkpath(folder);
    QTest::newRow("a folder") << folder;
    QTest::newRow("empty path") << QString();
    // Special files are never replaced by a regular one.
    const QString fifo = dir_.filePath(QStringLiteral("save-fifo"));
    ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
    QTest::newRow("a FIFO") << fifo;
    const QString device = dir_.filePath(QStringLiteral("null-device"));
    if (::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        QTest::newRow("a device") << device;
        const QString link = dir_.filePath(QStringLiteral("link-to-device"));
        QFile::link(device, link);
        QTest::newRow("a link to a device") << link;
    }
}

void TestDocumentFile::fails_without_a_trace_on_bad_targets() {
    QFETCH(QString, path);
    const QStringList before = QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden);
    struct stat type_before {};
    const bool existed = ::stat(QFile::encodeName(path).constData(), &type_before) == 0;
    const quorlin::WriteResult result = write_whole_file(path, "text");
    QVERIFY(!result.ok);
    QVERIFY(!result.error.isEmpty());
    QCOMPARE(QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden), before);
    struct stat type_after {};
    if (existed) {
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &type_after), 0);
        QCOMPARE(type_after.st_mode & S_IFMT, type_before.st_mode & S_IFMT);
    }
}

void TestDocumentFile::writes_in_place_where_folder_takes_no_new_file() {
    // A folder the user may not add to, holding a file the user may write. Root may
    // add to any folder, so the save runs in a child process as an unprivileged user.
    if (::geteuid() != 0)
        QUORLIN_SKIP_UNLESS_REQUIRED(
            QStringLiteral("needs root to stage a folder that refuses new files for another user"));
    QTemporaryDir outer;
    QVERIFY(::chmod(QFile::encodeName(outer.path()).constData(), 0755) == 0);
    const QString folder = outer.filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkdir(folder));
    const QString path = folder + QStringLiteral("/doc.txt");
    put_file(path, "old content");
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0666) == 0);
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        ::_exit(write_whole_file(path, "new").ok ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(file_bytes(path), QByteArray("new"));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"doc.txt"});
}

void TestDocumentFile::writer_puts_pieces_in_place_only_on_commit() {
    const QString path = dir_.filePath(QStringLiteral("pieces.txt"));
    put_file(path, "old");
    const QStringList before = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden);
    {
        // Dropped without commit: the old file stays, and no temporary file is left.
        SafeFileWriter writer(path);
        QVERIFY(writer.write("never"));
        QCOMPARE(file_bytes(path), QByteArray("old"));
    }
    QCOMPARE(file_bytes(path), QByteArray("old"));
    QCOMPARE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), before);

    // Pieces of every size, one of them larger than a single write.
    const QByteArray big(3 * 1024 * 1024 + 5, 'b');
    SafeFileWriter writer(path);
    QVERIFY(writer.write("first "));
    QVERIFY(writer.write(""));
    QVERIFY(writer.write(big));
    QVERIFY(writer.write(" last"));
    QCOMPARE(file_bytes(path), QByteArray("old"));
    const quorlin::WriteResult result = writer.commit();
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(file_bytes(path), QByteArray("first ") + big + QByteArray(" last"));
    QCOMPARE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), before);
}

void TestDocumentFile::writer_stops_at_the_first_failure() {
    ScratchMount mount(QStringLiteral("256k"));
    QUORLIN_MOUNT_OR_SKIP(mount);
    const QString path = mount.file(QStringLiteral("doc.txt"));
    const QByteArray old_bytes(100 * 1024, 'o');
    put_file(path, old_bytes);

    SafeFileWriter writer(path);
    QVERIFY(writer.write(QByteArray(64 * 1024, 'n')));
    // Past the space left: this write or the flush at commit() fails, and after a failed
    // write, nothing more is taken.
    const bool wrote = writer.write(QByteArray(200 * 1024, 'n'));
    if (!wrote)
        QVERIFY(!writer.write("more"));
    const quorlin::WriteResult result = writer.commit();
    QVERIFY(!result.ok);
    QVERIFY(!result.error.isEmpty());
    QCOMPARE(file_bytes(path), old_bytes);
    QCOMPARE(QDir(mount.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("doc.txt")});

    // A writer that could not even start says why at commit().
    SafeFileWriter nowhere(mount.file(QStringLiteral("gone/doc.txt")));
    QVERIFY(!nowhere.write("text"));
    const quorlin::WriteResult failed = nowhere.commit();
    QVERIFY(!failed.ok);
    QVERIFY(!failed.error.isEmpty());
}

QTEST_GUILESS_MAIN(TestDocumentFile)
#include "tst_document_file.moc"
