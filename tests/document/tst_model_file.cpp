// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Open and Save for the text model: one pass from a file's bytes to a line-indexed buffer,
// a streaming save of the model's pieces, the memory rule that stops a file too large
// before it is read, and what a save keeps of the old file (owner, hard links).

#include "document_codec.h"
#include "document_file.h"
#include "injected_fault.h"
#include "memory_budget.h"
#include "model_file.h"
#include "piece_tree.h"
#include "scratch_mount.h"
#include "test_files.h"
#include "utf8_buffer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <random>
#include <tuple>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;
using quorlin::LineEnding;
using quorlin::PieceTree;
using Step = quorlin::fault_points::Step;

namespace {

QByteArray fixture(const QString& name) {
    return file_bytes(QStringLiteral(QUORLIN_FIXTURES "/documents/") + name);
}

// A save that gives up as it hands over its second chunk (out of memory) while the
// writing thread is held at the first, if it has taken that one yet, until the save has
// told it to end: the second one still waits then. The chunks it writes are counted.
std::atomic<int> hand_overs = 0;
std::atomic<int> chunks_written = 0;
std::atomic<bool> told_to_stop = false;

void give_up_at_the_second_chunk(Step step) {
    if (step == Step::HandOver && ++hand_overs == 2)
        throw std::bad_alloc();
    if (step == Step::WriteChunk && ++chunks_written == 1) {
        const QDeadlineTimer deadline(10000);
        while (!told_to_stop && !deadline.hasExpired())
            QThread::msleep(1);
    }
    if (step == Step::StopWriting)
        told_to_stop = true;
}

} // namespace

Q_DECLARE_METATYPE(Step)

class TestModelFile : public QObject {
    Q_OBJECT

private slots:
    void decoding_indexes_every_line_break_data();
    void decoding_indexes_every_line_break();
    void reads_on_threads_as_in_one_data();
    void reads_on_threads_as_in_one();
    void reads_on_when_the_file_is_longer_than_its_size();
    void open_then_save_gives_the_file_back_data();
    void open_then_save_gives_the_file_back();
    void edited_model_saves_what_it_shows();
    void file_changed_on_disk_leaves_the_opened_text_data();
    void file_changed_on_disk_leaves_the_opened_text();
    void edited_opened_text_saves_what_it_shows_data();
    void edited_opened_text_saves_what_it_shows();
    void memory_rule_data();
    void memory_rule();
    void where_a_text_is_held_data();
    void where_a_text_is_held();
    void file_too_large_for_memory_and_disk_fails_before_reading();
    void text_held_on_disk_without_room_fails_data();
    void text_held_on_disk_without_room_fails();
    void save_keeps_owner_and_group();
    void save_keeps_hard_links();
    void failed_in_place_save_says_where_the_old_text_is();
    void cancelled_save_keeps_the_old_file_data();
    void cancelled_save_keeps_the_old_file();
    void streamed_save_that_fills_the_disk_keeps_the_old_file();
    void save_hands_on_running_out_of_memory_data();
    void save_hands_on_running_out_of_memory();
    void abandoned_save_writes_no_more();

private:
    QTemporaryDir dir_;
};

void TestModelFile::decoding_indexes_every_line_break_data() {
    QTest::addColumn<QByteArray>("bytes");
    for (const char* name :
         {"plain.txt", "japanese.txt", "crlf.txt", "lone_cr.txt", "mixed_breaks.txt",
          "only_newlines.txt", "separators.txt", "astral.txt", "empty.txt", "cr_at_end.txt"})
        QTest::newRow(name) << fixture(QString::fromLatin1(name));
    // Line breaks on both sides of the 8- and 16-byte steps of the ASCII fast path, and
    // CR LF cut across them.
    for (int at : {0, 6, 7, 8, 9, 14, 15, 16, 17, 31, 32, 33}) {
        QByteArray bytes(40, 'x');
        bytes[at] = '\n';
        QTest::addRow("LF at %d", at) << bytes;
        QByteArray crlf(40, 'y');
        crlf[at] = '\r';
        crlf[at + 1] = '\n';
        QTest::addRow("CR LF at %d", at) << crlf;
    }
    // Around the 32-byte steps, and several line feeds in one step.
    for (int at : {40, 47, 48, 63, 64, 65, 95}) {
        QByteArray bytes(100, 'z');
        bytes[at] = '\n';
        bytes[at / 2] = '\n';
        bytes[at / 3] = '\n';
        QTest::addRow("LFs at %d, %d and %d", at / 3, at / 2, at) << bytes;
    }
    QTest::newRow("LF after Japanese") << QByteArray("日本\n語\r\n\r\n");
}

