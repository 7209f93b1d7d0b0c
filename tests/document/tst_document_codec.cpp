// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The document file format: strict UTF-8 in, line breaks normalised, everything else
// byte-for-byte; out, trailing line feeds dropped and native line ends.

#include "block_decoder.h"
#include "document_codec.h"
#include "injected_fault.h"
#include "short_sequences.h"
#include "utf8_blocks.h"
#include "utf8_buffer.h"

#include <QFile>
#include <QStringDecoder>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <random>

using namespace Qt::StringLiterals;
using quorlin::BlockPlan;
using quorlin::BlocksOutcome;
using quorlin::decode_document;
using quorlin::decode_document_buffer;
using quorlin::DocumentBufferDecoder;
using quorlin::DocumentEncoder;
using quorlin::encode_document;
using quorlin::LineEnding;
using Step = quorlin::fault_points::Step;

namespace {

QByteArray fixture(const QString& name) {
    QFile file(QStringLiteral(QUORLIN_FIXTURES "/documents/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// What the decoder must answer, by Qt's own strict decoder: valid UTF-8 with a leading
// BOM kept, then CR LF and lone CR turned into '\n'.
std::optional<QString> reference_decode(QByteArrayView bytes) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

// The block decoder fed `bytes` in blocks of `block` bytes, the text cut into blocks of
// about as many.
std::optional<quorlin::TextBuffer> decode_in_blocks(const QByteArray& bytes, qsizetype block) {
    DocumentBufferDecoder decoder(bytes.size(), block);
    for (qsizetype from = 0; from < bytes.size(); from += block) {
        if (!decoder.add(QByteArrayView(bytes).sliced(from, std::min(block, bytes.size() - from))))
            return std::nullopt;
    }
    return decoder.finish();
}

// A source of `bytes` for the block decoder. Reads covering `failing_at` fail.
quorlin::ReadAt memory_source(const QByteArray& bytes, qint64 failing_at = -1) {
    return [&bytes, failing_at](qint64 offset, char* into, qint64 size) -> qint64 {
        if (failing_at >= offset && failing_at < offset + size)
            return -1;
        const qint64 count = std::clamp<qint64>(bytes.size() - offset, 0, size);
        std::memcpy(into, bytes.constData() + offset, std::size_t(count));
        return count;
    };
}

// Pieces of valid UTF-8 strung together at random: CR and LF pieces meet as CR LF now
// and then, and the ASCII runs are long enough for the decoder's vector steps.
QByteArray random_document(std::mt19937& random, const QList<QByteArray>& pieces) {
    QByteArray bytes;
    const auto count = random() % 400;
    for (std::uint32_t i = 0; i < count; ++i)
        bytes += pieces[qsizetype(random() % std::uint32_t(pieces.size()))];
    return bytes;
}

// The invalid sequences of the codec's own tables: the fixtures and the sequences put
// at the edges of the ASCII steps.
QList<QByteArray> invalid_sequences() {
    QList<QByteArray> sequences = {
        "\x80", "\xe9", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe3\x81"};
    for (const char* file :
         {"invalid_latin1.txt", "invalid_shift_jis.txt", "invalid_truncated_tail.txt",
          "invalid_overlong.txt", "invalid_surrogate.txt", "invalid_beyond_max.txt",
          "invalid_lone_continuation.txt"})
        sequences << fixture(QString::fromLatin1(file));
    return sequences;
}

// The encoder fed the text cut at the given offsets.
QByteArray encode_in_pieces(const QString& text, const QList<qsizetype>& cuts, LineEnding eol) {
    QByteArray out;
    DocumentEncoder encoder(eol);
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        encoder.add(QStringView(text).sliced(from, cut - from), out);
        from = cut;
    }
    encoder.add(QStringView(text).sliced(from), out);
    encoder.finish(out);
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Step)

class TestDocumentCodec : public QObject {
    Q_OBJECT

private slots:
    void decodes_and_encodes_fixtures_data();
    void decodes_and_encodes_fixtures();
    void rejects_invalid_utf8_data();
    void rejects_invalid_utf8();
    void decodes_like_the_strict_reference();
    void fast_path_boundaries_data();
    void fast_path_boundaries();
    void encodes_editor_text_data();
    void encodes_editor_text();
    void encodes_in_pieces_as_in_one_data();
    void encodes_in_pieces_as_in_one();
    void encodes_mixed_text_as_utf8_with_its_line_ends();
    void decodes_in_blocks_as_in_one_data();
    void decodes_in_blocks_as_in_one();
    void threads_decode_blocks_as_in_one_data();
    void threads_decode_blocks_as_in_one();
    void threads_fail_wherever_the_fault_is_data();
    void threads_fail_wherever_the_fault_is();
    void threads_hand_back_an_unsteady_source_data();
    void threads_hand_back_an_unsteady_source();
    void threads_hand_on_running_out_of_memory_data();
    void threads_hand_on_running_out_of_memory();
};

void TestDocumentCodec::decodes_and_encodes_fixtures_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");        // what the editor receives
    QTest::addColumn<QByteArray>("saved_lf"); // what a save writes with LF
    QTest::addColumn<QByteArray>("saved_crlf");

    const auto row = [](const char* file, const QString& text, const QByteArray& lf,
                        const QByteArray& crlf) {
        QTest::newRow(file) << QString::fromLatin1(file) << text << lf << crlf;
    };
    row("empty.txt", u""_s, "", "");
    row("plain.txt", u"abc\ndef"_s, "abc\ndef", "abc\r\ndef");
    row("japanese.txt", u"日本語のテキスト\nかな カナ"_s, "日本語のテキスト\nかな カナ",
        "日本語のテキスト\r\nかな カナ");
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
        while (expected.endsWith(u'\n'))
            expected.chop(1);
        QCOMPARE(*reopened, expected);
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
    QVERIFY(!bytes.isEmpty());
    QVERIFY(!decode_document(bytes).has_value());
    // The fault is found wherever it sits, also after a long valid stretch.
    QVERIFY(!decode_document(QByteArray(100000, 'x') + bytes).has_value());
}

void TestDocumentCodec::decodes_like_the_strict_reference() {
    // Every short sequence (short_sequences()), each decoded alone, after and before
    // ASCII, and straddling the decoder's sixteen-byte steps.
    const QList<QByteArray> sequences = short_sequences();
    const QByteArray ascii(15, 'a');
    int checked = 0;
    for (const QByteArray& sequence : std::as_const(sequences)) {
        for (const QByteArray& bytes :
             {sequence, ascii + sequence, sequence + ascii + ascii, ascii + sequence + ascii}) {
            const std::optional<QString> expected = reference_decode(bytes);
            const std::optional<QString> decoded = decode_document(bytes);
            if (decoded != expected)
                QFAIL(qPrintable(QStringLiteral("differs on %1: %2 instead of %3")
                                     .arg(QString::fromLatin1(bytes.toHex(' ')),
                                          decoded ? QStringLiteral("text") : u"failure"_s,
                                          expected ? QStringLiteral("text") : u"failure"_s)));
            ++checked;
        }
    }
    QVERIFY(checked > 1000000);
}

void TestDocumentCodec::fast_path_boundaries_data() {
    QTest::addColumn<QByteArray>("inserted");
    QTest::addColumn<bool>("valid");
    QTest::newRow("lone continuation") << QByteArray("\x80") << false;
    QTest::newRow("latin-1 byte") << QByteArray("\xe9") << false;
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << false;
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false;
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    QTest::newRow("cut short by ASCII") << QByteArray("\xe3\x81") << false;
    QTest::newRow("two-byte") << QByteArray("\xc3\xa9") << true;
    QTest::newRow("three-byte") << QByteArray("\xe3\x81\x82") << true;
    QTest::newRow("four-byte") << QByteArray("\xf0\x9f\x98\x80") << true;
    QTest::newRow("CR LF") << QByteArray("\r\n") << true;
    QTest::newRow("lone CR") << QByteArray("\r") << true;
    QTest::newRow("NUL") << QByteArray("\0", 1) << true;
}

void TestDocumentCodec::fast_path_boundaries() {
    QFETCH(QByteArray, inserted);
    QFETCH(bool, valid);
    // At the edges of the sixteen-byte steps of a long ASCII run, and at its very end.
    for (qsizetype offset : {0, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65}) {
        for (qsizetype tail : {0, 1, 16, 40}) {
            const QByteArray bytes = QByteArray(offset, 'x') + inserted + QByteArray(tail, 'y');
            const std::optional<QString> decoded = decode_document(bytes);
            QCOMPARE(decoded.has_value(), valid);
            if (valid) {
                QString expected = QString::fromUtf8(inserted);
                expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
                expected.replace(u'\r', u'\n');
                QCOMPARE(*decoded, QString(offset, u'x') + expected + QString(tail, u'y'));
            }
        }
    }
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
    // Unpaired surrogate halves cannot be written as UTF-8; each becomes U+FFFD, so the
    // file shows where the broken text was.
    QTest::newRow("high half at the end")
        << QString::fromUtf16(u"a\xD83D", 2) << QByteArray("a\xEF\xBF\xBD")
        << QByteArray("a\xEF\xBF\xBD");
    QTest::newRow("high half before a line feed")
        << QString::fromUtf16(u"a\xD83D\nb", 4) << QByteArray("a\xEF\xBF\xBD\nb")
        << QByteArray("a\xEF\xBF\xBD\r\nb");
    QTest::newRow("low half alone") << QString::fromUtf16(u"\xDE00z", 2)
                                    << QByteArray("\xEF\xBF\xBDz") << QByteArray("\xEF\xBF\xBDz");
    QTest::newRow("halves the wrong way round")
        << QString::fromUtf16(u"\xDE00\xD83D", 2) << QByteArray("\xEF\xBF\xBD\xEF\xBF\xBD")
        << QByteArray("\xEF\xBF\xBD\xEF\xBF\xBD");
    QTest::newRow("ASCII runs around other characters")
        << u"abcdefg\u00E9hijklmn\nopq\u3042rstuvwxyz0123\n\n"_s
        << QByteArray("abcdefg\xC3\xA9hijklmn\nopq\xE3\x81\x82rstuvwxyz0123")
        << QByteArray("abcdefg\xC3\xA9hijklmn\r\nopq\xE3\x81\x82rstuvwxyz0123");
}

void TestDocumentCodec::encodes_editor_text() {
    QFETCH(QString, text);
    QFETCH(QByteArray, lf);
    QFETCH(QByteArray, crlf);
    QCOMPARE(encode_document(text, LineEnding::Lf), lf);
    QCOMPARE(encode_document(text, LineEnding::CrLf), crlf);
}

void TestDocumentCodec::encodes_in_pieces_as_in_one_data() {
    QTest::addColumn<QString>("text");
    for (const char* file :
         {"japanese.txt", "bom.txt", "lone_cr.txt", "mixed_breaks.txt", "trailing_newlines.txt",
          "only_newlines.txt", "nbsp_u2028.txt", "astral.txt", "nul_tab.txt"}) {
        const std::optional<QString> text = decode_document(fixture(QString::fromLatin1(file)));
        QVERIFY(text);
        QTest::newRow(file) << *text;
    }
    QTest::newRow("surrogate halves")
        << QString::fromUtf16(u"\xD83D\xDE00\xD83D\nx\xDE00\xD83D", 7);
    QTest::newRow("line feeds inside ASCII runs") << u"\nabc\ndefgh\n\nijklmnop\n\u3042\n\n"_s;
}

void TestDocumentCodec::encodes_in_pieces_as_in_one() {
    QFETCH(QString, text);
    // Cut once at every place, and into single units: held line breaks and surrogate
    // halves carry over from one piece to the next.
    for (LineEnding eol : {LineEnding::Lf, LineEnding::CrLf}) {
        const QByteArray whole = encode_document(text, eol);
        for (qsizetype cut = 0; cut <= text.size(); ++cut)
            QCOMPARE(encode_in_pieces(text, {cut}, eol), whole);
        QList<qsizetype> every_unit;
        for (qsizetype cut = 1; cut < text.size(); ++cut)
            every_unit << cut;
        QCOMPARE(encode_in_pieces(text, every_unit, eol), whole);
    }
}

void TestDocumentCodec::encodes_mixed_text_as_utf8_with_its_line_ends() {
    // Texts of every mix of ASCII, line feeds and wider characters, against Qt's own
    // UTF-8 with the line ends rewritten and the trailing ones dropped: ASCII is written
    // several units at a time, and each step may start, end or hold line feeds anywhere.
    const QString alphabet[] = {u"a"_s,          u"\n"_s,      u"\u00E9"_s, u"\u3042"_s,
                                u"\U0001F600"_s, u"0123456"_s, u"\n\n"_s};
    std::mt19937 random(20261216);
    for (int round = 0; round < 2000; ++round) {
        QString text;
        const int parts = int(random() % 24);
        for (int i = 0; i < parts; ++i)
            text += alphabet[random() % std::size(alphabet)];
        QString trimmed = text;
        while (trimmed.endsWith(u'\n'))
            trimmed.chop(1);
        const QByteArray lf = trimmed.toUtf8();
        QByteArray crlf = lf;
        crlf.replace("\n", "\r\n");
        QCOMPARE(encode_document(text, LineEnding::Lf), lf);
        QCOMPARE(encode_document(text, LineEnding::CrLf), crlf);
        const qsizetype cut = qsizetype(random() % (text.size() + 1));
        QCOMPARE(encode_in_pieces(text, {cut}, LineEnding::CrLf), crlf);
    }
}

void TestDocumentCodec::decodes_in_blocks_as_in_one_data() {
    QTest::addColumn<QByteArray>("bytes");
    // Blocks cut inside every kind of sequence, between CR and LF, and after a lone CR.
    QTest::newRow("japanese and line ends")
        << QByteArray("\xef\xbb\xbf\xe6\x97\xa5\xe6\x9c\xac\r\n\xe8\xaa\x9e\r\rx\n"
                      "\xf0\x9f\x98\x80\xc3\xa9\r");
    QTest::newRow("only a CR LF") << QByteArray("\r\n");
    QTest::newRow("empty") << QByteArray();
    for (const char* file :
         {"invalid_latin1.txt", "invalid_shift_jis.txt", "invalid_truncated_tail.txt",
          "invalid_overlong.txt", "invalid_surrogate.txt", "invalid_beyond_max.txt",
          "invalid_lone_continuation.txt"})
        QTest::newRow(file) << fixture(QString::fromLatin1(file));
}

void TestDocumentCodec::decodes_in_blocks_as_in_one() {
    QFETCH(QByteArray, bytes);
    const std::optional<quorlin::TextBuffer> whole = decode_document_buffer(bytes);
    for (qsizetype block : {1, 2, 3, 4, 5, 7, 9, 4096}) {
        const std::optional<quorlin::TextBuffer> blocks = decode_in_blocks(bytes, block);
        QCOMPARE(blocks.has_value(), whole.has_value());
        if (whole) {
            QCOMPARE(blocks->text(), whole->text());
            QCOMPARE(break_offsets(*blocks), break_offsets(*whole));
            QCOMPARE(blocks->lines(0, blocks->length()), whole->lines(0, whole->length()));
        }
    }
}

void TestDocumentCodec::threads_decode_blocks_as_in_one_data() {
    QTest::addColumn<std::uint32_t>("seed");
    QTest::addColumn<QList<QByteArray>>("pieces");
    const QByteArray run("The quick brown fox jumps over the lazy dog 0123456789");
    QTest::newRow("ASCII and line ends")
        << 1u << QList<QByteArray>{"a", run, "\n", "\r", "\r\n", QByteArray("\0", 1)};
    QTest::newRow("Japanese") << 2u << QList<QByteArray>{"日本語", "の", "\n", "テキスト", "a"};
    QTest::newRow("two- and four-byte")
        << 3u << QList<QByteArray>{"\xc3\xa9", "\xf0\x9f\x98\x80", "\xf0\xa0\xae\xb7", "x", "\r"};
    QTest::newRow("byte-order marks") << 4u << QList<QByteArray>{"\xef\xbb\xbf", "b", run, "\r\n"};
    QTest::newRow("everything") << 5u << QList<QByteArray>{"a",
                                                           run,
                                                           "\n",
                                                           "\r",
                                                           "\r\n",
                                                           "é",
                                                           "日本語",
                                                           "\xf0\x9f\x98\x80",
                                                           "\xef\xbb\xbf",
                                                           "\u2028",
                                                           "\r",
                                                           "\n\n\r\r"};
}

void TestDocumentCodec::threads_decode_blocks_as_in_one() {
    QFETCH(std::uint32_t, seed);
    QFETCH(QList<QByteArray>, pieces);
    // Every document decoded by threads as by the one-block decoder: the blocks' sizes,
    // and so the places where they meet, drawn at random as well.
    std::mt19937 random(seed);
    for (int i = 0; i < 80; ++i) {
        const QByteArray bytes = random_document(random, pieces);
        const BlockPlan plan{qsizetype(1 + random() % 40), int(1 + random() % 4),
                             qsizetype(1 + random() % 9)};
        const std::optional<quorlin::TextBuffer> whole = decode_document_buffer(bytes);
        QVERIFY(whole);
        const quorlin::DecodedBlocks blocks =
            quorlin::decode_document_blocks(bytes.size(), memory_source(bytes), plan);
        const QByteArray what = "document " + QByteArray::number(i) + " in blocks of " +
                                QByteArray::number(plan.block_size) + " on " +
                                QByteArray::number(plan.threads) + " threads";
        QVERIFY2(blocks.outcome == BlocksOutcome::Decoded, what.constData());
        QVERIFY2(blocks.buffer.text() == whole->text(), what.constData());
        QVERIFY2(break_offsets(blocks.buffer) == break_offsets(*whole), what.constData());
        QVERIFY2(blocks.buffer.lines(0, blocks.buffer.length()) == whole->lines(0, whole->length()),
                 what.constData());
    }
}

void TestDocumentCodec::threads_fail_wherever_the_fault_is_data() {
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QByteArray>("filler"); // one character, repeated before the fault
    const QList<QByteArray> faults = invalid_sequences();
    for (qsizetype i = 0; i < faults.size(); ++i) {
        QTest::addRow("fault %lld after ASCII", qlonglong(i)) << faults[i] << QByteArray("x");
        QTest::addRow("fault %lld after Japanese", qlonglong(i)) << faults[i] << QByteArray("語");
        QTest::addRow("fault %lld after CR", qlonglong(i)) << faults[i] << QByteArray("\r");
    }
}

void TestDocumentCodec::threads_fail_wherever_the_fault_is() {
    QFETCH(QByteArray, fault);
    QFETCH(QByteArray, filler);
    // The fault in the first block, across every place where two blocks meet, in a middle
    // block and in the last one (with nothing after it, or text).
    const QByteArray tail("tail\r\n日本語 and more text after the fault");
    for (qsizetype block : {1, 2, 3, 4, 5, 7, 16, 33}) {
        for (qsizetype before = 0; before <= 3 * block + 4; ++before) {
            for (const QByteArray& after : {QByteArray(), tail}) {
                const QByteArray bytes = filler.repeated(before) + fault + after;
                QVERIFY(!decode_document_buffer(bytes));
                for (int threads : {1, 3}) {
                    const quorlin::DecodedBlocks blocks = quorlin::decode_document_blocks(
                        bytes.size(), memory_source(bytes), BlockPlan{block, threads});
                    if (blocks.outcome != BlocksOutcome::NotUtf8)
                        QFAIL(qPrintable(QStringLiteral("%1 decoded in blocks of %2")
                                             .arg(QString::fromLatin1(bytes.toHex(' ')))
                                             .arg(block)));
                }
            }
        }
    }
}

void TestDocumentCodec::threads_hand_back_an_unsteady_source_data() {
    QTest::addColumn<qint64>("size_change"); // the size given less the source's
    QTest::addColumn<qint64>("failing_at");  // the byte no read gets, or -1
    QTest::newRow("shorter than said") << qint64(5) << qint64(-1);
    QTest::newRow("one byte short") << qint64(1) << qint64(-1);
    QTest::newRow("longer than said") << qint64(-3) << qint64(-1);
    QTest::newRow("read fails at the start") << qint64(0) << qint64(0);
    QTest::newRow("read fails in the middle") << qint64(0) << qint64(200);
    QTest::newRow("read fails at the end") << qint64(0) << qint64(399);
}

void TestDocumentCodec::threads_hand_back_an_unsteady_source() {
    QFETCH(qint64, size_change);
    QFETCH(qint64, failing_at);
    // Valid text whose source does not read as said: nothing decoded is handed back; the
    // caller reads it again in order.
    const QByteArray bytes = QByteArray("日本語のテキスト\r\nabc\n").repeated(13) + "abcdefghij";
    QCOMPARE(bytes.size(), 400);
    QVERIFY(decode_document_buffer(bytes));
    for (qsizetype block : {1, 7, 64, 1000}) {
        for (int threads : {1, 3}) {
            const quorlin::DecodedBlocks blocks = quorlin::decode_document_blocks(
                bytes.size() + size_change, memory_source(bytes, failing_at),
                BlockPlan{block, threads});
            QVERIFY2(blocks.outcome == BlocksOutcome::ReadAgain,
                     qPrintable(QStringLiteral("blocks of %1").arg(block)));
            QVERIFY(blocks.buffer.empty());
        }
    }
}

void TestDocumentCodec::threads_hand_on_running_out_of_memory_data() {
    QTest::addColumn<Step>("step");
    QTest::addColumn<int>("nth");
    QTest::addColumn<bool>("on_a_helper"); // met by a helper thread, not the caller's
    QTest::newRow("starting the first helper") << Step::DecoderHelper << 1 << false;
    QTest::newRow("starting a helper while others run") << Step::DecoderHelper << 3 << false;
    QTest::newRow("a block on a helper") << Step::DecodeBlock << 1 << true;
    QTest::newRow("a later block") << Step::DecodeBlock << 20 << false;
}

void TestDocumentCodec::threads_hand_on_running_out_of_memory() {
    QFETCH(Step, step);
    QFETCH(int, nth);
    QFETCH(bool, on_a_helper);
    // Out of memory on any of the threads reaches the caller as such, once every thread
    // has ended, instead of ending the program.
    const QByteArray bytes = QByteArray("日本語のテキスト\r\nabc\n").repeated(200);
    const InjectedFault fault(step, nth,
                              on_a_helper ? InjectedFault::Where::OtherThread
                                          : InjectedFault::Where::AnyThread);
    QVERIFY_THROWS_EXCEPTION(
        std::bad_alloc,
        quorlin::decode_document_blocks(bytes.size(), memory_source(bytes), BlockPlan{64, 4}));
    QVERIFY(fault.thrown());
}

QTEST_APPLESS_MAIN(TestDocumentCodec)
#include "tst_document_codec.moc"
