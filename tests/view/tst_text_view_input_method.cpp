// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The text view as an input method sees it: the answers it gives (where the caret is, for
// the candidate window; the text around it), commits that replace text, and the pre-edit,
// which is drawn but never becomes text.

#include "text_buffer.h"
#include "text_view.h"
#include "text_view_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QInputMethodEvent>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextCharFormat>
#include <QTimer>
#include <memory>

using namespace Qt::StringLiterals;
using quorlin::TextBuffer;
using quorlin::TextView;

namespace {

// A pre-edit as IBus sends it: underlined, with the input method's cursor at its end.
QInputMethodEvent preedit_event(const QString& text) {
    QTextCharFormat underline;
    underline.setFontUnderline(true);
    return QInputMethodEvent(text, {{QInputMethodEvent::TextFormat, 0, int(text.size()), underline},
                                    {QInputMethodEvent::Cursor, int(text.size()), 1, QVariant()}});
}

} // namespace

class TestTextViewInputMethod : public TextViewFixture {
    Q_OBJECT

private slots:
    void answers_about_the_caret_data();
    void answers_about_the_caret();
    void cursor_rectangle_follows_the_caret_and_the_pre_edit();
    void surrounding_text_of_a_huge_line_is_a_window();
    void reconversion_selects_in_the_window_the_queries_showed();
    void commits_data();
    void commits();
    void pre_edit_is_drawn_but_never_text();
    void reading_stays_until_the_input_method_answers_data();
    void reading_stays_until_the_input_method_answers();
    void cancelled_reading_is_not_taken_back();

private:
    QVariant query(Qt::InputMethodQuery what) const { return view_->inputMethodQuery(what); }
    void send(QInputMethodEvent&& event) { QCoreApplication::sendEvent(view_.get(), &event); }
};

void TestTextViewInputMethod::answers_about_the_caret_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("anchor");
    QTest::addColumn<qsizetype>("caret");
    QTest::addColumn<QString>("surrounding"); // the caret's line
    QTest::addColumn<int>("cursor");          // positions within `surrounding`
    QTest::addColumn<int>("anchor_position");
    QTest::addColumn<QString>("selection");

    QTest::newRow("caret in the second line")
        << u"一行目\n日本語のテキスト\n三行目"_s << qsizetype(7) << qsizetype(7)
        << u"日本語のテキスト"_s << 3 << 3 << QString();
    QTest::newRow("selection in a line")
        << u"一行目\n日本語のテキスト\n三行目"_s << qsizetype(4) << qsizetype(7)
        << u"日本語のテキスト"_s << 3 << 0 << u"日本語"_s;
    // Only the caret's line is shown: the selection's part in it, the anchor at its edge.
    QTest::newRow("selection from the line before")
        << u"一行目\n日本語のテキスト"_s << qsizetype(1) << qsizetype(6) << u"日本語のテキスト"_s
        << 2 << 0 << u"日本"_s;
    QTest::newRow("empty document")
        << QString() << qsizetype(0) << qsizetype(0) << QString() << 0 << 0 << QString();
}

void TestTextViewInputMethod::answers_about_the_caret() {
    QFETCH(QString, text);
    QFETCH(qsizetype, anchor);
    QFETCH(qsizetype, caret);
    QFETCH(QString, surrounding);
    QFETCH(int, cursor);
    QFETCH(int, anchor_position);
    QFETCH(QString, selection);
    view_->replace_text(buffer_of(text));
    view_->select(anchor, caret);
    QCOMPARE(query(Qt::ImEnabled).toBool(), true);
    QVERIFY(query(Qt::ImHints).toInt() & Qt::ImhMultiLine);
    QCOMPARE(query(Qt::ImFont).value<QFont>(), view_->font());
    QCOMPARE(query(Qt::ImSurroundingText).toString(), surrounding);
    QCOMPARE(query(Qt::ImCursorPosition).toInt(), cursor);
    QCOMPARE(query(Qt::ImAnchorPosition).toInt(), anchor_position);
    QCOMPARE(query(Qt::ImCurrentSelection).toString(), selection);
    QCOMPARE(query(Qt::ImTextBeforeCursor).toString() + query(Qt::ImTextAfterCursor).toString(),
             surrounding);
}