void TestModelFile::decoding_indexes_every_line_break() {
    QFETCH(QByteArray, bytes);
    const std::optional<quorlin::TextBuffer> buffer = quorlin::decode_document_buffer(bytes);
    QVERIFY(buffer);
    // The same text as the plain decoder, and every break in it noted.
    QCOMPARE(buffer->text(), *quorlin::decode_document(bytes));
    QCOMPARE(break_offsets(*buffer), break_offsets(buffer->text()));
}

void TestModelFile::reads_on_threads_as_in_one_data() {
    QTest::addColumn<QByteArray>("bytes");
    const QDir fixtures(QStringLiteral(QUORLIN_FIXTURES "/documents"));
    for (const QString& name : fixtures.entryList({QStringLiteral("*.txt")}, QDir::Files))
        QTest::newRow(qPrintable(name)) << fixture(name);
    const QByteArray lines = QByteArray("ログ 2024-05-01 INFO request done\r\n😀 é\n").repeated(300);
    QTest::newRow("many lines") << lines;
    QTest::newRow("fault at the end") << lines + "\xe3\x81";
    QTest::newRow("fault in the middle") << lines + "\xff" + lines;
}

void TestModelFile::reads_on_threads_as_in_one() {
    QFETCH(QByteArray, bytes);
    // A file read in blocks on several threads opens as its bytes decode in one piece;
    // one that is not UTF-8 fails as it does.
    const QString path = dir_.filePath(QStringLiteral("threads.txt"));
    put_file(path, bytes);
    const std::optional<quorlin::TextBuffer> whole = quorlin::decode_document_buffer(bytes);
    for (const quorlin::BlockPlan& plan : {quorlin::BlockPlan{1, 2}, quorlin::BlockPlan{5, 3},
                                           quorlin::BlockPlan{4096, 4}, quorlin::BlockPlan{}}) {
        const quorlin::OpenedText opened = quorlin::read_document(path, plan);
        QCOMPARE(opened.ok, whole.has_value());
        if (!whole) {
            QCOMPARE(opened.error, u"not valid UTF-8"_s);
            continue;
        }
        QCOMPARE(opened.buffer->text(), whole->text());
        QCOMPARE(break_offsets(*opened.buffer), break_offsets(*whole));
    }
}

void TestModelFile::reads_on_when_the_file_is_longer_than_its_size() {
#ifdef Q_OS_LINUX
    // The system's own files say they are empty and are not: such a file is read to its
    // end all the same.
    const quorlin::OpenedText opened =
        quorlin::read_document(QStringLiteral("/proc/self/status"), quorlin::BlockPlan{16, 2});
    QVERIFY2(opened.ok, qPrintable(opened.error));
    QVERIFY(opened.buffer->text().startsWith(u"Name:"));
    QVERIFY(opened.buffer->text().contains(u"VmRSS:"));
    QCOMPARE(break_offsets(*opened.buffer), break_offsets(opened.buffer->text()));
#else
    QSKIP("needs a file whose size says less than it holds (Linux's /proc)");
#endif
}

void TestModelFile::open_then_save_gives_the_file_back_data() {
    QTest::addColumn<QString>("name");
    const QDir fixtures(QStringLiteral(QUORLIN_FIXTURES "/documents"));
    for (const QString& name : fixtures.entryList({QStringLiteral("*.txt")}, QDir::Files)) {
        if (!name.startsWith(u"invalid_"))
            QTest::newRow(qPrintable(name)) << name;
    }
}

