// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The check of an opened file's bytes: strict UTF-8, line ends rewritten to LF in place,
// the lines counted in UTF-16 units. Each vector checker (AVX2, SSSE3) must answer exactly
// as the portable one for any bytes, wherever a sequence meets the edges of its steps.

#include "short_sequences.h"
#include "utf8_normalize.h"

#include <QByteArray>
#include <QList>
#include <QStringDecoder>
#include <QTest>
#include <random>

using quorlin::LineSummary;
using namespace Qt::StringLiterals;

namespace {

struct Normalized {
    qsizetype length = -1;
    QByteArray bytes;
    LineSummary lines;
    bool operator==(const Normalized&) const = default;
};

using Checker = qsizetype (*)(char*, qsizetype, LineSummary&);

Normalized run(Checker checker, QByteArray bytes) {
    Normalized result;
    result.length = checker(bytes.data(), bytes.size(), result.lines);
    if (result.length >= 0)
        result.bytes = bytes.left(result.length);
    return result;
}

QString describe(const Normalized& result) {
    if (result.length < 0)
        return QStringLiteral("not UTF-8");
    const LineSummary& l = result.lines;
    return QStringLiteral("%1 bytes [%2], %3 units, %4 breaks, head %5 tail %6 inner %7")
        .arg(result.length)
        .arg(QString::fromLatin1(result.bytes.toHex(' ')))
        .arg(l.length)
        .arg(l.breaks)
        .arg(l.head)
        .arg(l.tail)
        .arg(l.inner);
}

// Qt's own strict decoder says which bytes are UTF-8.
bool is_utf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // (The decoding happens only when its result becomes a string.)
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

struct VectorChecker {
    const char* name;
    Checker check;
};

// The vector checkers this processor runs.
QList<VectorChecker> vector_checkers() {
    QList<VectorChecker> checkers;
    if (quorlin::avx2_normalize_available())
        checkers.append({"AVX2", quorlin::normalize_utf8_avx2});
    if (quorlin::ssse3_normalize_available())
        checkers.append({"SSSE3", quorlin::normalize_utf8_ssse3});
    return checkers;
}

// Fails the test where a vector checker differs from the portable one on `bytes`; true
// when they all agree.
bool agree(const QByteArray& bytes) {
    static const QList<VectorChecker> checkers = vector_checkers();
    const Normalized portable = run(quorlin::normalize_utf8_portable, bytes);
    for (const VectorChecker& checker : checkers) {
        const Normalized vector = run(checker.check, bytes);
        if (portable == vector)
            continue;
        QTest::qFail(qPrintable(QStringLiteral("on %1: %2 %3, portable %4")
                                    .arg(QString::fromLatin1(bytes.toHex(' ')),
                                         QString::fromLatin1(checker.name), describe(vector),
                                         describe(portable))),
                     __FILE__, __LINE__);
        return false;
    }
    return true;
}

} // namespace

Q_DECLARE_METATYPE(LineSummary)

class TestUtf8Normalize : public QObject {
    Q_OBJECT

private slots:
    void init() {
        if (vector_checkers().isEmpty())
            QSKIP("this processor has neither AVX2 nor SSSE3: only the portable checker runs "
                  "here");
    }
    void every_short_sequence_at_every_step_edge();
    void line_ends_data();
    void line_ends();
    void random_documents_data();
    void random_documents();
};

void TestUtf8Normalize::every_short_sequence_at_every_step_edge() {
    // Every short sequence (short_sequences()), each put right at, before and after the
    // edge of a step (16 and 32 bytes), after ASCII and after multi-byte characters, and
    // followed by nothing, ASCII, or a character and a line break.
    const QList<QByteArray> sequences = short_sequences();
    const QByteArray hiragana("\xe3\x81\x82"); // あ
    const QList<QByteArray> before = {"",
                                      QByteArray(29, 'a'),
                                      QByteArray(30, 'a'),
                                      QByteArray(31, 'a'),
                                      QByteArray(32, 'a'),
                                      hiragana.repeated(10),
                                      hiragana.repeated(10) + 'a',
                                      QByteArray("\xc3\xa9").repeated(16)};
    const QList<QByteArray> after = {"", "b", hiragana + "\n"};
    qsizetype rejected = 0;
    for (const QByteArray& sequence : std::as_const(sequences)) {
        // The portable checker, against Qt's decoder, where the sequence stands alone.
        if ((run(quorlin::normalize_utf8_portable, sequence).length >= 0) != is_utf8(sequence))
            QFAIL(qPrintable(QStringLiteral("the portable checker is wrong on %1")
                                 .arg(QString::fromLatin1(sequence.toHex(' ')))));
        rejected += is_utf8(sequence) ? 0 : 1;
        for (const QByteArray& head : before) {
            for (const QByteArray& tail : after) {
                if (!agree(head + sequence + tail))
                    return;
            }
        }
    }
    // Most of these are not UTF-8: the faults are met, not only the good sequences.
    QVERIFY2(rejected > sequences.size() / 2, qPrintable(QString::number(rejected)));
}