void TestTextViewInputMethod::cursor_rectangle_follows_the_caret_and_the_pre_edit() {
    QString text;
    for (int line = 0; line < 200; ++line)
        text += u"行%1 日本語のテキスト\n"_s.arg(line);
    view_->replace_text(buffer_of(text));
    const QPoint viewport_offset = view_->viewport()->geometry().topLeft();
    const auto rect_at = [&](qsizetype offset) {
        view_->set_caret(offset);
        return query(Qt::ImCursorRectangle).toRectF().toRect();
    };
    const QRect first = rect_at(0);
    // In the view's own coordinates: where the caret is drawn in the viewport, moved by
    // the viewport's place in the view.
    QCOMPARE(first, view_->caret_rect().translated(viewport_offset));
    QCOMPARE(first.height(), view_->line_height());
    QVERIFY(view_->rect().contains(first));
    // Ten lines down: ten line heights lower, same column.
    const QRect tenth = rect_at(view_->model().text().line_start(10));
    QCOMPARE(tenth.x(), first.x());
    QCOMPARE(tenth.y() - first.y(), 10 * view_->line_height());
    QCOMPARE(tenth, view_->caret_rect().translated(viewport_offset));
    // Far down: the view scrolls, and the rectangle is on screen, not where the line would
    // be unscrolled.
    const QRect far = rect_at(view_->model().text().line_start(150));
    QVERIFY(view_->verticalScrollBar()->value() > 0);
    QVERIFY2(view_->rect().contains(far), qPrintable(u"%1,%2"_s.arg(far.x()).arg(far.y())));
    // While a reading is composed, the candidate window goes under the pre-edit's cursor.
    const int before = far.x();
    send(preedit_event(u"にほんご"_s));
    const QRect composing = query(Qt::ImCursorRectangle).toRectF().toRect();
    QCOMPARE(composing.y(), far.y());
    QVERIFY(composing.x() > before + 3 * QFontMetrics(view_->font()).horizontalAdvance(u'x'));
}

void TestTextViewInputMethod::surrounding_text_of_a_huge_line_is_a_window() {
    QString line(5 * 1000 * 1000, u'a');
    line[2500000] = u'X';
    view_->replace_text(buffer_of(line));
    view_->set_caret(2500000);
    const QString surrounding = query(Qt::ImSurroundingText).toString();
    QVERIFY(surrounding.size() <= 2048);
    QVERIFY(surrounding.size() > 0);
    const int cursor = query(Qt::ImCursorPosition).toInt();
    QCOMPARE(surrounding.at(cursor), u'X');
    QCOMPARE(query(Qt::ImAbsolutePosition).toLongLong(), 2500000);
}

void TestTextViewInputMethod::reconversion_selects_in_the_window_the_queries_showed() {
    // A Japanese line of 2,000 characters, the caret at column 1,500: an input method
    // reconverting a word selects it with positions in the text it was shown, which
    // starts well after the line's start.
    QString line;
    while (line.size() < 2000)
        line += u"日本語のテキストと"_s;
    line.truncate(2000);
    view_->replace_text(buffer_of(line + u"\nnext"_s));
    view_->set_caret(1500);
    const QString surrounding = query(Qt::ImSurroundingText).toString();
    const int cursor = query(Qt::ImCursorPosition).toInt();
    QVERIFY(surrounding.size() < line.size());
    const int word = cursor - 6;
    QInputMethodEvent event(QString(), {{QInputMethodEvent::Selection, word, 3, QVariant()}});
    send(std::move(event));
    QCOMPARE(view_->selected_text(), surrounding.mid(word, 3));
    QCOMPARE(view_->selection_start(), qsizetype(1500 - 6));
    QCOMPARE(view_->caret(), qsizetype(1500 - 3));
    // The conversion then replaces exactly that word.
    QInputMethodEvent conversion;
    conversion.setCommitString(u"変換"_s);
    send(std::move(conversion));
    QCOMPARE(view_->plain_text(), line.left(1494) + u"変換"_s + line.mid(1497) + u"\nnext"_s);
}

void TestTextViewInputMethod::commits_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("anchor");
    QTest::addColumn<qsizetype>("caret");
    QTest::addColumn<QString>("commit");
    QTest::addColumn<int>("replacement_start");
    QTest::addColumn<int>("replacement_length");
    QTest::addColumn<QString>("after");
    QTest::addColumn<qsizetype>("caret_after");

    QTest::newRow("at the caret") << u"ab"_s << qsizetype(1) << qsizetype(1) << u"日本"_s << 0 << 0
                                  << u"a日本b"_s << qsizetype(3);
    QTest::newRow("over a selection") << u"abcd"_s << qsizetype(1) << qsizetype(3) << u"語"_s << 0
                                      << 0 << u"a語d"_s << qsizetype(2);
    // A reconversion: the input method replaces the two characters before the caret.
    QTest::newRow("replacing before the caret")
        << u"にほんご"_s << qsizetype(4) << qsizetype(4) << u"日本語"_s << -4 << 4 << u"日本語"_s
        << qsizetype(3);
    QTest::newRow("replacing after the caret") << u"abcdef"_s << qsizetype(2) << qsizetype(2)
                                               << u"X"_s << 1 << 2 << u"abcXf"_s << qsizetype(4);
    // Qt's text widgets take the selection out first, then count the range from the caret.
    QTest::newRow("replacement counted once the selection is gone")
        << u"abcdef"_s << qsizetype(1) << qsizetype(3) << u"X"_s << -1 << 1 << u"Xdef"_s
        << qsizetype(1);
    QTest::newRow("replacement after a backward selection")
        << u"abcdef"_s << qsizetype(4) << qsizetype(2) << u"X"_s << 1 << 1 << u"abeX"_s
        << qsizetype(4);
    // Dictation tools and some input methods commit CR LF: it is stored as the file will
    // read it back.
    QTest::newRow("CR LF and CR committed as line feeds")
        << u"ab"_s << qsizetype(1) << qsizetype(1) << u"x\r\ny\rz"_s << 0 << 0 << u"ax\ny\nzb"_s
        << qsizetype(6);
    QTest::newRow("replacement past the end is clipped")
        << u"abc"_s << qsizetype(3) << qsizetype(3) << u"Z"_s << -1 << 10 << u"abZ"_s
        << qsizetype(3);
}