void TestModelFile::open_then_save_gives_the_file_back() {
    QFETCH(QString, name);
    const QByteArray original = fixture(name);
    const quorlin::OpenedText opened =
        quorlin::read_document(QStringLiteral(QUORLIN_FIXTURES "/documents/") + name);
    QVERIFY2(opened.ok, qPrintable(opened.error));
    PieceTree text;
    text.insert(0, opened.buffer);
    QCOMPARE(text.text(), *quorlin::decode_document(original));
    const QString saved = dir_.filePath(QStringLiteral("saved.txt"));
    for (LineEnding eol : {LineEnding::Lf, LineEnding::CrLf}) {
        const quorlin::WriteResult result = quorlin::save_text(saved, text, eol);
        QVERIFY2(result.ok, qPrintable(result.error));
        // Byte for byte, less the documented normalisations: line ends and the line
        // breaks at the very end.
        QByteArray expected = original;
        expected.replace("\r\n", "\n").replace('\r', '\n');
        while (expected.endsWith('\n'))
            expected.chop(1);
        if (eol == LineEnding::CrLf)
            expected.replace("\n", "\r\n");
        QCOMPARE(file_bytes(saved), expected);
    }
}

void TestModelFile::edited_model_saves_what_it_shows() {
    // Many pieces, a long line cut across the encoder's slices, surrogate pairs at piece
    // edges: the streamed save gives what encoding the whole text gives.
    PieceTree text;
    QString reference;
    const QString long_line = QString((1 << 18) + 5, u'a') + u"😀"_s;
    text.insert(0, long_line);
    reference.insert(0, long_line);
    const std::vector<std::pair<qsizetype, QString>> edits{{0, u"先頭\n"_s},
                                                           {5, u"\u2029\n\n"_s},
                                                           {(1 << 17), u"😀middle\n"_s},
                                                           {1, u"\uFDD0\uFFFC"_s},
                                                           {(1 << 18), u"\r"_s}};
    for (const auto& [offset, inserted] : edits) {
        text.insert(offset, inserted);
        reference.insert(offset, inserted);
    }
    text.remove(10, 100);
    reference.remove(10, 100);
    QCOMPARE(text.text(), reference);
    const QString saved = dir_.filePath(QStringLiteral("edited.txt"));
    const quorlin::WriteResult result = quorlin::save_text(saved, text, LineEnding::CrLf);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(file_bytes(saved), quorlin::encode_document(reference, LineEnding::CrLf));
}

void TestModelFile::file_changed_on_disk_leaves_the_opened_text_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("held_on_disk");
    for (const bool on_disk : {false, true}) {
        const char* const held = on_disk ? ", held on disk" : "";
        QTest::addRow("appended%s", held) << "append" << on_disk;
        QTest::addRow("rewritten%s", held) << "rewrite" << on_disk;
        QTest::addRow("truncated%s", held) << "truncate" << on_disk;
        QTest::addRow("removed%s", held) << "remove" << on_disk;
    }
}

void TestModelFile::file_changed_on_disk_leaves_the_opened_text() {
    QFETCH(QString, change);
    QFETCH(bool, held_on_disk);
    // Once opened, the text is the program's own: another program changing the file
    // changes nothing of it, and a save writes what was opened (and edited). So too for a
    // text held on disk (a file larger than the memory), in a file of the program's own
    // that nothing else reaches and that is gone once the text is.
    const QByteArray bytes = QByteArray("日本語のテキスト, line\n").repeated(20000);
    const QString doc = dir_.filePath(QStringLiteral("changing.txt"));
    put_file(doc, bytes);
    QTemporaryDir holding;
    QVERIFY(holding.isValid());
    quorlin::BlockPlan plan;
    if (held_on_disk)
        plan.disk_folder = holding.path();
    quorlin::OpenedText opened = quorlin::read_document(doc, plan);
    QVERIFY2(opened.ok, qPrintable(opened.error));
    // In memory: the bytes and their index; on disk: the index alone.
    const qint64 in_memory = opened.buffer->memory_use();
    QVERIFY2(held_on_disk ? in_memory < bytes.size() / 10 : in_memory >= bytes.size(),
             qPrintable(QString::number(in_memory)));
    auto text = std::make_unique<PieceTree>();
    text->insert(0, std::move(opened.buffer));
    QFile file(doc);
    if (change == u"append") {
        QVERIFY(file.open(QIODevice::Append));
        file.write("more from another program\n");
    } else if (change == u"rewrite") {
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.write(QByteArray(bytes.size(), 'x'));
    } else if (change == u"truncate") {
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(10));
    } else {
        QVERIFY(QFile::remove(doc));
    }
    file.close();
    const QString expected = *quorlin::decode_document(bytes);
    QCOMPARE(text->text(), expected);
    text->insert(text->length() / 2, u"edit"_s);
    QCOMPARE(text->line_count(), 20001);
    const quorlin::WriteResult result = quorlin::save_text(doc, *text, LineEnding::Lf);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(file_bytes(doc),
             quorlin::encode_document(QString(expected).insert(expected.size() / 2, u"edit"_s),
                                      LineEnding::Lf));
    text.reset();
    QCOMPARE(QDir(holding.path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList());
}

