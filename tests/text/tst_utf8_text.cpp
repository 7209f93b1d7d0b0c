// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Text held as UTF-8 bytes in blocks, against the same text as a QString: every offset,
// line query and stretch, with blocks cut between every kind of character.

#include "utf8_buffer.h"
#include "utf8_text.h"

#include <QStringDecoder>
#include <QTest>

using namespace Qt::StringLiterals;
using quorlin::LineSummary;
using quorlin::StoredSpan;
using quorlin::Utf8Text;

namespace quorlin {

char* toString(const LineSummary& lines) {
    return QTest::toString(QStringLiteral("{length %1, breaks %2, head %3, tail %4, inner %5}")
                               .arg(lines.length)
                               .arg(lines.breaks)
                               .arg(lines.head)
                               .arg(lines.tail)
                               .arg(lines.inner));
}

} // namespace quorlin

namespace {

// The lines of `text`, counted the plain way.
LineSummary lines_of(QStringView text) {
    LineSummary lines;
    lines.length = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\n')
            continue;
        if (lines.breaks == 0)
            lines.head = i;
        else
            lines.inner = std::max(lines.inner, i - start);
        ++lines.breaks;
        start = i + 1;
    }
    if (lines.breaks == 0)
        lines.head = text.size();
    lines.tail = text.size() - start;
    return lines;
}

QString chunks_of(const Utf8Text& text, qsizetype from, qsizetype to) {
    QString out;
    text.for_each_chunk(from, to, [&out](QStringView chunk) {
        out.append(chunk);
        return true;
    });
    return out;
}

// The spans put back together; a UTF-8 span must hold whole characters, and their
// units must add up.
QString spans_of(const Utf8Text& text, qsizetype from, qsizetype to, bool& whole_characters) {
    QString out;
    whole_characters = true;
    qsizetype units = 0;
    text.for_each_span(from, to, [&](const StoredSpan& span) {
        units += span.units;
        if (span.utf8.isEmpty()) {
            out.append(span.utf16);
            return true;
        }
        // (A byte-order mark is a character like any other here.)
        QStringDecoder decoder(QStringConverter::Utf8,
                               QStringConverter::Flag::Stateless |
                                   QStringConverter::Flag::ConvertInitialBom);
        const QString decoded = decoder.decode(span.utf8);
        whole_characters = whole_characters && decoded.toUtf8() == span.utf8;
        out.append(decoded);
        return true;
    });
    // Each span says how many units it is.
    whole_characters = whole_characters && units == to - from;
    return out;
}

} // namespace

class TestUtf8Text : public QObject {
    Q_OBJECT

private slots:
    void matches_its_utf16_text_data();
    void matches_its_utf16_text();
    void long_stretches_come_in_chunks();
    void summary_of_bytes_data();
    void summary_of_bytes();
};

void TestUtf8Text::matches_its_utf16_text_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("one letter") << u"a"_s;
    QTest::newRow("only line breaks") << u"\n\n\n"_s;
    QTest::newRow("ASCII lines") << u"first line\nsecond\n\nfourth, the longest one\nlast"_s;
    QTest::newRow("Japanese") << u"日本語のテキスト\n二行目\n\n四行目の文はもっと長い"_s;
    QTest::newRow("beyond U+FFFF") << u"😀\n😀😀x\n𠮷野家\n😀"_s;
    QTest::newRow("two-byte letters") << u"é\nÀçü\nñ"_s;
    QTest::newRow("every width") << u"a é 日 😀\n😀日éa\n\n\u2028\u0085\uFEFF\n"_s;
    QTest::newRow("breaks at both ends") << u"\nmiddle\n"_s;
}

void TestUtf8Text::matches_its_utf16_text() {
    QFETCH(QString, text);
    // Blocks as short as one character, so that every kind of character meets a block
    // edge, and longer ones.
    for (qsizetype block_size : {1, 2, 3, 4, 5, 7, 64}) {
        const Utf8Text utf8 = utf8_text_of(text, block_size);
        const QByteArray where = "blocks of " + QByteArray::number(block_size);
        QVERIFY2(utf8.length() == text.size(), where.constData());
        QVERIFY2(utf8.line_breaks() == text.count(u'\n'), where.constData());
        qsizetype breaks = 0;
        for (qsizetype i = 0; i <= text.size(); ++i) {
            QVERIFY2(utf8.breaks_before(i) == breaks,
                     (where + " at " + QByteArray::number(i)).constData());
            if (i == text.size())
                break;
            QVERIFY2(utf8.at(i) == text[i].unicode(),
                     (where + " at " + QByteArray::number(i)).constData());
            if (text[i] == u'\n')
                QVERIFY2(utf8.break_at(breaks++) == i,
                         (where + " at " + QByteArray::number(i)).constData());
        }
        // Every stretch, cuts inside a surrogate pair included.
        for (qsizetype from = 0; from <= text.size(); ++from) {
            for (qsizetype to = from; to <= text.size(); ++to) {
                const QStringView expected = QStringView(text).sliced(from, to - from);
                const QByteArray range =
                    where + " [" + QByteArray::number(from) + ", " + QByteArray::number(to) + ")";
                QVERIFY2(utf8.lines(from, to) == lines_of(expected), range.constData());
                QVERIFY2(chunks_of(utf8, from, to) == expected, range.constData());
                bool whole = false;
                QVERIFY2(spans_of(utf8, from, to, whole) == expected, range.constData());
                QVERIFY2(whole, range.constData());
            }
        }
    }
}

void TestUtf8Text::long_stretches_come_in_chunks() {
    // A long text comes in several views, the last pair never cut; a sink that says stop
    // gets nothing more.
    const QString text = (u"日本語😀 and text\n"_s).repeated(4000);
    const Utf8Text utf8 = utf8_text_of(text, 32 * 1024);
    QCOMPARE(utf8.length(), text.size());
    qsizetype chunks = 0;
    QString joined;
    QVERIFY(utf8.for_each_chunk(0, utf8.length(), [&](QStringView chunk) {
        ++chunks;
        joined.append(chunk);
        return true;
    }));
    QVERIFY2(chunks > 1, qPrintable(QString::number(chunks)));
    QCOMPARE(joined, text);
    qsizetype calls = 0;
    QVERIFY(!utf8.for_each_chunk(0, utf8.length(), [&calls](QStringView) {
        ++calls;
        return false;
    }));
    QCOMPARE(calls, 1);
    // Held at about its bytes' size.
    QVERIFY2(utf8.memory_use() < text.toUtf8().size() * 11 / 10,
             qPrintable(QString::number(utf8.memory_use())));
}

void TestUtf8Text::summary_of_bytes_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("no break") << u"日本語😀"_s;
    QTest::newRow("one break") << u"ab\ncde"_s;
    QTest::newRow("longest inside") << u"a\n😀😀😀\nbb\nc"_s;
    QTest::newRow("ends with a break") << u"ab\n"_s;
}

void TestUtf8Text::summary_of_bytes() {
    QFETCH(QString, text);
    QCOMPARE(Utf8Text::summarize(text.toUtf8()), lines_of(text));
}

QTEST_APPLESS_MAIN(TestUtf8Text)
#include "tst_utf8_text.moc"