void TestTextViewInputMethod::commits() {
    QFETCH(QString, text);
    QFETCH(qsizetype, anchor);
    QFETCH(qsizetype, caret);
    QFETCH(QString, commit);
    QFETCH(int, replacement_start);
    QFETCH(int, replacement_length);
    QFETCH(QString, after);
    QFETCH(qsizetype, caret_after);
    view_->replace_text(buffer_of(text));
    view_->select(anchor, caret);
    view_->end_step();
    const qsizetype steps = view_->model().undo_count();
    QInputMethodEvent event;
    event.setCommitString(commit, replacement_start, replacement_length);
    send(std::move(event));
    QCOMPARE(view_->plain_text(), after);
    QCOMPARE(view_->caret(), caret_after);
    QVERIFY(!view_->has_selection());
    // One step, undone whole.
    QCOMPARE(view_->model().undo_count(), steps + 1);
    view_->undo();
    QCOMPARE(view_->plain_text(), text);
}

void TestTextViewInputMethod::pre_edit_is_drawn_but_never_text() {
    view_->replace_text(buffer_of(u"前後"_s));
    view_->set_caret(1);
    view_->end_step();
    const qsizetype steps = view_->model().undo_count();
    QSignalSpy changes(view_.get(), &TextView::text_changed);
    const QImage plain = view_->viewport()->grab().toImage();

    send(preedit_event(u"にほんご"_s));
    QCOMPARE(view_->preedit_text(), u"にほんご"_s);
    QCOMPARE(view_->plain_text(), u"前後"_s);
    QCOMPARE(view_->caret(), 1);
    // Drawn: the screen differs, and the text after the caret moved right by the
    // pre-edit's width.
    QVERIFY(view_->viewport()->grab().toImage() != plain);
    const int after_x = view_->character_rect(1).x();
    send(preedit_event(u"にほんごの"_s));
    QVERIFY(view_->character_rect(1).x() > after_x);

    // Cancelled: nothing left, on screen or in the text.
    send(QInputMethodEvent());
    QCOMPARE(view_->preedit_text(), QString());
    QCOMPARE(view_->viewport()->grab().toImage(), plain);
    QCOMPARE(view_->plain_text(), u"前後"_s);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(view_->model().undo_count(), steps);
}

// A reading is composed in the first line, then something asks the input method to finish
// it. The offscreen platform has no input method, so no answer comes at once: as with an
// input method that answers over its bus (or does not answer), the reading stays where it
// was composed until the answers of the row come, one event each ("" an empty update,
// anything else a commit).
void TestTextViewInputMethod::reading_stays_until_the_input_method_answers_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("before_answer"); // the text while the reading waits
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("selected"); // what the action selected stays selected

    const QString text = u"前後\nabc"_s;
    QTest::newRow("click in the next line")
        << u"click"_s << QStringList{u"にほんご"_s} << text << u"前にほんご後\nabc"_s << QString();
    // IBus with Mozc, asked to reset: the reading goes from the screen, then comes as a
    // commit.
    QTest::newRow("click, emptied before the commit")
        << u"click"_s << QStringList{QString(), u"にほんご"_s} << text << u"前にほんご後\nabc"_s
        << QString();
    // IBus with Mozc after Qt's plugin committed the reading itself: the engine commits it
    // again.
    QTest::newRow("click, the commit repeated")
        << u"click"_s << QStringList{u"にほんご"_s, QString(), u"にほんご"_s} << text
        << u"前にほんご後\nabc"_s << QString();
    QTest::newRow("double-click selecting a word") << u"double-click"_s << QStringList{u"日本語"_s}
                                                   << text << u"前日本語後\nabc"_s << u"abc"_s;
    QTest::newRow("context menu") << u"menu"_s << QStringList{u"にほんご"_s} << text
                                  << u"前にほんご後\nabc"_s << QString();
    // What comes at the caret after the request goes after the reading, composed first.
    QTest::newRow("paste") << u"paste"_s << QStringList{u"にほんご"_s} << u"前XY後\nabc"_s
                           << u"前にほんごXY後\nabc"_s << QString();
    QTest::newRow("a key typed") << u"type"_s << QStringList{u"にほんご"_s} << u"前x後\nabc"_s
                                 << u"前にほんごx後\nabc"_s << QString();
    QTest::newRow("Delete over a selection") << u"delete selection"_s << QStringList{u"にほんご"_s}
                                             << u"前後\n"_s << u"前にほんご後\n"_s << QString();
}