void TestModelFile::edited_opened_text_saves_what_it_shows_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("log lines") << QByteArray("2024-05-01 INFO request done\n").repeated(40);
    QTest::newRow("Japanese, CR LF") << QByteArray("日本語のテキスト\r\n二行目\r\n").repeated(30);
    QTest::newRow("beyond U+FFFF") << QByteArray("😀𠮷\n😀x😀\n\n").repeated(30);
    QTest::newRow("breaks at the end") << QByteArray("text\n\n\n\r\n");
}

void TestModelFile::edited_opened_text_saves_what_it_shows() {
    QFETCH(QByteArray, bytes);
    // An opened text goes out as its own bytes, edits between them encoded: whatever the
    // edits (cuts inside surrogate pairs and before the trailing breaks among them), the
    // file is what encoding the text shown gives.
    std::mt19937 random(7);
    const QString saved = dir_.filePath(QStringLiteral("opened.txt"));
    for (int round = 0; round < 40; ++round) {
        std::optional<quorlin::TextBuffer> buffer =
            quorlin::decode_document_buffer(bytes, qsizetype(1 + random() % 16));
        QVERIFY(buffer);
        PieceTree text;
        text.insert(0, std::make_shared<const quorlin::TextBuffer>(std::move(*buffer)));
        QString reference = *quorlin::decode_document(bytes);
        for (int edit = 0; edit < 4; ++edit) {
            const qsizetype at = qsizetype(random() % std::uint32_t(reference.size() + 1));
            if (random() % 2) {
                const QString typed = random() % 2 ? u"x\n"_s : u"é😀"_s;
                text.insert(at, typed);
                reference.insert(at, typed);
            } else {
                const qsizetype count = qsizetype(random() % 5);
                text.remove(at, count);
                reference.remove(at, count);
            }
        }
        QCOMPARE(text.text(), reference);
        for (LineEnding eol : {LineEnding::Lf, LineEnding::CrLf}) {
            const quorlin::WriteResult result = quorlin::save_text(saved, text, eol);
            QVERIFY2(result.ok, qPrintable(result.error));
            QCOMPARE(file_bytes(saved), quorlin::encode_document(reference, eol));
        }
    }
}

void TestModelFile::memory_rule_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("available");
    QTest::addColumn<bool>("fits");
    constexpr qint64 mib = 1024 * 1024;
    QTest::newRow("empty file") << qint64(0) << qint64(0) << true;
    QTest::newRow("50 MB with plenty") << 50 * mib << 20000 * mib << true;
    QTest::newRow("just fits") << 100 * mib << quorlin::memory_needed_to_open(100 * mib) << true;
    QTest::newRow("one byte short")
        << 100 * mib << quorlin::memory_needed_to_open(100 * mib) - 1 << false;
    QTest::newRow("1 TiB") << 1024 * 1024 * mib << 20000 * mib << false;
    QTest::newRow("memory unknown") << 500 * mib << qint64(-1) << true;
    // No limit of the text's own: past 4 GiB only the memory counts.
    QTest::newRow("5 GiB with 6 GiB free") << 5 * 1024 * mib << 6 * 1024 * mib << true;
    QTest::newRow("5 GiB, memory unknown") << 5 * 1024 * mib << qint64(-1) << true;
}

