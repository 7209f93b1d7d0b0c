// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The editor window as a screen reader follows it: the text area has the focus in the
// active window again after every dialog, and nothing inside the window passes for a
// window of its own. (What Orca makes of it: tests/e2e/screen_reader.sh.)

#include "editor_fixture.h"
#include "scripted_dialogs.h"
#include "text_view.h"
#include "textarea.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <memory>

using Answer = quorlin::Dialogs::Answer;
Q_DECLARE_METATYPE(Answer)

namespace {

QString role_path(QAccessibleInterface* interface) {
    QStringList names;
    for (QAccessibleInterface* at = interface; at; at = at->parent()) {
        const QObject* object = at->object();
        names.prepend(QStringLiteral("%1 (role %2)")
                          .arg(object ? QString::fromLatin1(object->metaObject()->className())
                                      : QStringLiteral("?"))
                          .arg(int(at->role())));
    }
    return names.join(QStringLiteral(" > "));
}

// AT-SPI calls both "frame", the role of a top-level window.
bool reads_as_a_window(QAccessible::Role role) {
    return role == QAccessible::Window || role == QAccessible::Border;
}

} // namespace

class TestEditorAccessibility : public EditorFixture {
    Q_OBJECT

private slots:
    void init() { start_editor(); }
    void cleanup();

    void focus_returns_to_the_text_after_dialogs_data();
    void focus_returns_to_the_text_after_dialogs();
    void nothing_inside_the_window_reads_as_a_window();

private:
    // A window of its own with a line edit, where a dialog takes the focus.
    std::unique_ptr<QWidget> elsewhere_;
};

void TestEditorAccessibility::cleanup() {
    script_->while_shown = nullptr;
    elsewhere_.reset();
    stop_editor();
}

void TestEditorAccessibility::focus_returns_to_the_text_after_dialogs_data() {
    // "new", "open", "save_as" or "close" (the window's close button).
    QTest::addColumn<QString>("command");
    // Typed first, so that the command asks about unsaved changes.
    QTest::addColumn<bool>("edited");
    QTest::addColumn<QList<Answer>>("answers");
    // Names in the scratch folder; "" cancels that file dialog.
    QTest::addColumn<QStringList>("open_paths");
    QTest::addColumn<QStringList>("save_paths");
    // Where the dialogs leave the focus: "closed window" (the active window's, which is
    // then hidden, as a dialog is), "other window" (still shown), "menu bar", "completion
    // list" (the window system gives the main window back while a popup list of the
    // dialog is open, when Qt's widgets do not take it, then the dialog closes).
    QTest::addColumn<QString>("away");

    using Answers = QList<Answer>;
    QTest::newRow("open, cancelled")
        << "open" << false << Answers{} << QStringList{""} << QStringList{} << "closed window";
    QTest::newRow("open, a file") << "open" << false << Answers{} << QStringList{"a.txt"}
                                  << QStringList{} << "closed window";
    QTest::newRow("open, a file that is not there")
        << "open" << false << Answers{} << QStringList{"missing.txt"} << QStringList{}
        << "closed window";
    QTest::newRow("open, another window stays")
        << "open" << false << Answers{} << QStringList{"a.txt"} << QStringList{} << "other window";
    QTest::newRow("open, completion list open as the window comes back")
        << "open" << false << Answers{} << QStringList{"a.txt"} << QStringList{}
        << "completion list";
    QTest::newRow("save as, completion list open as the window comes back")
        << "save_as" << true << Answers{} << QStringList{} << QStringList{"b.txt"}
        << "completion list";
    QTest::newRow("open, the menu bar")
        << "open" << false << Answers{} << QStringList{"a.txt"} << QStringList{} << "menu bar";
    QTest::newRow("open, unsaved, yes, saved, then a file")
        << "open" << true << Answers{Answer::Yes} << QStringList{"a.txt"} << QStringList{"b.txt"}
        << "closed window";
    QTest::newRow("save as, cancelled")
        << "save_as" << true << Answers{} << QStringList{} << QStringList{""} << "closed window";
    QTest::newRow("save as, saved") << "save_as" << true << Answers{} << QStringList{}
                                    << QStringList{"b.txt"} << "other window";
    QTest::newRow("save as, into a folder that is not there")
        << "save_as" << true << Answers{} << QStringList{} << QStringList{"no/b.txt"}
        << "closed window";
    QTest::newRow("new, unsaved, no") << "new" << true << Answers{Answer::No} << QStringList{}
                                      << QStringList{} << "closed window";
    QTest::newRow("new, unsaved, cancel") << "new" << true << Answers{Answer::Cancel}
                                          << QStringList{} << QStringList{} << "other window";
    QTest::newRow("close, unsaved, cancel") << "close" << true << Answers{Answer::Cancel}
                                            << QStringList{} << QStringList{} << "closed window";
}