void TestTextViewInputMethod::reading_stays_until_the_input_method_answers() {
    QFETCH(QString, action);
    QFETCH(QStringList, answers);
    QFETCH(QString, before_answer);
    QFETCH(QString, after);
    QFETCH(QString, selected);
    view_->replace_text(buffer_of(u"前後\nabc"_s));
    view_->set_caret(1);
    send(preedit_event(u"にほんご"_s));
    QWidget* viewport = view_->viewport();
    const QRect second_line_end = view_->character_rect(6);
    if (action == u"click") {
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, second_line_end.center());
    } else if (action == u"double-click") {
        const QPoint word = view_->character_rect(4).center();
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, word);
        QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, word);
    } else if (action == u"menu") {
        // The menu opens (and waits) in an event loop of its own: closed from there.
        QTimer closer;
        connect(&closer, &QTimer::timeout, &closer, [] {
            if (QWidget* menu = QApplication::activePopupWidget())
                menu->close();
        });
        closer.start(10);
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                view_->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(view_.get(), &event);
    } else if (action == u"paste") {
        QGuiApplication::clipboard()->setText(u"XY"_s);
        view_->paste();
    } else if (action == u"type") {
        QTest::keyClick(view_.get(), Qt::Key_X);
    } else if (action == u"delete selection") {
        view_->select(3, 6);
        QTest::keyClick(view_.get(), Qt::Key_Delete);
    }
    // Nothing has answered: the reading is still shown, not text, where it was composed.
    QCOMPARE(view_->preedit_text(), u"にほんご"_s);
    QCOMPARE(view_->plain_text(), before_answer);
    QCOMPARE(view_->selected_text(), selected);
    const qsizetype caret = view_->caret();
    const qsizetype caret_moved = caret > 1 ? caret + after.size() - before_answer.size() : caret;
    for (const QString& answer : answers) {
        QInputMethodEvent event;
        event.setCommitString(answer);
        send(std::move(event));
    }
    QCOMPARE(view_->preedit_text(), QString());
    QCOMPARE(view_->plain_text(), after);
    QCOMPARE(view_->selected_text(), selected);
    // The caret stays where the user put it; where it was at the reading, it follows the
    // commit.
    QCOMPARE(view_->caret(), caret == 1 ? 1 + answers.last().size() : caret_moved);
    // The commit was one step, undone alone.
    view_->undo();
    QCOMPARE(view_->plain_text(), before_answer);
    view_->redo();
    // The next reading is composed and committed at the caret.
    view_->set_caret(0);
    send(preedit_event(u"にほんご"_s));
    QInputMethodEvent again;
    again.setCommitString(u"にほんご"_s);
    send(std::move(again));
    QCOMPARE(view_->plain_text(), u"にほんご"_s + after);
}

void TestTextViewInputMethod::cancelled_reading_is_not_taken_back() {
    // Ctrl+Z while composing: the reading goes. IBus with Mozc answers the reset with a
    // commit of it, fcitx5's plugin commits it itself: it never becomes text.
    view_->replace_text(buffer_of(u"前後"_s));
    view_->set_caret(1);
    view_->end_step();
    send(preedit_event(u"にほんご"_s));
    // The reading goes, and the step before it (the text put in) is undone.
    view_->undo();
    QCOMPARE(view_->preedit_text(), QString());
    QCOMPARE(view_->plain_text(), QString());
    QInputMethodEvent empty;
    send(std::move(empty));
    QInputMethodEvent commit;
    commit.setCommitString(u"にほんご"_s);
    send(std::move(commit));
    QCOMPARE(view_->plain_text(), QString());
    // Typed again, it is text.
    send(preedit_event(u"にほんご"_s));
    QInputMethodEvent typed;
    typed.setCommitString(u"にほんご"_s);
    send(std::move(typed));
    QCOMPARE(view_->plain_text(), u"にほんご"_s);
}

QTEST_MAIN(TestTextViewInputMethod)
#include "tst_text_view_input_method.moc"