void TestModelFile::memory_rule() {
    QFETCH(qint64, size);
    QFETCH(qint64, available);
    QFETCH(bool, fits);
    QCOMPARE(quorlin::fits_in_memory(size, available), fits);
}

void TestModelFile::where_a_text_is_held_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("memory");
    QTest::addColumn<qint64>("disk");
    QTest::addColumn<QString>("held"); // "memory", "disk" or "nowhere"
    constexpr qint64 mib = 1024 * 1024;
    constexpr qint64 gib = 1024 * mib;
    QTest::newRow("fits in memory") << 100 * mib << 20 * gib << qint64(0) << "memory";
    QTest::newRow("memory unknown") << 100 * gib << qint64(-1) << qint64(0) << "memory";
    QTest::newRow("10 GiB, 8 free, a roomy disk") << 10 * gib << 8 * gib << 60 * gib << "disk";
    QTest::newRow("disk unknown") << 10 * gib << 8 * gib << qint64(-1) << "disk";
    QTest::newRow("the disk just as large") << 10 * gib << 8 * gib << 10 * gib << "nowhere";
    QTest::newRow("no room anywhere") << 100 * gib << 8 * gib << 50 * gib << "nowhere";
    // On disk the index stays in memory: a machine without room even for that fails.
    QTest::newRow("no memory for the index") << 10 * gib << 10 * mib << 60 * gib << "nowhere";
}

void TestModelFile::where_a_text_is_held() {
    QFETCH(qint64, size);
    QFETCH(qint64, memory);
    QFETCH(qint64, disk);
    QFETCH(QString, held);
    // A folder whose name holds what a message's placeholders look like.
    const QString folder = QStringLiteral("/var/tmp/x%5y%2");
    const quorlin::TextHolding holding = quorlin::where_to_hold(size, memory, folder, disk);
    QCOMPARE(holding.folder, held == u"disk" ? folder : QString());
    QCOMPARE(holding.error.isEmpty(), held != u"nowhere");
    if (held == u"nowhere") {
        // The reason names both: the memory, and the folder's free space.
        QVERIFY2(holding.error.startsWith(u"too large for this machine's memory") &&
                     holding.error.contains(QStringLiteral("free space of %1 (").arg(folder)),
                 qPrintable(holding.error));
    }
}

void TestModelFile::file_too_large_for_memory_and_disk_fails_before_reading() {
    const qint64 memory = quorlin::available_memory();
    const qint64 disk = quorlin::available_disk(QDir::tempPath());
#ifdef Q_OS_LINUX
    QVERIFY2(memory > 0, "MemAvailable is readable on Linux");
    QVERIFY2(disk > 0, "the temporary folder's free space is known on Linux");
#endif
    // A sparse file, larger than the memory and the temporary folder's free space
    // together, costs no disk.
    const QString huge = dir_.filePath(QStringLiteral("huge.txt"));
    QFile file(huge);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const qint64 size = std::max<qint64>(memory, 0) + std::max<qint64>(disk, 0) + (qint64(1) << 30);
    QVERIFY(file.resize(size));
    file.close();
    const quorlin::OpenedText opened = quorlin::read_document(huge);
    QVERIFY(!opened.ok);
    QVERIFY2(opened.error.startsWith(u"too large"), qPrintable(opened.error));
}

void TestModelFile::text_held_on_disk_without_room_fails_data() {
    QTest::addColumn<QString>("where");
    QTest::newRow("no such folder") << "missing";
    QTest::newRow("a full file system") << "full";
}