void TestUtf8Normalize::line_ends_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("normalized");
    QTest::addColumn<LineSummary>("lines");
    const QByteArray a31(31, 'a');
    const QByteArray a32(32, 'a');
    // LineSummary: length, breaks, head, tail, inner (in UTF-16 units).
    QTest::newRow("LF only") << QByteArray("ab\ncd\n\nxyz") << QByteArray("ab\ncd\n\nxyz")
                             << LineSummary{10, 3, 2, 3, 2};
    QTest::newRow("CR LF") << QByteArray("ab\r\ncd") << QByteArray("ab\ncd")
                           << LineSummary{5, 1, 2, 2, 0};
    QTest::newRow("lone CR") << QByteArray("ab\rcd\r") << QByteArray("ab\ncd\n")
                             << LineSummary{6, 2, 2, 0, 2};
    QTest::newRow("CR LF across a step")
        << a31 + "\r\nb" << a31 + "\nb" << LineSummary{33, 1, 31, 1, 0};
    QTest::newRow("lone CR at a step's end")
        << a31 + "\rb" << a31 + "\nb" << LineSummary{33, 1, 31, 1, 0};
    QTest::newRow("CR at the very end") << a31 + "\r" << a31 + "\n" << LineSummary{32, 1, 31, 0, 0};
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << QByteArray("a\n\nb")
                              << LineSummary{4, 2, 1, 1, 0};
    QTest::newRow("CR LF in every step")
        << (a31 + "\r\n").repeated(3) << (a31 + "\n").repeated(3) << LineSummary{96, 3, 31, 0, 31};
    // Bytes move down after a CR LF: the steps after it are written lower.
    QTest::newRow("text after CR LF moves down")
        << QByteArray("x\r\n") + a32 + "\xe3\x81\x82\n" + a32
        << QByteArray("x\n") + a32 + "\xe3\x81\x82\n" + a32 << LineSummary{68, 2, 1, 32, 33};
    // A character beyond U+FFFF is two units; continuations none.
    QTest::newRow("units of wide characters")
        << QByteArray("\xf0\x9f\x98\x80\r\n\xc3\xa9\xe3\x81\x82\n") + a32
        << QByteArray("\xf0\x9f\x98\x80\n\xc3\xa9\xe3\x81\x82\n") + a32
        << LineSummary{38, 2, 2, 32, 2};
}

void TestUtf8Normalize::line_ends() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, normalized);
    QFETCH(LineSummary, lines);
    QList<VectorChecker> checkers = vector_checkers();
    checkers.append({"portable", quorlin::normalize_utf8_portable});
    for (const VectorChecker& checker : std::as_const(checkers)) {
        const Normalized result = run(checker.check, bytes);
        QCOMPARE(result.bytes, normalized);
        QCOMPARE(result.length, normalized.size());
        QVERIFY2(result.lines == lines,
                 qPrintable(QString::fromLatin1(checker.name) + u": "_s + describe(result)));
    }
}

void TestUtf8Normalize::random_documents_data() {
    QTest::addColumn<bool>("with_faults");
    QTest::newRow("valid") << false;
    QTest::newRow("with a fault now and then") << true;
}

void TestUtf8Normalize::random_documents() {
    QFETCH(bool, with_faults);
    // Pieces strung together at random, so that every kind of character and line end
    // meets every place in a step, and runs of ASCII alternate with other text.
    QList<QByteArray> pieces = {"a",
                                "plain ascii ",
                                QByteArray(40, 'x'),
                                "\n",
                                "\r",
                                "\r\n",
                                "\xc3\xa9",
                                "\xe3\x81\x82",
                                "\xef\xbb\xbf",
                                "\xf0\x9f\x98\x80",
                                "\xf4\x8f\xbf\xbf",
                                QByteArray(1, '\0'),
                                "\x7f",
                                "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"};
    const QList<QByteArray> faults = {
        "\x80",     "\xc0\xaf",         "\xed\xa0\x80", "\xf4\x90\x80\x80",
        "\xe3\x81", "\xf5\x80\x80\x80", "\xff",         "\xc2"};
    std::mt19937 random(20270104);
    qsizetype valid = 0;
    for (int round = 0; round < 20000; ++round) {
        QByteArray bytes;
        const auto count = random() % 120;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (with_faults && random() % 200 == 0)
                bytes += faults[qsizetype(random() % std::uint32_t(faults.size()))];
            else
                bytes += pieces[qsizetype(random() % std::uint32_t(pieces.size()))];
        }
        if (!agree(bytes))
            return;
        valid += run(quorlin::normalize_utf8_portable, bytes).length >= 0 ? 1 : 0;
    }
    // Both outcomes came up often where faults were put in; never without them.
    if (with_faults)
        QVERIFY2(valid > 2000 && valid < 18000, qPrintable(QString::number(valid)));
    else
        QCOMPARE(valid, 20000);
}

QTEST_APPLESS_MAIN(TestUtf8Normalize)
#include "tst_utf8_normalize.moc"
