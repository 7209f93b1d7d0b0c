// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The Windows save: a temporary file put in place with ReplaceFileW or MoveFileExW,
// retried while another program holds the file for a moment, written in place after a
// copy of the old bytes while it stays held open to writers, and failing with the old
// bytes intact where it cannot be written at all. The file is held by another process
// (hold_file), as a virus scanner or another editor would hold it.

#include "document_file.h"
#include "test_files.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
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

} // namespace

Q_DECLARE_METATYPE(Outcome)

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

QTEST_GUILESS_MAIN(TestWindowsSave)
#include "tst_windows_save.moc"