void TestModelFile::text_held_on_disk_without_room_fails() {
    QFETCH(QString, where);
    // Where the file to hold the bytes cannot be made, Open fails with the system's
    // reason, and leaves nothing behind.
    const QByteArray bytes = QByteArray("a line of the document\n").repeated(100000);
    const QString doc = dir_.filePath(QStringLiteral("doc.txt"));
    put_file(doc, bytes);
    quorlin::BlockPlan plan;
    std::unique_ptr<ScratchMount> mount;
    if (where == u"missing") {
        plan.disk_folder = dir_.filePath(QStringLiteral("missing"));
    } else {
#ifdef Q_OS_LINUX
        mount = std::make_unique<ScratchMount>(QStringLiteral("1m"));
        QUORLIN_MOUNT_OR_SKIP(*mount);
        plan.disk_folder = mount->path();
#else
        QSKIP("a full file system is staged with a Linux tmpfs");
#endif
    }
    const quorlin::OpenedText opened = quorlin::read_document(doc, plan);
    QVERIFY(!opened.ok);
    QVERIFY(!opened.cancelled);
    QVERIFY(!opened.buffer);
    QVERIFY(!opened.error.isEmpty());
    if (mount) {
        QVERIFY2(opened.error.contains(u"space", Qt::CaseInsensitive), qPrintable(opened.error));
        QCOMPARE(
            QDir(mount->path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList());
    }
    QCOMPARE(file_bytes(doc), bytes);
}

void TestModelFile::save_keeps_owner_and_group() {
#ifdef Q_OS_UNIX
    if (::geteuid() != 0)
        QUORLIN_SKIP_UNLESS_REQUIRED(QStringLiteral("needs root to own a file as another user"));
    const QString doc = dir_.filePath(QStringLiteral("owned.txt"));
    put_file(doc, "old");
    const QByteArray native = QFile::encodeName(doc);
    QCOMPARE(::chown(native.constData(), 65534, 65534), 0);
    const quorlin::WriteResult result = quorlin::write_whole_file(doc, "new");
    QVERIFY2(result.ok, qPrintable(result.error));
    struct stat info {};
    QCOMPARE(::stat(native.constData(), &info), 0);
    QCOMPARE(info.st_uid, uid_t(65534));
    QCOMPARE(info.st_gid, gid_t(65534));
    QCOMPARE(file_bytes(doc), QByteArray("new"));
#else
    QSKIP("owners are a POSIX notion");
#endif
}

void TestModelFile::save_keeps_hard_links() {
#ifdef Q_OS_UNIX
    const QDir folder(dir_.filePath(QStringLiteral("links")));
    QVERIFY(QDir().mkpath(folder.path()));
    const QString doc = folder.filePath(QStringLiteral("doc.txt"));
    const QString other = folder.filePath(QStringLiteral("other-name.txt"));
    put_file(doc, "old text");
    QCOMPARE(::link(QFile::encodeName(doc).constData(), QFile::encodeName(other).constData()), 0);
    const quorlin::WriteResult result = quorlin::write_whole_file(doc, "new text, longer");
    QVERIFY2(result.ok, qPrintable(result.error));
    // Both names see the new text, they are still one file, and no copy is left.
    QCOMPARE(file_bytes(other), QByteArray("new text, longer"));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(doc).constData(), &info), 0);
    QCOMPARE(info.st_nlink, nlink_t(2));
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("doc.txt"), QStringLiteral("other-name.txt")}));
#else
    QSKIP("hard links are kept through a POSIX link count");
#endif
}

void TestModelFile::cancelled_save_keeps_the_old_file_data() {
    QTest::addColumn<bool>("hard_linked");
    QTest::newRow("a file of its own") << false;
    QTest::newRow("a hard-linked file, rewritten in place") << true;
}

void TestModelFile::cancelled_save_keeps_the_old_file() {
    QFETCH(bool, hard_linked);
    // Cancelled before a byte is written: a file of its own keeps its old bytes and gets
    // no neighbour; a hard-linked one, already cut short for its rewrite, is saved whole
    // instead of being left half written.
    const QDir folder(dir_.filePath(QStringLiteral("cancel")));
    QVERIFY(QDir().mkpath(folder.path()));
    const QString doc = folder.filePath(QStringLiteral("doc.txt"));
    put_file(doc, "old text");
    QStringList names{QStringLiteral("doc.txt")};
    if (hard_linked) {
#ifdef Q_OS_UNIX
        const QString other = folder.filePath(QStringLiteral("link.txt"));
        QCOMPARE(::link(QFile::encodeName(doc).constData(), QFile::encodeName(other).constData()),
                 0);
        names.append(QStringLiteral("link.txt"));
#else
        QSKIP("hard links are kept through a POSIX link count");
#endif
    }
    PieceTree text;
    text.insert(0, u"new text"_s);
    quorlin::WorkProgress progress;
    progress.cancel();
    const quorlin::WriteResult result = quorlin::save_text(doc, text, LineEnding::Lf, &progress);
    QCOMPARE(result.cancelled, !hard_linked);
    QCOMPARE(result.ok, hard_linked);
    QCOMPARE(file_bytes(doc), hard_linked ? QByteArray("new text") : QByteArray("old text"));
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), names);
}

