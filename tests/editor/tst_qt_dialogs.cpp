// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The real dialogs as the user meets them: inspected while open, then answered.

#include "qt_dialogs.h"
#include "toolkit_translation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

using quorlin::Dialogs;
using quorlin::QtDialogs;

// Checks what the dialogs show and what each way of answering them returns. An ask call blocks
// until its dialog is answered, so a test first queues its inspection with when_modal and then
// makes the call; the inspection runs in the dialog's event loop, answers it, and the returned
// value is compared afterwards. The tests share one parent window and one QtDialogs, and expect
// the Japanese texts that initTestCase installs. Declaring both enums as metatypes lets them be
// columns of a test table.
Q_DECLARE_METATYPE(QMessageBox::StandardButton)
Q_DECLARE_METATYPE(Dialogs::Answer)

namespace {

// Runs `inspect` on the modal dialog once it is up. A failing check inside it returns
// before the dialog is answered: the dialog is then closed here, so that the failure is
// reported instead of the suite waiting on the open dialog.
void when_modal(std::function<void(QWidget*)> inspect) {
    // The timer fires only after when_modal has returned, once an event loop runs, so `inspect` is
    // captured by copy. Each call serves a single dialog.
    QTimer::singleShot(0, [inspect] {
        QTRY_VERIFY(QApplication::activeModalWidget());
        // A guarded pointer, because `inspect` may end the dialog and destroy the widget: it then
        // reads null and the closing below is skipped.
        const QPointer<QWidget> widget = QApplication::activeModalWidget();
        inspect(widget);
        if (widget && widget->isVisible()) {
            if (auto* dialog = qobject_cast<QDialog*>(widget))
                dialog->reject();
            else
                widget->close();
        }
    });
}

// The "All files" pattern of each platform: on Windows "*.*" matches every file, dot or
// not; elsewhere it would hide the files without one.
QString all_files_filter() {
#ifdef Q_OS_WIN
    return QStringLiteral("All files (*.*)");
#else
    return QStringLiteral("All files (*)");
#endif
}

} // namespace

// Qt Test runs the private slots as tests, except that initTestCase comes once before them all and
// a slot ending in _data fills the table for the test of that name.
class TestQtDialogs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void question_box_data();
    void question_box();
    void question_box_closed_is_cancel();
    void open_dialog();
    void save_dialog_adds_txt_data();
    void save_dialog_adds_txt();
    void cancelled_file_dialogs_return_nothing();

private:
    QMainWindow window_;
    QtDialogs dialogs_;
};

// With an English default locale, the Japanese captions checked later cannot come from the
// system's settings.
void TestQtDialogs::initTestCase() {
    // The program's Qt texts are Japanese whatever the system locale says.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QVERIFY(quorlin::install_toolkit_translation(*qApp));
}

// Three rows, so question_box runs three times, each pressing one button and expecting the answer
// of the same name.
void TestQtDialogs::question_box_data() {
    QTest::addColumn<QMessageBox::StandardButton>("button");
    QTest::addColumn<Dialogs::Answer>("answer");
    QTest::newRow("yes") << QMessageBox::Yes << Dialogs::Answer::Yes;
    QTest::newRow("no") << QMessageBox::No << Dialogs::Answer::No;
    QTest::newRow("cancel") << QMessageBox::Cancel << Dialogs::Answer::Cancel;
}

void TestQtDialogs::question_box() {
    QFETCH(QMessageBox::StandardButton, button);
    QFETCH(Dialogs::Answer, answer);
    bool inspected = false;
    // Capturing by reference is sound here: the locals outlive the ask call below, during which
    // the lambda runs.
    when_modal([&](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("確認"));
        QCOMPARE(box->text(), QStringLiteral("変更内容を保存しますか？\n"
                                             "いいえを選択した場合、変更内容は保存されません。"));
        QCOMPARE(box->icon(), QMessageBox::Question);
        QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // The cast gives both sides one type, as QCOMPARE wants: defaultButton() returns a
        // QPushButton pointer, button() a QAbstractButton pointer.
        QCOMPARE(static_cast<QAbstractButton*>(box->defaultButton()),
                 box->button(QMessageBox::Yes));
        QCOMPARE(box->parentWidget(), &window_);
        // Qt's Japanese captions, less their keyboard mnemonics ("はい(&Y)").
        const auto caption = [box](QMessageBox::StandardButton which) {
            return box->button(which)->text().remove(
                QRegularExpression(QStringLiteral("\\(&.\\)")));
        };
        QCOMPARE(caption(QMessageBox::Yes), QStringLiteral("はい"));
        QCOMPARE(caption(QMessageBox::No), QStringLiteral("いいえ"));
        QCOMPARE(caption(QMessageBox::Cancel), QStringLiteral("キャンセル"));
        QVERIFY(box->isModal());
        // Reached only when every check above has passed, since a failing one returns from the
        // lambda alone and not from the test.
        inspected = true;
        // The click comes last because it ends the dialog, after which `box` should not be
        // touched.
        box->button(button)->click();
    });
    QCOMPARE(dialogs_.ask_save_changes(&window_), answer);
    // Needed most for the cancel row, where a dialog merely rejected by when_modal would give the
    // expected answer too.
    QVERIFY(inspected);
}

