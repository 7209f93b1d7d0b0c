// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The piece tree against a plain QString: edits anywhere, across piece boundaries and
// line breaks, the line queries, streaming, cut and paste, and texts of a real size.

#include "piece_tree.h"
#include "utf8_buffer.h"

#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;
using quorlin::PieceTree;
using quorlin::TextBuffer;
using quorlin::TextPosition;

namespace quorlin {

// Shown by QCOMPARE when positions differ.
char* toString(const TextPosition& position) {
    return QTest::toString(QStringLiteral("(%1, %2)").arg(position.line).arg(position.column));
}

} // namespace quorlin

namespace {

const QString astral = QStringLiteral("\U0001F600");

// The characters that look like line breaks elsewhere but are ordinary text here.
const QList<char16_t> look_alikes{u'\u2028', u'\u2029', u'\u0085', u'\uFDD0',
                                  u'\uFDD1', u'\uFFFC', u'\0',     u'\r'};

// An opened text and a few edits need a few pieces: an edit splits at most one piece. A
// piece per line or per character of the big texts below would be millions.
constexpr qsizetype a_few_pieces = 16;

// An opened text. Built with QUORLIN_OPENED_AS_UTF8, it is held as an opened file's is
// (where it has a UTF-8 form: no lone surrogate): in UTF-8 blocks of a few bytes, or of a
// few KiB for the big texts.
std::shared_ptr<const TextBuffer> buffer_of(const QString& text) {
#ifdef QUORLIN_OPENED_AS_UTF8
    if (QString::fromUtf8(text.toUtf8()) == text)
        return utf8_buffer_of(text, text.size() < 10'000 ? 5 : 4096);
#endif
    return std::make_shared<const TextBuffer>(TextBuffer::from_text(text));
}

// Each chunk a buffer of its own, so each is one piece and the boundaries are known.
void fill(PieceTree& tree, const QStringList& chunks) {
    for (const QString& chunk : chunks)
        tree.insert(tree.length(), buffer_of(chunk));
}

// What lies of [offset, offset + length) inside a text of `size`, as (from, count).
std::pair<qsizetype, qsizetype> clamped(qsizetype size, qsizetype offset, qsizetype length) {
    const qsizetype from = std::clamp<qsizetype>(offset, 0, size);
    const qsizetype to = std::clamp<qsizetype>(offset + length, from, size);
    return {from, to - from};
}

QList<qsizetype> line_starts_of(const QString& text) {
    QList<qsizetype> starts{0};
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n')
            starts.append(i + 1);
    }
    return starts;
}

// Every reading of the tree agrees with `expected`: the text, each code unit, each line,
// and each offset's position both ways. Callers check QTest::currentTestFailed().
void check_against(const PieceTree& tree, const QString& expected) {
    QCOMPARE(tree.length(), expected.size());
    QCOMPARE(tree.text(), expected);
    for (qsizetype i = 0; i < expected.size(); ++i)
        QCOMPARE(tree.at(i), expected[i].unicode());
    const QList<qsizetype> starts = line_starts_of(expected);
    QCOMPARE(tree.line_count(), starts.size());
    for (qsizetype line = 0; line < starts.size(); ++line) {
        const qsizetype end = line + 1 < starts.size() ? starts[line + 1] - 1 : expected.size();
        QCOMPARE(tree.line_start(line), starts[line]);
        QCOMPARE(tree.line_length(line), end - starts[line]);
    }
    qsizetype longest = 0;
    for (qsizetype line = 0; line < starts.size(); ++line)
        longest = std::max(longest, tree.line_length(line));
    QCOMPARE(tree.longest_line(), longest);
    for (qsizetype offset = 0; offset <= expected.size(); ++offset) {
        const qsizetype line =
            std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin() - 1;
        const TextPosition position{line, offset - starts[line]};
        QCOMPARE(tree.position_of(offset), position);
        QCOMPARE(tree.offset_of(position), offset);
    }
}

QString separator_name(char16_t c) {
    return QStringLiteral("U+%1").arg(int(c), 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace

class TestPieceTree : public QObject {
    Q_OBJECT

private slots:
    void insert_data();
    void insert();
    void remove_data();
    void remove();
    void look_alike_separators_are_ordinary_text_data();
    void look_alike_separators_are_ordinary_text();
    void line_queries_data();
    void line_queries();
    void typing_grows_the_last_typed_piece_data();
    void typing_grows_the_last_typed_piece();
    void for_each_piece_streams_the_range_data();
    void for_each_piece_streams_the_range();
    void for_each_piece_stops_when_told();
    void cut_and_paste_data();
    void cut_and_paste();
    void run_outlives_its_tree();
    void buffers_live_while_pieces_refer_to_them();
    void five_million_unit_line();
    void million_lines();
    void random_edits_match_a_string();
    void longest_line_of_many_lines();
    void snapshot_keeps_the_text_it_was_taken_with();
    void large_insertions_leave_the_typing_buffer();
};

void TestPieceTree::insert_data() {
    QTest::addColumn<QStringList>("chunks");
    QTest::addColumn<qsizetype>("offset");
    QTest::addColumn<QString>("text");

    const QStringList two_lines{QStringLiteral("hello\nworld")};
    const QStringList three_pieces{QStringLiteral("ab\n"), QStringLiteral("cd"),
                                   QStringLiteral("\nef")};
    QTest::newRow("empty document") << QStringList{} << qsizetype(0) << QStringLiteral("abc");
    QTest::newRow("empty document, breaks only")
        << QStringList{} << qsizetype(0) << QStringLiteral("\n\n");
    QTest::newRow("start") << two_lines << qsizetype(0) << QStringLiteral("X\n");
    QTest::newRow("middle of a piece") << two_lines << qsizetype(3) << QStringLiteral("ab");
    QTest::newRow("before a line break") << two_lines << qsizetype(5) << QStringLiteral("\nY");
    QTest::newRow("after a line break") << two_lines << qsizetype(6) << QStringLiteral("Z");
    QTest::newRow("end") << two_lines << qsizetype(11) << QStringLiteral("!\n");
    QTest::newRow("first piece boundary") << three_pieces << qsizetype(3) << QStringLiteral("X\nY");
    QTest::newRow("second piece boundary") << three_pieces << qsizetype(5) << QStringLiteral("\n");
    QTest::newRow("inside the last piece") << three_pieces << qsizetype(6) << QStringLiteral("Q");
    QTest::newRow("past the end, clamped") << two_lines << qsizetype(99) << QStringLiteral("d");
    QTest::newRow("before the start, clamped") << two_lines << qsizetype(-5) << QStringLiteral("d");
    QTest::newRow("astral text") << QStringList{u"a"_s + astral + u"b"_s} << qsizetype(1)
                                 << astral + u"\n"_s + astral;
    QTest::newRow("between the halves of a surrogate pair")
        << QStringList{u"a"_s + astral + u"b"_s} << qsizetype(2) << QStringLiteral("x\n");
    for (const char16_t c : look_alikes) {
        QTest::addRow("%s", qPrintable(separator_name(c)))
            << three_pieces << qsizetype(4) << QString(QChar(c)) + u"\n"_s + QChar(c);
    }
}

// Both ways of inserting, typed text and a whole buffer, give the same text.
void TestPieceTree::insert() {
    QFETCH(QStringList, chunks);
    QFETCH(qsizetype, offset);
    QFETCH(QString, text);
    QString expected = chunks.join(QString());
    expected.insert(std::clamp<qsizetype>(offset, 0, expected.size()), text);

    PieceTree typed;
    fill(typed, chunks);
    typed.insert(offset, QStringView(text));
    check_against(typed, expected);
    if (QTest::currentTestFailed())
        return;

    PieceTree opened;
    fill(opened, chunks);
    opened.insert(offset, buffer_of(text));
    check_against(opened, expected);
}

void TestPieceTree::remove_data() {
    QTest::addColumn<QStringList>("chunks");
    QTest::addColumn<qsizetype>("offset");
    QTest::addColumn<qsizetype>("length");

    const QStringList three_pieces{QStringLiteral("ab\n"), QStringLiteral("cd"),
                                   QStringLiteral("\nef")};
    QTest::newRow("the whole text") << three_pieces << qsizetype(0) << qsizetype(8);
    QTest::newRow("start") << three_pieces << qsizetype(0) << qsizetype(1);
    QTest::newRow("end") << three_pieces << qsizetype(6) << qsizetype(2);
    QTest::newRow("inside a piece")
        << QStringList{QStringLiteral("abc\ndef")} << qsizetype(2) << qsizetype(3);
    QTest::newRow("exactly one piece") << three_pieces << qsizetype(3) << qsizetype(2);
    QTest::newRow("across two boundaries") << three_pieces << qsizetype(1) << qsizetype(6);
    QTest::newRow("a line break, joining lines") << three_pieces << qsizetype(2) << qsizetype(1);
    QTest::newRow("a break at a piece start") << three_pieces << qsizetype(5) << qsizetype(1);
    QTest::newRow("half a surrogate pair")
        << QStringList{u"a"_s + astral + u"\nb"_s} << qsizetype(2) << qsizetype(1);
    QTest::newRow("a look-alike separator")
        << QStringList{QStringLiteral("a\u2028b\r\nc")} << qsizetype(1) << qsizetype(1);
    QTest::newRow("nothing") << three_pieces << qsizetype(4) << qsizetype(0);
    QTest::newRow("negative length") << three_pieces << qsizetype(4) << qsizetype(-3);
    QTest::newRow("past the end") << three_pieces << qsizetype(9) << qsizetype(2);
    QTest::newRow("running past the end") << three_pieces << qsizetype(5) << qsizetype(100);
    QTest::newRow("starting before the start") << three_pieces << qsizetype(-2) << qsizetype(3);
    QTest::newRow("empty document") << QStringList{} << qsizetype(0) << qsizetype(3);
}

void TestPieceTree::remove() {
    QFETCH(QStringList, chunks);
    QFETCH(qsizetype, offset);
    QFETCH(qsizetype, length);
    QString expected = chunks.join(QString());
    const auto [from, count] = clamped(expected.size(), offset, length);
    expected.remove(from, count);

    PieceTree tree;
    fill(tree, chunks);
    tree.remove(offset, length);
    check_against(tree, expected);
    if (expected.isEmpty())
        QCOMPARE(tree.piece_count(), 0);
}

void TestPieceTree::look_alike_separators_are_ordinary_text_data() {
    QTest::addColumn<char16_t>("c");
    for (const char16_t c : look_alikes)
        QTest::addRow("%s", qPrintable(separator_name(c))) << c;
}

void TestPieceTree::look_alike_separators_are_ordinary_text() {
    QFETCH(char16_t, c);
    const QChar s(c);
    QString expected = u"a"_s + s + u"b"_s + s + u"\n"_s + s;
    PieceTree tree;
    tree.insert(0, buffer_of(expected));
    QCOMPARE(tree.line_count(), 2);
    QCOMPARE(tree.line_length(0), 4);
    QCOMPARE(tree.line_length(1), 1);
    QCOMPARE(tree.at(1), c);
    QCOMPARE(tree.position_of(2), (TextPosition{0, 2}));

    // Typed into the middle of a line, and at the start of the last one.
    tree.insert(2, QStringView(QString(s) + s));
    tree.insert(7, QStringView(QString(s)));
    expected.insert(2, QString(s) + s);
    expected.insert(7, s);
    check_against(tree, expected);
    QCOMPARE(tree.line_count(), 2);
}

void TestPieceTree::line_queries_data() {
    QTest::addColumn<QStringList>("chunks");
    QTest::addColumn<QList<qsizetype>>("starts");
    QTest::addColumn<QList<qsizetype>>("lengths");

    QTest::newRow("empty") << QStringList{} << QList<qsizetype>{0} << QList<qsizetype>{0};
    QTest::newRow("a break only") << QStringList{QStringLiteral("\n")} << QList<qsizetype>{0, 1}
                                  << QList<qsizetype>{0, 0};
    QTest::newRow("empty last line")
        << QStringList{QStringLiteral("ab\n")} << QList<qsizetype>{0, 3} << QList<qsizetype>{2, 0};
    QTest::newRow("no final break") << QStringList{QStringLiteral("ab\ncd")}
                                    << QList<qsizetype>{0, 3} << QList<qsizetype>{2, 2};
    QTest::newRow("blank lines") << QStringList{QStringLiteral("\n\n\n")}
                                 << QList<qsizetype>{0, 1, 2, 3} << QList<qsizetype>{0, 0, 0, 0};
    QTest::newRow("breaks at piece edges")
        << QStringList{QStringLiteral("ab"), QStringLiteral("\n"), QStringLiteral("cd\n"),
                       QStringLiteral("\nef")}
        << QList<qsizetype>{0, 3, 6, 7} << QList<qsizetype>{2, 2, 0, 2};
    QTest::newRow("astral and CR") << QStringList{astral + u"\r\n"_s + astral}
                                   << QList<qsizetype>{0, 4} << QList<qsizetype>{3, 2};
    QTest::newRow("look-alikes in one line")
        << QStringList{QStringLiteral("a\u2028b\u2029\u0085\r"), QStringLiteral("\nz")}
        << QList<qsizetype>{0, 7} << QList<qsizetype>{6, 1};
}

void TestPieceTree::line_queries() {
    QFETCH(QStringList, chunks);
    QFETCH(QList<qsizetype>, starts);
    QFETCH(QList<qsizetype>, lengths);
    PieceTree tree;
    fill(tree, chunks);

    QCOMPARE(tree.line_count(), starts.size());
    for (qsizetype line = 0; line < starts.size(); ++line) {
        QCOMPARE(tree.line_start(line), starts[line]);
        QCOMPARE(tree.line_length(line), lengths[line]);
        QCOMPARE(tree.position_of(starts[line]), (TextPosition{line, 0}));
        QCOMPARE(tree.offset_of({line, lengths[line]}), starts[line] + lengths[line]);
    }
    const qsizetype last = starts.size() - 1;
    const TextPosition end{last, lengths.last()};
    QCOMPARE(tree.position_of(tree.length()), end);
    QCOMPARE(tree.offset_of(end), tree.length());

    // Out of range: clamped to the text, the line and the column.
    QCOMPARE(tree.position_of(tree.length() + 9), end);
    QCOMPARE(tree.position_of(-3), (TextPosition{0, 0}));
    QCOMPARE(tree.offset_of({-1, -1}), 0);
    QCOMPARE(tree.offset_of({0, 1000}), lengths[0]);
    QCOMPARE(tree.offset_of({last + 5, 0}), starts.last());
    QCOMPARE(tree.offset_of({last + 5, 1000}), tree.length());
    QCOMPARE(tree.line_start(last + 1), starts.last());
    QCOMPARE(tree.line_length(last + 3), lengths.last());
    QCOMPARE(tree.line_start(-2), 0);

    check_against(tree, chunks.join(QString()));
}

void TestPieceTree::typing_grows_the_last_typed_piece_data() {
    // Some text typed or opened first, then a long run of single characters typed on from
    // where the last of it ended.
    QTest::addColumn<QList<qsizetype>>("offsets");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("expected"); // the text before the run

    QTest::newRow("an empty document") << QList<qsizetype>{} << QStringList{} << QString();
    QTest::newRow("contiguous typing, breaks included")
        << QList<qsizetype>{0, 1, 2, 4} << QStringList{u"a"_s, u"b"_s, u"c\n"_s, u"d"_s}
        << u"abc\nd"_s;
    QTest::newRow("after opened text")
        << QList<qsizetype>{-1, 5} << QStringList{u"hello"_s, u"!"_s} << u"hello!"_s;
    QTest::newRow("inside opened text")
        << QList<qsizetype>{-1, 2} << QStringList{u"hello"_s, u"X"_s} << u"heXllo"_s;
    QTest::newRow("typing inside typed text")
        << QList<qsizetype>{0, 1} << QStringList{u"abc"_s, u"X"_s} << u"aXbc"_s;
    QTest::newRow("going on after the inner typing")
        << QList<qsizetype>{0, 1, 2} << QStringList{u"abc"_s, u"X"_s, u"Y"_s} << u"aXYbc"_s;
    // "bc" ends where the typing buffer once ended, no longer where it ends now.
    QTest::newRow("back at an older end")
        << QList<qsizetype>{0, 1, 5} << QStringList{u"abc"_s, u"X"_s, u"d"_s} << u"aXbcd"_s;
    QTest::newRow("at the start of typed text")
        << QList<qsizetype>{0, 0} << QStringList{u"ab"_s, u"c"_s} << u"cab"_s;
}

// However the text got its pieces, a run of typing adds a bounded number of them: the
// first character may split the piece it lands in, the rest grow the piece it made. A
// piece per character (or per line) would be hundreds here.
void TestPieceTree::typing_grows_the_last_typed_piece() {
    QFETCH(QList<qsizetype>, offsets);
    QFETCH(QStringList, texts);
    QFETCH(QString, expected);
    PieceTree tree;
    qsizetype at = 0;
    for (qsizetype i = 0; i < offsets.size(); ++i) {
        // An offset < 0 opens the text as a buffer of its own instead of typing it.
        const qsizetype offset = std::clamp<qsizetype>(offsets[i], 0, tree.length());
        if (offsets[i] < 0)
            tree.insert(offset, buffer_of(texts[i]));
        else
            tree.insert(offset, QStringView(texts[i]));
        at = offset + texts[i].size();
    }
    check_against(tree, expected);
    if (QTest::currentTestFailed())
        return;

    const qsizetype before = tree.piece_count();
    const QString letters = u"run of typing, with a break\nnow and then "_s;
    QString reference = expected;
    for (qsizetype i = 0; i < 600; ++i) {
        const QChar typed = letters.at(i % letters.size());
        tree.insert(at + i, QStringView(&typed, 1));
        reference.insert(at + i, typed);
    }
    check_against(tree, reference);
    QVERIFY2(
        tree.piece_count() <= before + 2,
        qPrintable(u"%1 pieces before the run, %2 after"_s.arg(before).arg(tree.piece_count())));
}

void TestPieceTree::for_each_piece_streams_the_range_data() {
    QTest::addColumn<qsizetype>("offset");
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<QList<qsizetype>>("views");

    // Over the pieces "ab\n" "cd" "\nef" "😀".
    QTest::newRow("everything") << qsizetype(0) << qsizetype(10) << QList<qsizetype>{3, 2, 3, 2};
    QTest::newRow("one whole piece") << qsizetype(3) << qsizetype(2) << QList<qsizetype>{2};
    QTest::newRow("inside one piece") << qsizetype(6) << qsizetype(1) << QList<qsizetype>{1};
    QTest::newRow("across boundaries")
        << qsizetype(1) << qsizetype(8) << QList<qsizetype>{2, 2, 3, 1};
    QTest::newRow("empty range") << qsizetype(4) << qsizetype(0) << QList<qsizetype>{};
    QTest::newRow("clamped at the end") << qsizetype(7) << qsizetype(50) << QList<qsizetype>{1, 2};
    QTest::newRow("clamped at the start") << qsizetype(-4) << qsizetype(6) << QList<qsizetype>{2};
    QTest::newRow("past the end") << qsizetype(12) << qsizetype(3) << QList<qsizetype>{};
}

// The views follow the pieces, never more text than asked, and add up to text().
void TestPieceTree::for_each_piece_streams_the_range() {
    QFETCH(qsizetype, offset);
    QFETCH(qsizetype, length);
    QFETCH(QList<qsizetype>, views);
    const QStringList chunks{u"ab\n"_s, u"cd"_s, u"\nef"_s, astral};
    const QString whole = chunks.join(QString());
    PieceTree tree;
    fill(tree, chunks);

    QString streamed;
    QList<qsizetype> sizes;
    tree.for_each_piece(offset, length, [&](QStringView view) {
        streamed += view;
        sizes.append(view.size());
        return true;
    });
    const auto [from, count] = clamped(whole.size(), offset, length);
    QCOMPARE(streamed, whole.mid(from, count));
    QCOMPARE(tree.text(offset, length), streamed);
    QCOMPARE(sizes, views);
}

void TestPieceTree::for_each_piece_stops_when_told() {
    PieceTree tree;
    fill(tree, {u"ab"_s, u"cd"_s, u"ef"_s});
    QStringList seen;
    tree.for_each_piece(1, 5, [&](QStringView view) {
        seen.append(view.toString());
        return seen.size() < 2;
    });
    QCOMPARE(seen, (QStringList{u"b"_s, u"cd"_s}));
}

void TestPieceTree::cut_and_paste_data() {
    QTest::addColumn<qsizetype>("offset");
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<qsizetype>("paste_at");

    // Over the pieces "ab\n" "cd" "\nef" "😀", the last typed.
    QTest::newRow("back where it was") << qsizetype(1) << qsizetype(5) << qsizetype(1);
    QTest::newRow("everything, back") << qsizetype(0) << qsizetype(10) << qsizetype(0);
    QTest::newRow("a piece to the start") << qsizetype(3) << qsizetype(2) << qsizetype(0);
    QTest::newRow("lines to the end") << qsizetype(0) << qsizetype(6) << qsizetype(4);
    QTest::newRow("into another piece") << qsizetype(8) << qsizetype(2) << qsizetype(1);
    QTest::newRow("a surrogate half moved") << qsizetype(9) << qsizetype(1) << qsizetype(0);
    QTest::newRow("nothing") << qsizetype(4) << qsizetype(0) << qsizetype(2);
    QTest::newRow("clamped") << qsizetype(7) << qsizetype(40) << qsizetype(99);
}

void TestPieceTree::cut_and_paste() {
    QFETCH(qsizetype, offset);
    QFETCH(qsizetype, length);
    QFETCH(qsizetype, paste_at);
    PieceTree tree;
    fill(tree, {u"ab\n"_s, u"cd"_s, u"\nef"_s});
    tree.insert(tree.length(), QStringView(astral));
    QString expected = tree.text();
    const auto [from, count] = clamped(expected.size(), offset, length);
    const QString moved = expected.mid(from, count);
    expected.remove(from, count);

    PieceTree::Run run = tree.cut(offset, length);
    QCOMPARE(run.length(), count);
    QCOMPARE(run.empty(), count == 0);
    check_against(tree, expected);
    if (QTest::currentTestFailed())
        return;

    tree.paste(paste_at, std::move(run));
    expected.insert(std::clamp<qsizetype>(paste_at, 0, expected.size()), moved);
    QVERIFY(run.empty());
    check_against(tree, expected);
}

void TestPieceTree::run_outlives_its_tree() {
    PieceTree::Run run;
    {
        PieceTree tree;
        fill(tree, {u"one\ntwo"_s});
        tree.insert(4, QStringView(u"typed\n"));
        PieceTree::Run taken = tree.cut(2, 7);
        QCOMPARE(tree.text(), u"on\ntwo"_s);
        run = std::move(taken);
        QVERIFY(taken.empty());
    }
    PieceTree other;
    other.insert(0, QStringView(u"[]"));
    other.paste(1, std::move(run));
    check_against(other, u"[e\ntyped]"_s);
}

void TestPieceTree::buffers_live_while_pieces_refer_to_them() {
    std::weak_ptr<const TextBuffer> watched;
    PieceTree tree;
    {
        auto buffer = buffer_of(u"opened\ntext"_s);
        watched = buffer;
        tree.insert(0, std::move(buffer));
    }
    tree.insert(3, QStringView(u"typed"));
    PieceTree::Run run = tree.cut(0, 8);
    QVERIFY(!watched.expired());
    tree.remove(0, tree.length());
    // Only the run refers to the buffer now.
    QVERIFY(!watched.expired());
    QCOMPARE(tree.length(), 0);
    run = PieceTree::Run();
    QVERIFY(watched.expired());
}

void TestPieceTree::five_million_unit_line() {
    const qsizetype size = 5'000'000;
    QString line(size, u'x');
    line[0] = u'<';
    line[size - 1] = u'>';
    PieceTree tree;
    tree.insert(0, buffer_of(line));
    QCOMPARE(tree.line_count(), 1);
    QCOMPARE(tree.line_length(0), size);

    tree.insert(size / 2, QStringView(u"mid"));
    QVERIFY2(tree.piece_count() <= a_few_pieces, qPrintable(QString::number(tree.piece_count())));
    QCOMPARE(tree.length(), size + 3);
    QCOMPARE(tree.line_length(0), size + 3);
    QCOMPARE(tree.at(size / 2), u'm');
    QCOMPARE(tree.at(size + 2), u'>');
    QCOMPARE(tree.text(size / 2 - 1, 5), u"xmidx"_s);
    QCOMPARE(tree.position_of(4'000'000), (TextPosition{0, 4'000'000}));
    QCOMPARE(tree.offset_of({0, 4'000'000}), 4'000'000);

    tree.insert(size / 2 + 1, QStringView(u"\n"));
    QCOMPARE(tree.line_count(), 2);
    QCOMPARE(tree.line_length(0), size / 2 + 1);
    QCOMPARE(tree.line_start(1), size / 2 + 2);
    QCOMPARE(tree.line_length(1), size - size / 2 + 2);
    QCOMPARE(tree.position_of(tree.length()), (TextPosition{1, size - size / 2 + 2}));

    tree.remove(size / 2, 4);
    QCOMPARE(tree.text(), line);
    QVERIFY2(tree.piece_count() <= a_few_pieces, qPrintable(QString::number(tree.piece_count())));
}

void TestPieceTree::million_lines() {
    // Line i holds i % 7 letters, so no two neighbouring lines have the same start gap.
    const qsizetype lines = 1'000'000;
    QString reference;
    for (qsizetype i = 0; i < lines; ++i) {
        reference += QStringView(u"abcdefg").first(i % 7);
        reference += u'\n';
    }
    PieceTree tree;
    tree.insert(0, buffer_of(reference));
    QCOMPARE(tree.line_count(), lines + 1);
    QCOMPARE(tree.line_length(lines), 0);

    // Split the buffer in the middle of a line, then take out a hundred lines before it.
    const qsizetype middle = tree.line_start(500'000) + 2;
    tree.insert(middle, QStringView(u"X\nY"));
    reference.insert(middle, u"X\nY"_s);
    const qsizetype from = tree.line_start(100'001) + 1;
    const qsizetype to = tree.line_start(100'101) + 1;
    tree.remove(from, to - from);
    reference.remove(from, to - from);
    QVERIFY2(tree.piece_count() <= a_few_pieces, qPrintable(QString::number(tree.piece_count())));

    const QList<qsizetype> starts = line_starts_of(reference);
    QCOMPARE(tree.line_count(), starts.size());
    QCOMPARE(tree.line_count(), lines + 1 - 100 + 1);
    QCOMPARE(tree.length(), reference.size());
    QList<qsizetype> probes{0, 99'999, 100'000, 100'001, 499'899, 499'900, 499'901};
    for (qsizetype line = 7; line < starts.size(); line += 9973)
        probes.append(line);
    probes.append(starts.size() - 1);
    for (const qsizetype line : probes) {
        const qsizetype end = line + 1 < starts.size() ? starts[line + 1] - 1 : reference.size();
        QCOMPARE(tree.line_start(line), starts[line]);
        QCOMPARE(tree.line_length(line), end - starts[line]);
        QCOMPARE(tree.text(starts[line], end - starts[line]),
                 reference.mid(starts[line], end - starts[line]));
        const TextPosition position{line, (end - starts[line]) / 2};
        QCOMPARE(tree.position_of(starts[line] + position.column), position);
        QCOMPARE(tree.offset_of(position), starts[line] + position.column);
    }
}

// Many pieces, so the tree is deep and rebalanced often; every so often each reading is
// checked against the string.
void TestPieceTree::random_edits_match_a_string() {
    QRandomGenerator random(20240517);
    const QStringList alphabet{u"a"_s, u"\n"_s, astral, u"\u2028"_s, u"\r\n"_s, u"xyz"_s};
    PieceTree tree;
    QString reference;
    for (int step = 1; step <= 3000; ++step) {
        const qsizetype size = reference.size();
        const qsizetype offset = random.bounded(size + 1);
        const qsizetype length = random.bounded(std::min<qsizetype>(size - offset, 12) + 1);
        QString text;
        for (int n = random.bounded(1, 5); n > 0; --n)
            text += alphabet[random.bounded(qsizetype(alphabet.size()))];
        switch (random.bounded(6)) {
        case 0:
        case 1:
            tree.insert(offset, QStringView(text));
            reference.insert(offset, text);
            break;
        case 5: {
            // A copy of a stretch put back elsewhere, as a paste of our own data does.
            const PieceTree::Snapshot copy = tree.snapshot(offset, length);
            const qsizetype to = random.bounded(size + 1);
            const QString copied = reference.mid(offset, length);
            QCOMPARE(copy.text(), copied);
            tree.insert(to, copy);
            reference.insert(to, copied);
            break;
        }
        case 2:
            tree.insert(offset, buffer_of(text));
            reference.insert(offset, text);
            break;
        case 3:
            tree.remove(offset, length);
            reference.remove(offset, length);
            break;
        default: {
            PieceTree::Run run = tree.cut(offset, length);
            const QString moved = reference.mid(offset, length);
            reference.remove(offset, length);
            const qsizetype to = random.bounded(reference.size() + 1);
            tree.paste(to, std::move(run));
            reference.insert(to, moved);
        }
        }
        if (step % 250 == 0) {
            check_against(tree, reference);
            if (QTest::currentTestFailed())
                return;
        }
    }
    QVERIFY(tree.piece_count() > 100);
}

// The longest line comes from the buffer's block maxima; enough lines here for blocks
// of blocks, and edits that split pieces inside blocks, remove the longest line and
// join lines.
void TestPieceTree::longest_line_of_many_lines() {
    QRandomGenerator random(20261215);
    const qsizetype lines = 200'000;
    // Short lines, and forty long ones of distinct lengths here and there: each longest
    // line is found in one place only (a block, a block of blocks, or a piece's end).
    std::vector<qsizetype> lengths;
    for (qsizetype i = 0; i < lines; ++i)
        lengths.push_back(random.bounded(0, 20));
    for (qsizetype k = 0; k < 40; ++k)
        lengths[random.bounded(lines)] = 100 + k;
    QString reference;
    for (qsizetype i = 0; i < lines; ++i) {
        reference += QString(lengths[i], QChar(char16_t(u'a' + i % 26)));
        reference += u'\n';
    }
    PieceTree tree;
    tree.insert(0, buffer_of(reference));
    const auto longest_of = [](const QString& text) {
        qsizetype longest = 0;
        qsizetype run = 0;
        for (const QChar c : text) {
            run = c == u'\n' ? 0 : run + 1;
            longest = std::max(longest, run);
        }
        return longest;
    };
    const auto line_at = [](const QString& text, qsizetype offset) {
        const qsizetype start = text.lastIndexOf(u'\n', offset - 1) + 1;
        const qsizetype end = text.indexOf(u'\n', offset);
        return std::pair{start, (end < 0 ? text.size() : end) - start};
    };
    QCOMPARE(tree.longest_line(), longest_of(reference));
    for (int step = 0; step < 120; ++step) {
        const qsizetype size = reference.size();
        const qsizetype offset = random.bounded(size + 1);
        switch (step % 4) {
        case 0: { // the longest line goes, with its break
            qsizetype longest = longest_of(reference);
            qsizetype at = 0;
            for (qsizetype start = 0;; start = reference.indexOf(u'\n', start) + 1) {
                if (line_at(reference, start).second == longest) {
                    at = start;
                    break;
                }
            }
            tree.remove(at, longest + 1);
            reference.remove(at, longest + 1);
            break;
        }
        case 1: { // a long stretch of lines
            const qsizetype length = random.bounded(std::min<qsizetype>(size - offset, 50'000) + 1);
            tree.remove(offset, length);
            reference.remove(offset, length);
            break;
        }
        case 2: { // a line break typed or a line made long
            const QString text = random.bounded(2) ? u"\n"_s : QString(random.bounded(1, 90), u'z');
            tree.insert(offset, QStringView(text));
            reference.insert(offset, text);
            break;
        }
        default: { // lines moved
            const qsizetype length = random.bounded(std::min<qsizetype>(size - offset, 5'000) + 1);
            PieceTree::Run run = tree.cut(offset, length);
            const QString moved = reference.mid(offset, length);
            reference.remove(offset, length);
            const qsizetype to = random.bounded(reference.size() + 1);
            tree.paste(to, std::move(run));
            reference.insert(to, moved);
        }
        }
        QCOMPARE(tree.longest_line(), longest_of(reference));
    }
    QCOMPARE(tree.text(), reference);
}

void TestPieceTree::snapshot_keeps_the_text_it_was_taken_with() {
    PieceTree tree;
    fill(tree, {u"opened "_s, u"text "_s + astral + u"\n"_s, u"more"_s});
    tree.insert(3, QStringView(u"[typed]"));
    const QString before = tree.text();
    const PieceTree::Snapshot whole = tree.snapshot(0, tree.length());
    const PieceTree::Snapshot middle = tree.snapshot(2, 14); // across four pieces
    const PieceTree::Snapshot clamped = tree.snapshot(tree.length() - 2, 100);
    QCOMPARE(whole.length(), before.size());
    QCOMPARE(middle.piece_count(), 4);
    QCOMPARE(clamped.text(), before.right(2));
    QVERIFY(tree.snapshot(tree.length(), 5).empty());
    // Typing goes on in the typing buffer the snapshot shares; edits cut its pieces.
    tree.insert(10, QStringView(u"more typing"));
    tree.remove(0, 5);
    tree.insert(tree.length(), QStringView(u"!"));
    QCOMPARE(whole.text(), before);
    QCOMPARE(middle.text(), before.mid(2, 14));
    // Put back into the tree it came from, and into another.
    const QString now = tree.text();
    tree.insert(4, middle);
    check_against(tree, now.left(4) + before.mid(2, 14) + now.mid(4));
    PieceTree other;
    other.insert(0, whole);
    other.insert(0, whole);
    check_against(other, before + before);
}

void TestPieceTree::large_insertions_leave_the_typing_buffer() {
    // A paste of another program's text goes into a buffer of its own, freed with the last
    // piece that uses it; the typing buffer keeps only small insertions, and starts again
    // from empty once nothing refers to it, so a long session does not grow it for ever.
    const QString pasted(PieceTree::own_buffer_length, u'p');
    PieceTree tree;
    tree.insert(0, QStringView(u"typed "));
    tree.insert(6, QStringView(pasted));
    QCOMPARE(tree.typing_buffer_length(), 6);
    tree.insert(tree.length(), QStringView(u"\nend"));
    QCOMPARE(tree.typing_buffer_length(), 10);
    check_against(tree, u"typed "_s + pasted + u"\nend"_s);

    PieceTree::Run run = tree.cut(0, 3); // the history would hold this
    tree.remove(0, tree.length());
    tree.insert(0, QStringView(u"x"));
    QCOMPARE(tree.typing_buffer_length(), 11); // still referred to by the run
    tree.remove(0, tree.length());
    run = PieceTree::Run();
    tree.insert(0, QStringView(u"after"));
    QCOMPARE(tree.typing_buffer_length(), 5);
    check_against(tree, u"after"_s);
}

QTEST_APPLESS_MAIN(TestPieceTree)
#include "tst_piece_tree.moc"