void TestModelFile::failed_in_place_save_says_where_the_old_text_is() {
#ifdef Q_OS_LINUX
    ScratchMount mount(QStringLiteral("256k"));
    QUORLIN_MOUNT_OR_SKIP(mount);
    const QString doc = mount.file(QStringLiteral("doc.txt"));
    const QByteArray old_bytes(40 * 1024, 'o');
    put_file(doc, old_bytes);
    QCOMPARE(::link(QFile::encodeName(doc).constData(),
                    QFile::encodeName(mount.file(QStringLiteral("link.txt"))).constData()),
             0);
    // Room for the copy of the old bytes, not for the new ones.
    put_file(mount.file(QStringLiteral("filler")), QByteArray(256 * 1024 - 100 * 1024, 'f'));
    const quorlin::WriteResult result = quorlin::write_whole_file(doc, QByteArray(200 * 1024, 'n'));
    QVERIFY(!result.ok);
    const QRegularExpression names_the_copy(QStringLiteral("the old text is kept in \"(.+)\""));
    const QRegularExpressionMatch match = names_the_copy.match(result.error);
    QVERIFY2(match.hasMatch(), qPrintable(result.error));
    QCOMPARE(file_bytes(match.captured(1)), old_bytes);
#else
    QSKIP("a full file system is staged with a Linux tmpfs");
#endif
}

void TestModelFile::streamed_save_that_fills_the_disk_keeps_the_old_file() {
#ifdef Q_OS_LINUX
    // Megabytes of text, so that the disk fills while later chunks are still being
    // encoded and others wait to be written.
    ScratchMount mount(QStringLiteral("1m"));
    QUORLIN_MOUNT_OR_SKIP(mount);
    const QString doc = mount.file(QStringLiteral("doc.txt"));
    const QByteArray old_bytes("the old text\n");
    put_file(doc, old_bytes);
    PieceTree text;
    const QString line = u"一行のテキスト, with ASCII too\n"_s;
    QString block;
    while (block.size() < (1 << 20))
        block += line;
    for (int i = 0; i < 6; ++i)
        text.insert(text.length(), block);
    for (LineEnding eol : {LineEnding::Lf, LineEnding::CrLf}) {
        const quorlin::WriteResult result = quorlin::save_text(doc, text, eol);
        QVERIFY(!result.ok);
        QVERIFY(!result.error.isEmpty());
        QCOMPARE(file_bytes(doc), old_bytes);
        QCOMPARE(QDir(mount.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("doc.txt")});
    }
    // The same text where there is room: it is all there, in order.
    const QString roomy = dir_.filePath(QStringLiteral("roomy.txt"));
    const quorlin::WriteResult result = quorlin::save_text(roomy, text, LineEnding::CrLf);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(file_bytes(roomy), quorlin::encode_document(text.text(), LineEnding::CrLf));
#else
    QSKIP("a full file system is staged with a Linux tmpfs");
#endif
}

void TestModelFile::save_hands_on_running_out_of_memory_data() {
    QTest::addColumn<Step>("step");
    QTest::addColumn<int>("nth");
    QTest::addColumn<bool>("hard_linked");
    const std::tuple<const char*, Step, int> faults[] = {
        {"chunk storage", Step::WriterBuffer, 1},
        {"starting the writing thread", Step::WriterThread, 1},
        {"handing over a later chunk", Step::HandOver, 3},
        {"writing the first chunk", Step::WriteChunk, 1},
        {"writing a later chunk", Step::WriteChunk, 3}};
    for (const auto& [name, step, nth] : faults) {
        QTest::addRow("%s", name) << step << nth << false;
#ifdef Q_OS_UNIX
        QTest::addRow("%s, hard-linked", name) << step << nth << true;
#endif
    }
}

