// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The Windows save: a temporary file put in place with ReplaceFileW or MoveFileExW,
// retried while another program holds the file for a moment, written in place after a
// copy of the old bytes while it stays held open to writers, and failing with the old
// bytes intact where it cannot be written at all. The file is held by another process
// (hold_file), as a virus scanner or another editor would hold it. What only a disk or
// another program's timing does now and then (a replacement that stops halfway, a write
// that fails after some bytes) is staged through the save's seam for those calls.

#include "document_file.h"
#include "test_files.h"
#include "windows_save_file.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>
#include <windows.h>

namespace {

enum class Outcome { Replaced, WrittenInPlace, Failed };

std::wstring native(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

// The file's identity on its volume: a replacement is a new file, an in-place write not.
quint64 file_index(const QString& path) {
    HANDLE file = CreateFileW(native(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(file, &information);
    CloseHandle(file);
    return known ? (quint64(information.nFileIndexHigh) << 32) | information.nFileIndexLow : 0;
}

DWORD attributes_of(const QString& path) {
    return GetFileAttributesW(native(path).c_str());
}

bool set_attributes(const QString& path, DWORD attributes) {
    return SetFileAttributesW(native(path).c_str(), attributes);
}

// What the staged ReplaceFileW does before it reports its result.
enum class Replacement {
    Real,              // the platform's own call
    Held,              // ERROR_SHARING_VIOLATION, nothing done: the in-place rewrite follows
    TargetRemoved,     // the old file deleted, ERROR_UNABLE_TO_MOVE_REPLACEMENT
    TargetRenamedAway, // the old file under a name of its own, ..._REPLACEMENT_2
};

// The old file's name after a staged ERROR_UNABLE_TO_MOVE_REPLACEMENT_2.
const QString renamed_away = QStringLiteral("doc.txt~RF1.TMP");

// Replaces the save's calls for the lifetime of the object.
class StagedCalls {
public:
    // `move_failures`: how many moves fail as if the file were held (-1: all);
    // `write_limit`: the bytes all writes together put down before failing as if the disk
    // were full (-1: no limit).
    StagedCalls(Replacement replacement, int move_failures, qint64 write_limit)
        : platform_(quorlin::platform_windows_save_calls()) {
        quorlin::WindowsSaveCalls calls;
        calls.replace = [=, this](const std::wstring& replaced, const std::wstring& replacement_) {
            switch (replacement) {
            case Replacement::Real:
                return platform_.replace(replaced, replacement_);
            case Replacement::Held:
                return DWORD(ERROR_SHARING_VIOLATION);
            case Replacement::TargetRemoved:
                DeleteFileW(replaced.c_str());
                return DWORD(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
            case Replacement::TargetRenamedAway: {
                const QString away =
                    QFileInfo(QString::fromStdWString(replaced)).dir().filePath(renamed_away);
                MoveFileW(replaced.c_str(), native(away).c_str());
                return DWORD(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2);
            }
            }
            return DWORD(ERROR_INVALID_FUNCTION);
        };
        calls.move = [=, this](const std::wstring& from, const std::wstring& to) {
            ++moves;
            if (move_failures < 0 || moves <= move_failures)
                return DWORD(ERROR_SHARING_VIOLATION);
            return platform_.move(from, to);
        };
        calls.write = [=, this](void* file, const char* data, unsigned long size) {
            if (write_limit < 0)
                return platform_.write(file, data, size);
            const qint64 room = std::max<qint64>(0, write_limit - written);
            const auto part = static_cast<unsigned long>(std::min<qint64>(room, size));
            if (part > 0) {
                if (const unsigned long code = platform_.write(file, data, part))
                    return code;
                written += part;
            }
            return part == size ? DWORD(ERROR_SUCCESS) : DWORD(ERROR_DISK_FULL);
        };
        previous_ = quorlin::use_windows_save_calls(std::move(calls));
    }
    StagedCalls(const StagedCalls&) = delete;
    StagedCalls& operator=(const StagedCalls&) = delete;
    ~StagedCalls() { quorlin::use_windows_save_calls(std::move(previous_)); }

    std::atomic<int> moves = 0;
    std::atomic<qint64> written = 0;

private:
    quorlin::WindowsSaveCalls platform_;
    quorlin::WindowsSaveCalls previous_;
};

} // namespace

Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(Replacement)

class TestWindowsSave : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void save_while_held_data();
    void save_while_held();
    void new_file_is_moved_into_place();
    void hidden_file_stays_hidden();
    void read_only_file_fails_and_keeps_its_bytes_and_attribute();
    void failure_midway_keeps_the_text_on_disk_data();
    void failure_midway_keeps_the_text_on_disk();
    void in_place_rewrite_waits_for_a_reader_of_the_new_file_data();
    void in_place_rewrite_waits_for_a_reader_of_the_new_file();

private:
    // Starts hold_file on the document and waits until it holds it.
    bool hold(const QString& sharing, int milliseconds);
    void release();
    QStringList entries() const;

    std::unique_ptr<QTemporaryDir> dir_;
    QString doc_;
    QProcess holder_;
};

void TestWindowsSave::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    doc_ = dir_->filePath(QStringLiteral("doc.txt"));
}

void TestWindowsSave::cleanup() {
    release();
    set_attributes(doc_, FILE_ATTRIBUTE_NORMAL); // so that the folder can go
    dir_.reset();
}

bool TestWindowsSave::hold(const QString& sharing, int milliseconds) {
    holder_.setProgram(QStringLiteral(QUORLIN_HOLD_FILE));
    holder_.setArguments({QDir::toNativeSeparators(doc_), sharing, QString::number(milliseconds)});
    holder_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    holder_.start();
    if (!holder_.waitForStarted(30000))
        return false;
    while (!holder_.canReadLine()) {
        if (!holder_.waitForReadyRead(30000))
            return false;
    }
    return holder_.readLine().trimmed() == "holding";
}

void TestWindowsSave::release() {
    if (holder_.state() == QProcess::NotRunning)
        return;
    holder_.closeWriteChannel();
    if (!holder_.waitForFinished(30000)) {
        holder_.kill();
        holder_.waitForFinished(30000);
    }
}

QStringList TestWindowsSave::entries() const {
    return QDir(dir_->path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                   QDir::Name);
}

void TestWindowsSave::save_while_held_data() {
    QTest::addColumn<QString>("sharing");
    QTest::addColumn<int>("hold_milliseconds"); // 0: held until the save is over
    QTest::addColumn<Outcome>("outcome");

    QTest::newRow("shared for delete: replaced") << "read-write-delete" << 0 << Outcome::Replaced;
    QTest::newRow("shared read+write without delete: written in place")
        << "read-write" << 0 << Outcome::WrittenInPlace;
    QTest::newRow("shared read only: fails") << "read" << 0 << Outcome::Failed;
    QTest::newRow("exclusive: fails") << "none" << 0 << Outcome::Failed;
    QTest::newRow("exclusive, released after 200 ms: replaced")
        << "none" << 200 << Outcome::Replaced;
}

void TestWindowsSave::save_while_held() {
    QFETCH(QString, sharing);
    QFETCH(int, hold_milliseconds);
    QFETCH(Outcome, outcome);

    put_file(doc_, "old bytes\r\n");
    const quint64 old_index = file_index(doc_);
    QVERIFY(old_index != 0);
    QVERIFY(hold(sharing, hold_milliseconds));

    if (outcome == Outcome::WrittenInPlace) {
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral(
                                 "^quorlin: \".+doc\\.txt\" is held open by another program; "
                                 "it was written in place, after a copy of its old bytes$")));
    }
    const quorlin::WriteResult result = quorlin::write_whole_file(doc_, "new bytes\r\n");
    release();

