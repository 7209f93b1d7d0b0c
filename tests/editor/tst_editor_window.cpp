// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The editor window as built: title, size, menu bar, version strip, text area, layout
// and the Ctrl+Z / Ctrl+Y bindings.

#include "scripted_dialogs.h"
#include "text_view.h"
#include "textarea.h"

#include <QAction>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

using quorlin::Textarea;

class TestEditorWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void window_title_and_size();
    void menu_bar_holds_exactly_the_four_commands();
    void version_strip_is_centred_across_the_bottom();
    void text_area_settings();
    void font_falls_back_to_japanese_monospace();
    void extra_space_goes_to_the_text_area();
    void long_lines_do_not_wrap();
    void history_keys_take_exactly_one_step_data();
    void history_keys_take_exactly_one_step();
    void history_keys_on_empty_history_do_nothing();

private:
    QPointer<QMainWindow> root_;
    Textarea* editor_ = nullptr;
    std::shared_ptr<DialogScript> script_;
};

void TestEditorWindow::init() {
    script_ = std::make_shared<DialogScript>();
    root_ = new QMainWindow;
    editor_ = new Textarea(root_, std::make_unique<ScriptedDialogs>(script_));
    root_->show();
    QVERIFY(QTest::qWaitForWindowExposed(root_));
}

void TestEditorWindow::cleanup() {
    delete root_;
    QCOMPARE(script_->questions_asked, 0);
}

void TestEditorWindow::window_title_and_size() {
    QCOMPARE(root_->windowTitle(), QStringLiteral("Quorlin"));
    QCOMPARE(root_->size(), QSize(1280, 720));
    QVERIFY(editor_->is_saved());
    QVERIFY(!editor_->file_path().has_value());
    QVERIFY(editor_->text()->model().length() == 0);
    // The controller is no widget that could paint over the window.
    QVERIFY(!editor_->isWidgetType());
    QCOMPARE(editor_->parent(), root_.data());
}

void TestEditorWindow::menu_bar_holds_exactly_the_four_commands() {
    // In the window itself, also where the desktop offers a global menu bar.
    QVERIFY(!root_->menuBar()->isNativeMenuBar());
    const QList<QAction*> actions = root_->menuBar()->actions();
    QStringList labels;
    for (QAction* action : actions) {
        labels << action->text();
        QVERIFY(!action->menu());
        QVERIFY(action->shortcut().isEmpty());
        QVERIFY(!action->text().contains(u'&'));
    }
    QCOMPARE(labels, (QStringList{QStringLiteral("新規作成"), QStringLiteral("開く"),
                                  QStringLiteral("保存"), QStringLiteral("名前を付けて保存")}));
}

void TestEditorWindow::version_strip_is_centred_across_the_bottom() {
    auto* version = root_->findChild<QLabel*>(QStringLiteral("version"));
    QVERIFY(version);
    QCOMPARE(version->text(), QStringLiteral("Ver 1.0.1"));
    QCOMPARE(version->alignment(), Qt::AlignCenter);
    auto* strip = root_->findChild<QWidget*>(QStringLiteral("version_frame"));
    QVERIFY(strip);
    const QWidget* central = root_->centralWidget();
    QCOMPARE(strip->width(), central->width());
    QCOMPARE(strip->geometry().bottom(), central->rect().bottom());
    // The label spans the strip, so centred text sits in the window's middle.
    QCOMPARE(version->mapTo(root_, version->rect().center()).x(), root_->rect().center().x());
}

void TestEditorWindow::text_area_settings() {
    quorlin::TextView* text = editor_->text();
    // Both scroll bars show even with nothing to scroll, and they are the text area's own,
    // which it keeps linked to its view.
    QVERIFY(editor_->scrollx()->isVisible());
    QVERIFY(editor_->scrolly()->isVisible());
    QCOMPARE(editor_->scrollx(), text->horizontalScrollBar());
    QCOMPARE(editor_->scrolly(), text->verticalScrollBar());
    // It takes typing (Japanese comes through the input method: tst_input_method).
    text->setFocus();
    QTest::keyClicks(text, QStringLiteral("abc def"));
    QCOMPARE(text->plain_text(), QStringLiteral("abc def"));
    // The font asked for first, at 14 points as drawn.
    QCOMPARE(text->font().families().value(0), QStringLiteral("MS ゴシック"));
    QCOMPARE(QFontInfo(text->font()).pointSize(), 14);
}

