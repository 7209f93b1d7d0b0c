// The document file format: strict UTF-8 in, line breaks normalised, everything else
// byte-for-byte; out, trailing line feeds dropped and native line ends.

#include "document_codec.h"

#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;
using quorlin::decode_document;
using quorlin::encode_document;
using quorlin::LineEnding;

namespace {

// Reads the raw bytes: the file is opened without the Text flag, so a CR LF in it reaches the
// decoder untouched on every platform. A file that cannot be opened ends the whole run through
// qFatal, since QVERIFY returns without a value and so cannot be used in a function that returns
// one.
QByteArray fixture(const QString& name) {
    QFile file(QStringLiteral(QUORLIN_FIXTURES "/documents/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

} // namespace

// Each test slot with a _data partner runs once per row of it. The rows about files name a fixture
// whose bytes fixture() reads; the rows about editor text carry the text itself.
class TestDocumentCodec : public QObject {
    Q_OBJECT

private slots:
    void decodes_and_encodes_fixtures_data();
    void decodes_and_encodes_fixtures();
    void rejects_invalid_utf8_data();
    void rejects_invalid_utf8();
    void encodes_editor_text_data();
    void encodes_editor_text();
    void native_line_ending_matches_platform();
};

void TestDocumentCodec::decodes_and_encodes_fixtures_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");        // what the editor receives
    QTest::addColumn<QByteArray>("saved_lf"); // what a save writes with LF
    QTest::addColumn<QByteArray>("saved_crlf");

    // The file name serves both as the row's tag and as the file column. A QByteArray made from a
    // string literal ends at the first NUL, so content with a NUL has to come with its size.
    const auto row = [](const char* file, const QString& text, const QByteArray& lf,
                        const QByteArray& crlf) {
        QTest::newRow(file) << QString::fromLatin1(file) << text << lf << crlf;
    };
    row("empty.txt", u""_s, "", "");
    row("plain.txt", u"abc\ndef"_s, "abc\ndef", "abc\r\ndef");
    row("japanese.txt", u"日本語のテキスト\nかな カナ"_s, "日本語のテキスト\nかな カナ",
        "日本語のテキスト\r\nかな カナ");
    // The mark stays in the text as U+FEFF and is written back as EF BB BF; only the final line
    // feed goes. The literals are cut after the last escape because a hex escape takes in every
    // hex digit that follows, and a, b and c are hex digits.
    row("bom.txt", u"\uFEFFabc\n"_s,
        "\xEF\xBB\xBF"
        "abc",
        "\xEF\xBB\xBF"
        "abc");
    row("mid_bom.txt", u"a\uFEFFb"_s,
        "a\xEF\xBB\xBF"
        "b",
        "a\xEF\xBB\xBF"
        "b");
    row("crlf.txt", u"a\nb\n"_s, "a\nb", "a\r\nb");
    row("lone_cr.txt", u"a\nb\n\nc"_s, "a\nb\n\nc", "a\r\nb\r\n\r\nc");
    row("mixed_breaks.txt", u"a\n\nb\n\nc"_s, "a\n\nb\n\nc", "a\r\n\r\nb\r\n\r\nc");
    row("cr_at_end.txt", u"abc\n"_s, "abc", "abc");
    // Only the line feeds at the end are dropped. The space and the tab before them stay, so nine
    // characters in the editor become six bytes in the file.
    row("trailing_newlines.txt", u"text \t\n\n\n"_s, "text \t", "text \t");
    row("only_newlines.txt", u"\n\n\n"_s, "", "");
    row("nbsp_u2028.txt", u"a\u00A0b\u2028c"_s,
        "a\xC2\xA0"
        "b\xE2\x80\xA8"
        "c",
        "a\xC2\xA0"
        "b\xE2\x80\xA8"
        "c");
    row("astral.txt", u"😀𠮷"_s, "😀𠮷", "😀𠮷");
    // Five units: a, NUL, b, tab, c. Without the explicit sizes the text and the bytes would both
    // end after the a.
    row("nul_tab.txt", QString::fromUtf16(u"a\0b\tc", 5), QByteArray("a\0b\tc", 5),
        QByteArray("a\0b\tc", 5));
}

void TestDocumentCodec::decodes_and_encodes_fixtures() {
    QFETCH(QString, file);
    QFETCH(QString, text);
    QFETCH(QByteArray, saved_lf);
    QFETCH(QByteArray, saved_crlf);

    const std::optional<QString> decoded = decode_document(fixture(file));
    QVERIFY(decoded.has_value());
    QCOMPARE(*decoded, text);
    QCOMPARE(encode_document(*decoded, LineEnding::Lf), saved_lf);
    QCOMPARE(encode_document(*decoded, LineEnding::CrLf), saved_crlf);

    // A saved file opens to the same text, less the trailing line feeds, and saves to
    // the same bytes again.
    for (const QByteArray& saved : {saved_lf, saved_crlf}) {
        const std::optional<QString> reopened = decode_document(saved);
        QVERIFY(reopened.has_value());
        QString expected = text;
        // The trimming a save does, worked out here from the text alone: "a\nb\n" becomes "a\nb",
        // and a text of nothing but line feeds becomes empty.
        while (expected.endsWith(u'\n'))
            expected.chop(1);
        QCOMPARE(*reopened, expected);
        // LF bytes are expected on both rounds, because decoding saved_crlf turns each CR LF back
        // into one line feed.
        QCOMPARE(encode_document(*reopened, LineEnding::Lf), saved_lf);
    }
}

void TestDocumentCodec::rejects_invalid_utf8_data() {
    QTest::addColumn<QString>("file");
    for (const char* file :
         {"invalid_latin1.txt", "invalid_shift_jis.txt", "invalid_truncated_tail.txt",
          "invalid_overlong.txt", "invalid_surrogate.txt", "invalid_beyond_max.txt",
          "invalid_lone_continuation.txt"})
        QTest::newRow(file) << QString::fromLatin1(file);
}

void TestDocumentCodec::rejects_invalid_utf8() {
    QFETCH(QString, file);
    const QByteArray bytes = fixture(file);
    // An empty document is valid, as the empty.txt row shows, so an emptied fixture is reported
    // here and not as a decoder that accepts bad bytes.
    QVERIFY(!bytes.isEmpty());
    QVERIFY(!decode_document(bytes).has_value());
    // The fault is found wherever it sits, also after a long valid stretch.
    QVERIFY(!decode_document(QByteArray(100000, 'x') + bytes).has_value());
}

void TestDocumentCodec::encodes_editor_text_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("lf");
    QTest::addColumn<QByteArray>("crlf");
    QTest::newRow("one trailing line feed") << u"a\n"_s << QByteArray("a") << QByteArray("a");
    QTest::newRow("trailing spaces stay") << u"a  \n\n"_s << QByteArray("a  ") << QByteArray("a  ");
    QTest::newRow("inner blank lines stay")
        << u"a\n\n\nb"_s << QByteArray("a\n\n\nb") << QByteArray("a\r\n\r\n\r\nb");
    QTest::newRow("leading line feeds stay")
        << u"\n\na"_s << QByteArray("\n\na") << QByteArray("\r\n\r\na");
    QTest::newRow("U+2028 at the end is no line feed")
        << u"a\u2028"_s << QByteArray("a\xE2\x80\xA8") << QByteArray("a\xE2\x80\xA8");
}

void TestDocumentCodec::encodes_editor_text() {
    QFETCH(QString, text);
    QFETCH(QByteArray, lf);
    QFETCH(QByteArray, crlf);
    QCOMPARE(encode_document(text, LineEnding::Lf), lf);
    QCOMPARE(encode_document(text, LineEnding::CrLf), crlf);
}

// The branch is chosen when the test is compiled, so each build checks its own platform only.
void TestDocumentCodec::native_line_ending_matches_platform() {
#ifdef Q_OS_WIN
    QCOMPARE(quorlin::native_line_ending(), LineEnding::CrLf);
#else
    QCOMPARE(quorlin::native_line_ending(), LineEnding::Lf);
#endif
}

QTEST_APPLESS_MAIN(TestDocumentCodec)
#include "tst_document_codec.moc"