    if (outcome == Outcome::Failed) {
        QVERIFY(!result.ok);
        QVERIFY2(result.error.contains(QLatin1String("in use by another program")),
                 qPrintable(result.error));
        QCOMPARE(file_bytes(doc_), QByteArray("old bytes\r\n"));
        QCOMPARE(file_index(doc_), old_index);
    } else {
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(file_bytes(doc_), QByteArray("new bytes\r\n"));
        if (outcome == Outcome::Replaced)
            QVERIFY(file_index(doc_) != old_index);
        else
            QCOMPARE(file_index(doc_), old_index);
    }
    // Neither the temporary file nor the copy of the old bytes is left behind.
    QCOMPARE(entries().join(u'|'), QStringLiteral("doc.txt"));
}

void TestWindowsSave::new_file_is_moved_into_place() {
    const quorlin::WriteResult result = quorlin::write_whole_file(doc_, "first\r\n");
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(file_bytes(doc_), QByteArray("first\r\n"));
    QCOMPARE(entries().join(u'|'), QStringLiteral("doc.txt"));
}

void TestWindowsSave::hidden_file_stays_hidden() {
    put_file(doc_, "old bytes\r\n");
    QVERIFY(set_attributes(doc_, FILE_ATTRIBUTE_HIDDEN));
    QVERIFY(attributes_of(doc_) & FILE_ATTRIBUTE_HIDDEN);

    const quorlin::WriteResult result = quorlin::write_whole_file(doc_, "new bytes\r\n");
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(file_bytes(doc_), QByteArray("new bytes\r\n"));
    QVERIFY(attributes_of(doc_) & FILE_ATTRIBUTE_HIDDEN);
    QCOMPARE(entries().join(u'|'), QStringLiteral("doc.txt"));
}