// Escape and closing the window are separate routes out of the box, and both must count as Cancel,
// never as No, which would drop the changes.
void TestQtDialogs::question_box_closed_is_cancel() {
    when_modal([](QWidget* widget) { QTest::keyClick(widget, Qt::Key_Escape); });
    QCOMPARE(dialogs_.ask_save_changes(&window_), Dialogs::Answer::Cancel);
    when_modal([](QWidget* widget) { widget->close(); });
    QCOMPARE(dialogs_.ask_save_changes(&window_), Dialogs::Answer::Cancel);
}

void TestQtDialogs::open_dialog() {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.log"));
    // The file must exist for the dialog to accept it in ExistingFile mode. The temporary QFile
    // closes it again at the end of the statement.
    QFile(file).open(QIODevice::WriteOnly);
    when_modal([&](QWidget* widget) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        QVERIFY(dialog);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(dialog->nameFilters(),
                 (QStringList{QStringLiteral("Text files (*.txt)"), all_files_filter()}));
        QCOMPARE(dialog->selectedNameFilter(), QStringLiteral("Text files (*.txt)"));
        QVERIFY(dialog->isModal());
        dialog->selectFile(file);
        // QFileDialog makes accept() protected; through the QDialog base it is public, and the
        // virtual call still reaches QFileDialog's own version.
        static_cast<QDialog*>(dialog)->accept();
    });
    QCOMPARE(dialogs_.ask_open_path(&window_), std::optional<QString>(file));
}

// The suffix is added only where the typed name has none: "note" becomes "note.txt", while
// "note.md" stays as it is.
void TestQtDialogs::save_dialog_adds_txt_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("no extension") << "note"
                                  << "note.txt";
    QTest::newRow("own extension") << "note.md"
                                   << "note.md";
}

void TestQtDialogs::save_dialog_adds_txt() {
    QFETCH(QString, typed);
    QFETCH(QString, chosen);
    QTemporaryDir dir;
    when_modal([&](QWidget* widget) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        QVERIFY(dialog);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        // Qt's own title, in Japanese.
        QCOMPARE(dialog->windowTitle(), QStringLiteral("名前を付けて保存"));
        QCOMPARE(dialog->nameFilters().size(), 2);
        QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));
        // Nothing of the program's own is offered as a name.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        QCOMPARE(name->text(), QString());
        // A full path makes the result independent of the folder the dialog starts in, and the
        // new, empty folder means no overwrite question interrupts the save.
        name->setText(dir.filePath(typed));
        QTest::keyClick(name, Qt::Key_Return);
    });
    QCOMPARE(dialogs_.ask_save_path(&window_), std::optional<QString>(dir.filePath(chosen)));
}

// Cancelling must yield no value at all, which differs from an optional holding an empty path.
void TestQtDialogs::cancelled_file_dialogs_return_nothing() {
    when_modal([](QWidget* widget) { qobject_cast<QDialog*>(widget)->reject(); });
    QCOMPARE(dialogs_.ask_open_path(&window_), std::nullopt);
    when_modal([](QWidget* widget) { qobject_cast<QDialog*>(widget)->reject(); });
    QCOMPARE(dialogs_.ask_save_path(&window_), std::nullopt);
}

// The macro creates the QApplication before the test object, which the QMainWindow member
// requires.
QTEST_MAIN(TestQtDialogs)
#include "tst_qt_dialogs.moc"