void TestEditorWindow::font_falls_back_to_japanese_monospace() {
    const QFontInfo resolved(editor_->text()->font());
    if (QFontDatabase::families().contains(QStringLiteral("MS ゴシック")))
        QSKIP("MS ゴシック is installed; there is no fallback to check");
    QVERIFY2(QFontDatabase::writingSystems(resolved.family()).contains(QFontDatabase::Japanese),
             qPrintable(resolved.family()));
    // Same advance for narrow and wide Latin letters: columns line up.
    const QFontMetrics metrics(editor_->text()->font());
    QCOMPARE(metrics.horizontalAdvance(u'i'), metrics.horizontalAdvance(u'W'));
    QVERIFY(metrics.inFontUcs4(U'あ'));
}

void TestEditorWindow::extra_space_goes_to_the_text_area() {
    quorlin::TextView* text = editor_->text();
    auto* strip = root_->findChild<QWidget*>(QStringLiteral("version_frame"));
    const QSize text_before = text->size();
    const int strip_height = strip->height();
    const int bar_thickness = editor_->scrolly()->width();
    const int bar_height = editor_->scrollx()->height();

    root_->resize(1600, 1000);
    QTRY_COMPARE(root_->size(), QSize(1600, 1000));
    QTRY_COMPARE(text->size(), text_before + QSize(320, 280));
    QCOMPARE(strip->height(), strip_height);
    QCOMPARE(strip->width(), root_->centralWidget()->width());
    QCOMPARE(strip->geometry().bottom(), root_->centralWidget()->rect().bottom());
    QCOMPARE(editor_->scrolly()->width(), bar_thickness);
    QCOMPARE(editor_->scrollx()->height(), bar_height);
}

void TestEditorWindow::long_lines_do_not_wrap() {
    quorlin::TextView* text = editor_->text();
    QTest::keyClicks(text, QString(600, u'x'));
    QCoreApplication::processEvents();
    QCOMPARE(text->model().text().line_count(), 1);
    // Drawn on one row: the last character beside the first, far to its right.
    const QRect first = text->character_rect(0);
    const QRect last = text->character_rect(599);
    QCOMPARE(last.y(), first.y());
    QVERIFY(last.x() > first.x() + 500);
    QScrollBar* bar = editor_->scrollx();
    QVERIFY(bar->maximum() > 0);
    // The bar follows the cursor to the line's end, and moving the bar moves the view.
    QCOMPARE(bar->value(), bar->maximum());
    bar->setValue(0);
    QCOMPARE(text->caret_rect().x() > text->viewport()->width(), true);
}

void TestEditorWindow::history_keys_take_exactly_one_step_data() {
    QTest::addColumn<bool>("focus_in_text");
    QTest::newRow("focus in the text area") << true;
    QTest::newRow("focus elsewhere") << false;
}

void TestEditorWindow::history_keys_take_exactly_one_step() {
    QFETCH(bool, focus_in_text);
    quorlin::TextView* text = editor_->text();
    QApplication::setActiveWindow(root_);
    QVERIFY(QTest::qWaitForWindowActive(root_));
    text->setFocus();
    // Three separate steps: typing at the end, then at the start, then at the end.
    QTest::keyClicks(text, QStringLiteral("abc"));
    QTest::keyClick(text, Qt::Key_Home);
    QTest::keyClicks(text, QStringLiteral("X"));
    QTest::keyClick(text, Qt::Key_End);
    QTest::keyClicks(text, QStringLiteral("Y"));
    QCOMPARE(text->plain_text(), QStringLiteral("XabcY"));
    QCOMPARE(text->model().undo_count(), 3);

    QWidget* target = text;
    if (!focus_in_text) {
        text->clearFocus();
        target = root_;
    }
    QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(text->plain_text(), QStringLiteral("Xabc"));
    QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(text->plain_text(), QStringLiteral("abc"));
    QTest::keyClick(target, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(text->plain_text(), QStringLiteral("Xabc"));
    QTest::keyClick(target, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(text->plain_text(), QStringLiteral("XabcY"));
    QTest::keyClick(target, Qt::Key_Y, Qt::ControlModifier); // nothing left to redo
    QCOMPARE(text->plain_text(), QStringLiteral("XabcY"));
    QCOMPARE(text->model().undo_count(), 3);
    QCOMPARE(root_->windowTitle(), QStringLiteral("Quorlin (未保存)"));
}

void TestEditorWindow::history_keys_on_empty_history_do_nothing() {
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    QApplication::setActiveWindow(root_);
    QVERIFY(QTest::qWaitForWindowActive(root_));
    for (QWidget* target : {static_cast<QWidget*>(editor_->text()), static_cast<QWidget*>(root_)}) {
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(target, Qt::Key_Y, Qt::ControlModifier);
    }
    QVERIFY(editor_->text()->model().length() == 0);
    QCOMPARE(root_->windowTitle(), QStringLiteral("Quorlin"));
    QVERIFY(editor_->is_saved());
}

QTEST_MAIN(TestEditorWindow)
#include "tst_editor_window.moc"