void TestWindowsSave::read_only_file_fails_and_keeps_its_bytes_and_attribute() {
    put_file(doc_, "old bytes\r\n");
    QVERIFY(set_attributes(doc_, FILE_ATTRIBUTE_READONLY));

    const quorlin::WriteResult result = quorlin::write_whole_file(doc_, "new bytes\r\n");
    QVERIFY(!result.ok);
    QVERIFY2(result.error.contains(QLatin1String("read-only")), qPrintable(result.error));
    QCOMPARE(file_bytes(doc_), QByteArray("old bytes\r\n"));
    QVERIFY(attributes_of(doc_) & FILE_ATTRIBUTE_READONLY);
    QCOMPARE(entries().join(u'|'), QStringLiteral("doc.txt"));
}

// Where a save can stop halfway, and what is on disk then. The old text stays in the file
// or in a named copy; once the old file is gone, the new text stays under the temporary
// name the report gives: no failure leaves neither.
void TestWindowsSave::failure_midway_keeps_the_text_on_disk_data() {
    QTest::addColumn<Replacement>("replacement");
    QTest::addColumn<int>("move_failures");
    QTest::addColumn<qint64>("write_limit");
    QTest::addColumn<bool>("saved");
    // Each file left in the folder with its bytes ("*" where they do not matter).
    QTest::addColumn<QStringList>("files");
    // Where the failure's reason says the text is ("" where it names no file).
    QTest::addColumn<QString>("named");

    const QString temp = QStringLiteral(".doc.txt.quorlin-new-0");
    const QString copy = QStringLiteral(".doc.txt.quorlin-old-0");
    const qint64 new_size = 11, old_size = 11; // "new bytes\r\n", "old bytes\r\n"

    QTest::newRow("replacement stopped, moved on a later try")
        << Replacement::TargetRemoved << 3 << qint64(-1) << true
        << QStringList{"doc.txt=new bytes\r\n"} << QString();
    QTest::newRow("replacement stopped, the move never succeeds")
        << Replacement::TargetRemoved << -1 << qint64(-1) << false
        << QStringList{temp + "=new bytes\r\n"} << temp;
    QTest::newRow("old file renamed away, moved")
        << Replacement::TargetRenamedAway << 0 << qint64(-1) << true
        << QStringList{"doc.txt=new bytes\r\n", renamed_away + "=old bytes\r\n"} << QString();
    QTest::newRow("old file renamed away, the move never succeeds")
        << Replacement::TargetRenamedAway << -1 << qint64(-1) << false
        << QStringList{temp + "=new bytes\r\n", renamed_away + "=old bytes\r\n"} << temp;
    QTest::newRow("temporary file's write fails")
        << Replacement::Real << 0 << qint64(4) << false << QStringList{"doc.txt=old bytes\r\n"}
        << QString();
    QTest::newRow("held: the copy of the old bytes fails")
        << Replacement::Held << 0 << new_size + 3 << false << QStringList{"doc.txt=old bytes\r\n"}
        << QString();
    QTest::newRow("held: the rewrite fails at its first byte")
        << Replacement::Held << 0 << new_size + old_size << false
        << QStringList{"doc.txt=*", copy + "=old bytes\r\n"} << copy;
    QTest::newRow("held: the rewrite fails midway")
        << Replacement::Held << 0 << new_size + old_size + 4 << false
        << QStringList{"doc.txt=*", copy + "=old bytes\r\n"} << copy;
}