void TestEditorAccessibility::focus_returns_to_the_text_after_dialogs() {
    QFETCH(QString, command);
    QFETCH(bool, edited);
    QFETCH(QList<Answer>, answers);
    QFETCH(QStringList, open_paths);
    QFETCH(QStringList, save_paths);
    QFETCH(QString, away);
    put(path(QStringLiteral("a.txt")), "text");
    const auto scripted = [this](const QStringList& names) {
        QList<std::optional<QString>> paths;
        for (const QString& name : names)
            paths << (name.isEmpty() ? std::nullopt : std::optional<QString>(path(name)));
        return paths;
    };
    if (edited)
        type(QStringLiteral("x"));
    script_->answers = answers;
    script_->open_paths = scripted(open_paths);
    script_->save_paths = scripted(save_paths);

    elsewhere_ = std::make_unique<QWidget>();
    auto* field = new QLineEdit(elsewhere_.get());
    (new QVBoxLayout(elsewhere_.get()))->addWidget(field);
    bool went_away = false;
    script_->while_shown = [&] {
        if (away == u"menu bar") {
            root_->menuBar()->setFocus();
            went_away = QTest::qWaitFor([&] { return root_->menuBar()->hasFocus(); });
            return;
        }
        elsewhere_->show();
        QApplication::setActiveWindow(elsewhere_.get());
        field->setFocus();
        went_away = QTest::qWaitForWindowActive(elsewhere_.get()) &&
                    QTest::qWaitFor([&] { return field->hasFocus(); });
        if (away == u"completion list") {
            auto* list = new QWidget(elsewhere_.get(), Qt::Popup);
            list->show();
            went_away = went_away &&
                        QTest::qWaitFor([&] { return QApplication::activePopupWidget() == list; });
            root_->windowHandle()->requestActivate();
            went_away = went_away && QTest::qWaitFor([&] {
                            return QGuiApplication::focusWindow() == root_->windowHandle();
                        });
            list->close();
        }
        if (away != u"other window")
            elsewhere_->hide();
    };
    if (open_paths.contains(QStringLiteral("missing.txt")))
        expect_failure_report(QStringLiteral("open"));
    if (save_paths.contains(QStringLiteral("no/b.txt")))
        expect_failure_report(QStringLiteral("save"));

    if (command == u"close")
        request_close();
    else
        trigger(command.toLatin1().constData());
    QVERIFY(root_);
    QVERIFY2(went_away, "the dialog did not take the focus");
    QTRY_VERIFY2(root_->isActiveWindow(), "the main window is not active");
    QTRY_VERIFY2(editor_->text()->hasFocus(), "the text area has no focus");
    // And a key pressed now reaches it, as the window system sends keys.
    QTest::keyClick(root_->windowHandle(), Qt::Key_K);
    QVERIFY(editor_->text()->plain_text().contains(u'k'));
}

void TestEditorAccessibility::nothing_inside_the_window_reads_as_a_window() {
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(root_);
    QVERIFY(window);
    QCOMPARE(window->role(), QAccessible::Window);
    QStringList windows;
    QList<QAccessibleInterface*> pending;
    for (int i = 0; i < window->childCount(); ++i)
        pending << window->child(i);
    while (!pending.isEmpty()) {
        QAccessibleInterface* at = pending.takeLast();
        if (!at)
            continue;
        if (reads_as_a_window(at->role()))
            windows << role_path(at);
        for (int i = 0; i < at->childCount(); ++i)
            pending << at->child(i);
    }
    QVERIFY2(windows.isEmpty(), qPrintable(windows.join(u'\n')));

    // The text area is in that tree, below the window itself.
    QAccessibleInterface* text = QAccessible::queryAccessibleInterface(editor_->text());
    QVERIFY(text);
    QAccessibleInterface* above = text->parent();
    while (above && above->object() != root_)
        above = above->parent();
    QVERIFY2(above, qPrintable(role_path(text)));
}

QTEST_MAIN(TestEditorAccessibility)
#include "tst_editor_accessibility.moc"