void TestModelFile::save_hands_on_running_out_of_memory() {
    QFETCH(Step, step);
    QFETCH(int, nth);
    QFETCH(bool, hard_linked);
    // Out of memory on either thread of a save fails the save instead of ending the
    // program: the old file stays as it was, or, for a hard-linked file already being
    // rewritten in place, the report names the copy that holds its old bytes.
    const QDir folder(dir_.filePath(u"out-of-memory"_s));
    QVERIFY(QDir(folder).removeRecursively());
    QVERIFY(QDir().mkpath(folder.path()));
    const QString doc = folder.filePath(u"doc.txt"_s);
    const QByteArray old_bytes = QByteArray("the old text, 日本語\n").repeated(1000);
    put_file(doc, old_bytes);
    QStringList names{u"doc.txt"_s};
#ifdef Q_OS_UNIX
    if (hard_linked) {
        const QString other = folder.filePath(u"other.txt"_s);
        QCOMPARE(::link(QFile::encodeName(doc).constData(), QFile::encodeName(other).constData()),
                 0);
        names << u"other.txt"_s;
    }
#endif
    // Several chunks' worth, so that chunks wait for the writing thread.
    PieceTree text;
    text.insert(0, u"一行のテキスト, with ASCII too\n"_s.repeated(100000));
    const QString text_before = text.text();
    quorlin::WriteResult result;
    {
        const InjectedFault fault(step, nth);
        result = quorlin::save_text(doc, text, LineEnding::Lf);
        QVERIFY(fault.thrown());
    }
    QVERIFY(!result.ok);
    QVERIFY2(result.error.startsWith(u"out of memory"), qPrintable(result.error));
    QCOMPARE(text.text(), text_before);
    const QStringList left = folder.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    if (!hard_linked || step == Step::WriterBuffer) {
        // Nothing touched the file: it is as it was, with nothing left beside it.
        QCOMPARE(file_bytes(doc), old_bytes);
        QCOMPARE(left, names);
        return;
    }
    const QRegularExpression names_the_copy(u"; the old text is kept in \"(.+)\"$"_s);
    const QRegularExpressionMatch match = names_the_copy.match(result.error);
    QVERIFY2(match.hasMatch(), qPrintable(result.error));
    const QString copy = match.captured(1);
    QCOMPARE(QFileInfo(copy).absolutePath(), folder.absolutePath());
    QCOMPARE(left, QStringList{QFileInfo(copy).fileName()} + names);
    QCOMPARE(file_bytes(copy), old_bytes);
}

void TestModelFile::abandoned_save_writes_no_more() {
    // The chunks that wait when a save gives up are dropped, not written: the copy of the
    // old bytes is what counts then, and every chunk more only wears the disk.
    const QString doc = dir_.filePath(u"abandoned.txt"_s);
    const QByteArray old_bytes("the old text\n");
    put_file(doc, old_bytes);
#ifdef Q_OS_UNIX
    QCOMPARE(::link(QFile::encodeName(doc).constData(),
                    QFile::encodeName(dir_.filePath(u"abandoned-link.txt"_s)).constData()),
             0);
#endif
    PieceTree text;
    text.insert(0, u"一行のテキスト, with ASCII too\n"_s.repeated(100000));
    hand_overs = 0;
    chunks_written = 0;
    told_to_stop = false;
    quorlin::fault_points::hook.store(&give_up_at_the_second_chunk);
    const quorlin::WriteResult result = quorlin::save_text(doc, text, LineEnding::Lf);
    quorlin::fault_points::hook.store(nullptr);
    QVERIFY(told_to_stop);
    // The first chunk, if the thread had taken it; never the one that waited.
    QVERIFY2(chunks_written <= 1, qPrintable(QString::number(chunks_written)));
    QVERIFY(!result.ok);
    QVERIFY2(result.error.startsWith(u"out of memory"), qPrintable(result.error));
}

QTEST_MAIN(TestModelFile)
#include "tst_model_file.moc"