void TestWindowsSave::failure_midway_keeps_the_text_on_disk() {
    QFETCH(Replacement, replacement);
    QFETCH(int, move_failures);
    QFETCH(qint64, write_limit);
    QFETCH(bool, saved);
    QFETCH(QStringList, files);
    QFETCH(QString, named);

    put_file(doc_, "old bytes\r\n");
    quorlin::WriteResult result;
    {
        const StagedCalls staged(replacement, move_failures, write_limit);
        result = quorlin::write_whole_file(doc_, "new bytes\r\n");
    }
    QCOMPARE(result.ok, saved);
    if (named.isEmpty()) {
        QVERIFY2(!result.error.contains(QLatin1String(".quorlin-")), qPrintable(result.error));
    } else {
        const QString path = QDir::toNativeSeparators(dir_->filePath(named));
        QVERIFY2(result.error.contains(QStringLiteral("\"%1\"").arg(path)),
                 qPrintable(result.error));
    }
    QStringList found;
    for (const QString& name : entries()) {
        const bool any = files.contains(name + QStringLiteral("=*"));
        found << name + u'=' +
                     (any ? QStringLiteral("*")
                          : QString::fromLatin1(file_bytes(dir_->filePath(name))));
    }
    files.sort();
    QCOMPARE(found, files);
}

// A scanner looks at the new file just as the in-place rewrite wants to read it.
void TestWindowsSave::in_place_rewrite_waits_for_a_reader_of_the_new_file_data() {
    QTest::addColumn<DWORD>("sharing");
    QTest::addColumn<int>("hold_milliseconds");

    QTest::newRow("shared for reading, held throughout")
        << DWORD(FILE_SHARE_READ | FILE_SHARE_DELETE) << 0;
    // Taken at the first replacement's try, which is retried for about a second before
    // the rewrite in place: still held when the rewrite first wants the new file.
    QTest::newRow("exclusive, released after 1.3 s") << DWORD(0) << 1300;
}

void TestWindowsSave::in_place_rewrite_waits_for_a_reader_of_the_new_file() {
    QFETCH(DWORD, sharing);
    QFETCH(int, hold_milliseconds);

    put_file(doc_, "old bytes\r\n");
    const quint64 old_index = file_index(doc_);
    const QString temp = dir_->filePath(QStringLiteral(".doc.txt.quorlin-new-0"));
    HANDLE reader = INVALID_HANDLE_VALUE;
    bool opened = false;
    std::thread release;
    quorlin::WriteResult result;
    {
        const quorlin::WindowsSaveCalls platform = quorlin::platform_windows_save_calls();
        quorlin::WindowsSaveCalls calls = platform;
        // The target held without delete sharing, and the new file opened by the reader.
        calls.replace = [&](const std::wstring&, const std::wstring&) {
            if (!opened) {
                reader = CreateFileW(native(temp).c_str(), GENERIC_READ, sharing, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
                opened = reader != INVALID_HANDLE_VALUE;
                if (hold_milliseconds > 0 && opened) {
                    release = std::thread([&reader, hold_milliseconds] {
                        std::this_thread::sleep_for(std::chrono::milliseconds(hold_milliseconds));
                        CloseHandle(std::exchange(reader, INVALID_HANDLE_VALUE));
                    });
                }
            }
            return DWORD(ERROR_SHARING_VIOLATION);
        };
        const quorlin::WindowsSaveCalls previous = quorlin::use_windows_save_calls(calls);
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("is held open by another program; it was "
                                              "written in place, after a copy of its old bytes$")));
        result = quorlin::write_whole_file(doc_, "new bytes\r\n");
        quorlin::use_windows_save_calls(previous);
    }
    if (release.joinable())
        release.join();
    if (reader != INVALID_HANDLE_VALUE)
        CloseHandle(reader);
    QVERIFY2(opened, "the reader could not open the new file");
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(file_bytes(doc_), QByteArray("new bytes\r\n"));
    QCOMPARE(file_index(doc_), old_index);
    QCOMPARE(entries().join(u'|'), QStringLiteral("doc.txt"));
}

QTEST_GUILESS_MAIN(TestWindowsSave)
#include "tst_windows_save.moc"
