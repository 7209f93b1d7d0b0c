// Saving the text area's document block by block: the same bytes as encoding its whole
// text at once, for every fixture and for lines far longer than one write.

#include "document_codec.h"
#include "document_save.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

using namespace Qt::StringLiterals;
using quorlin::LineEnding;

class TestDocumentSave : public QObject {
    Q_OBJECT

private slots:
    void saves_what_encode_document_gives_data();
    void saves_what_encode_document_gives();
    void failures_leave_nothing_behind();

private:
    QTemporaryDir dir_;
};

void TestDocumentSave::saves_what_encode_document_gives_data() {
    QTest::addColumn<QString>("text");
    const QDir fixtures(QStringLiteral(QUORLIN_FIXTURES "/documents"));
    for (const QString& name : fixtures.entryList({QStringLiteral("*.txt")}, QDir::Files)) {
        // Qt's text document turns U+2029, U+FDD0 and U+FDD1 into its own block and
        // frame marks: that file is for the text model's own save (tst_model_file).
        if (name.startsWith(u"invalid_") || name == u"separators.txt")
            continue;
        const std::optional<QString> text =
            quorlin::decode_document(file_bytes(fixtures.filePath(name)));
        QVERIFY2(text, qPrintable(name));
        QTest::newRow(qPrintable(name)) << *text;
    }
    // A line longer than the slices it is encoded in, with a surrogate pair across each
    // slice's end, and text well beyond one write's worth.
    QString long_line;
    for (int i = 0; i < 5; ++i)
        long_line += QString((1 << 18) - 1, QChar(u'a' + i)) + u"😀"_s;
    QTest::newRow("long line") << long_line + u"\n\n"_s;
    QString many_lines;
    for (int i = 0; i < 60000; ++i)
        many_lines += QStringLiteral("line %1 行\u00A0\n").arg(i) + (i % 7 ? u""_s : u"\n"_s);
    QTest::newRow("many lines") << u"\n"_s + many_lines + u"\u2028\n\n"_s;
}

void TestDocumentSave::saves_what_encode_document_gives() {
    QFETCH(QString, text);
    QTextDocument document;
    QTextCursor(&document).insertText(text);
    const QString path = dir_.filePath(QStringLiteral("saved.txt"));
    for (LineEnding eol : {LineEnding::Lf, LineEnding::CrLf}) {
        const quorlin::WriteResult result = quorlin::save_document(path, document, eol);
        QVERIFY2(result.ok, qPrintable(result.error));
        // What the editor was given, encoded whole: the document keeps every character.
        QCOMPARE(file_bytes(path), quorlin::encode_document(text, eol));
    }
}

void TestDocumentSave::failures_leave_nothing_behind() {
    const QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("a-folder"));
    QVERIFY(QDir().mkpath(folder));
    QTextDocument document;
    QTextCursor(&document).insertText(u"text"_s);
    // A folder where the file should be cannot be replaced.
    const quorlin::WriteResult result = quorlin::save_document(folder, document, LineEnding::Lf);
    QVERIFY(!result.ok);
    QVERIFY(!result.error.isEmpty());
    QVERIFY(QFileInfo(folder).isDir());
    const quorlin::WriteResult missing = quorlin::save_document(
        dir.filePath(QStringLiteral("gone/doc.txt")), document, LineEnding::Lf);
    QVERIFY(!missing.ok);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("a-folder")});
}

QTEST_MAIN(TestDocumentSave)
#include "tst_document_save.moc"
