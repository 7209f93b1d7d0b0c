// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "textarea.h"

#include "busy_cursor.h"
#include "document_codec.h"
#include "document_error.h"
#include "document_file.h"
#include "editor_font.h"
#include "model_file.h"
#include "progress_window.h"
#include "qt_dialogs.h"
#include "text_view.h"
#include "window_size.h"
#include "window_title.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QSessionManager>
#include <QShortcut>
#include <QVBoxLayout>
#include <new>
#include <utility>

namespace quorlin {

namespace {

const QKeyCombination undo_key(Qt::ControlModifier, Qt::Key_Z);
const QKeyCombination redo_key(Qt::ControlModifier, Qt::Key_Y);

// The user stopped a long Open or Save: the command ends there, as after a failure,
// but nothing is reported.
struct CommandCancelled {};

} // namespace

Textarea::Textarea(QMainWindow* master, std::unique_ptr<Dialogs> dialogs)
    : QObject(master), master_(master),
      dialogs_(dialogs ? std::move(dialogs) : std::make_unique<QtDialogs>()) {
    show_title();
    if (const QScreen* screen = master_->screen())
        master_->resize(initial_window_size(screen->availableGeometry().size()));
    else
        master_->resize(initial_window_size(QSize()));
    build_window();
    watch_edits();
    bind_history_keys();
    build_menu();
    master_->installEventFilter(this);
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, &Textarea::on_commit_data_request);
    connect(qGuiApp, &QCoreApplication::aboutToQuit, this, &Textarea::on_quit);
}

Textarea::~Textarea() = default;

QScrollBar* Textarea::scrollx() const {
    return text_->horizontalScrollBar();
}
QScrollBar* Textarea::scrolly() const {
    return text_->verticalScrollBar();
}

void Textarea::build_window() {
    auto* central = new QWidget(master_);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The text area with its own scroll bars, which it keeps linked to its view. It and
    // the version strip sit straight in plain widgets: a QFrame reads as a window to
    // assistive technology (AT-SPI's "frame"), and a screen reader that takes it for the
    // window misses what the real one says, such as a new title.
    text_ = new TextView(central);
    text_->setObjectName(QStringLiteral("text"));
    text_->setFont(editor_font());
    column->addWidget(text_, 1);

    auto* version_frame = new QWidget(central);
    version_frame->setObjectName(QStringLiteral("version_frame"));
    auto* strip = new QHBoxLayout(version_frame);
    auto* version = new QLabel(QStringLiteral("Ver " QUORLIN_VERSION), version_frame);
    version->setObjectName(QStringLiteral("version"));
    version->setAlignment(Qt::AlignCenter);
    strip->addWidget(version);
    column->addWidget(version_frame, 0);

    master_->setCentralWidget(central);
}

void Textarea::build_menu() {
    // Four commands straight on the bar: no drop-downs, accelerators or mnemonics.
    QMenuBar* bar = master_->menuBar();
    // A global (desktop-wide) menu bar has no place for commands without a menu.
    bar->setNativeMenuBar(false);
    const auto add = [this, bar](const QString& label, const char* name, auto command) {
        QAction* action = bar->addAction(label);
        action->setObjectName(QString::fromLatin1(name));
        // Queued, so that the menu bar has finished with the key or click (and given the
        // keyboard focus back to the text area) before a command opens its dialogs;
        // run inside the menu bar's own handling, a command chosen from the keyboard
        // would leave the focus stranded on the menu bar afterwards.
        connect(
            action, &QAction::triggered, this, [this, command] { run_command(command); },
            Qt::QueuedConnection);
    };
    add(QStringLiteral("新規作成"), "new", [this] { new_document(); });
    add(QStringLiteral("開く"), "open", [this] { open(); });
    add(QStringLiteral("保存"), "save", [this] { save(); });
    add(QStringLiteral("名前を付けて保存"), "save_as", [this] { save_as(); });
}

void Textarea::bind_history_keys() {
    auto* undo_shortcut = new QShortcut(QKeySequence(undo_key), master_);
    undo_shortcut->setContext(Qt::WindowShortcut);
    connect(undo_shortcut, &QShortcut::activated, this, &Textarea::undo);
    auto* redo_shortcut = new QShortcut(QKeySequence(redo_key), master_);
    redo_shortcut->setContext(Qt::WindowShortcut);
    connect(redo_shortcut, &QShortcut::activated, this, &Textarea::redo);
    // The text area leaves both keys to these bindings: one step each, wherever the
    // focus is in the window.
}

bool Textarea::eventFilter(QObject* watched, QEvent* event) {
    if (watched == master_ && event->type() == QEvent::Close) {
        // The window closes only through on_close, never by Qt's default handling; and
        // not while a long Open or Save runs (its window is modal, but a close may still
        // be sent by other means).
        event->ignore();
        if (!working_)
            run_command([this] { on_close(); });
        return true;
    }
    return QObject::eventFilter(watched, event);
}

template <typename Command> void Textarea::run_command(Command command) {
    try {
        command();
    } catch (const DocumentError& error) {
        qWarning("%s", qUtf8Printable(error.message()));
    } catch (const CommandCancelled&) {
        // Asked for: nothing to report.
    } catch (const std::bad_alloc&) {
        // A file too large to hold (say a huge sparse one) ends the command like any
        // other failure, instead of ending the program and the text in the window.
        qWarning("quorlin: out of memory; the command was stopped");
    }
}

void Textarea::undo() {
    text_->undo();
}

void Textarea::redo() {
    text_->redo();
}

void Textarea::watch_edits() {
    // The text area reports only inserted or removed characters; an input method's
    // pre-edit, a focus change or a repaint never reaches it.
    connect(text_, &TextView::text_changed, this, [this] { on_modified(); });
}

void Textarea::mark_unmodified() {
    // Ends the history's current step: typing after a save or an Open starts a step of
    // its own instead of merging into the text before it.
    text_->end_step();
}

void Textarea::on_modified() {
    if (is_refilling_ || !is_saved_)
        return;
    set_saved(false);
}

void Textarea::set_saved(bool saved) {
    const bool changed = saved != is_saved_;
    is_saved_ = saved;
    show_title();
    if (changed)
        emit saved_changed(saved);
}

void Textarea::show_title() {
    // Qt reads "[*]" in a widget's title as the place of its modified mark and drops it;
    // doubled, it stands for itself, so a file name shows as it is.
    QString title = window_title(file_path_, is_saved_);
    title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    if (title == master_->windowTitle())
        return;
    master_->setWindowTitle(title);
    // Qt tells assistive technology nothing of a new title: without this a screen reader
    // would never say that the document became unsaved, or its new name.
    QAccessibleEvent renamed(master_, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&renamed);
}

template <typename Work>
auto Textarea::run_long(const QString& label, WorkProgress& progress, Work work) {
    const QScopedValueRollback working(working_, true);
    bool shown = false;
    auto result = run_with_progress(*dialogs_, master_, label, progress, std::move(work), shown);
    return shown ? after_dialog(std::move(result)) : std::move(result);
}

template <typename Answer> Answer Textarea::after_dialog(Answer answer) {
    if (QGuiApplication::focusWindow() == master_->windowHandle()) {
        // The window system gave the window back while the dialog's completion list was
        // still open, and Qt's widgets ignore an activation then: the window has the
        // keys, but its widgets, and through them screen readers, never heard that it
        // became active, and asking the window system again changes nothing.
        QApplication::setActiveWindow(master_);
    } else {
        master_->activateWindow();
    }
    text_->setFocus(Qt::ActiveWindowFocusReason);
    return answer;
}

bool Textarea::confirm_save() {
    if (is_saved_)
        return true;
    switch (after_dialog(dialogs_->ask_save_changes(master_))) {
    case Dialogs::Answer::Yes:
        return save();
    case Dialogs::Answer::No:
        return true;
    case Dialogs::Answer::Cancel:
        break;
    }
    return false;
}

void Textarea::new_document() {
    if (!confirm_save())
        return;
    {
        const QScopedValueRollback refilling(is_refilling_, true);
        text_->clear_text(); // one step of the history, like any removal
    }
    file_path_.reset();
    set_saved(true);
    mark_unmodified();
}

void Textarea::open() {
    if (!confirm_save())
        return;
    const std::optional<QString> path = after_dialog(dialogs_->ask_open_path(master_));
    if (!path)
        return;
    WorkProgress progress;
    OpenedText opened = run_long(opening_label(), progress,
                                 [&path, &progress] { return read_document(*path, &progress); });
    // A cancel that came as the last block was read still leaves the document as it was.
    if (opened.cancelled || progress.cancelled())
        throw CommandCancelled();
    if (!opened.ok)
        throw DocumentError(
            QStringLiteral("quorlin: cannot open \"%1\": %2").arg(*path, opened.error));
    {
        // Two steps of the history: the old text out, the file's in, so Undo goes back.
        const QScopedValueRollback refilling(is_refilling_, true);
        text_->replace_text(std::move(opened.buffer));
    }
    file_path_ = *path;
    set_saved(true);
    mark_unmodified();
}

void Textarea::write_document(const QString& path) {
    // The text is not touched while the save reads it: this thread only waits.
    const PieceTree& text = text_->model().text();
    WorkProgress progress;
    const WriteResult written = run_long(saving_label(), progress, [&path, &text, &progress] {
        return save_text(path, text, native_line_ending(), &progress);
    });
    // (A cancel that came after the last byte was written leaves the save done.)
    if (written.cancelled)
        throw CommandCancelled();
    if (!written.ok)
        throw DocumentError(
            QStringLiteral("quorlin: cannot save \"%1\": %2").arg(path, written.error));
    if (written.replaced_surrogates > 0) {
        // Saved, but not quite as it stands in the window: say so.
        qWarning("%s",
                 qUtf8Printable(QStringLiteral("quorlin: saved \"%1\" with %2 unpaired UTF-16 "
                                               "surrogate(s) written as U+FFFD")
                                    .arg(path)
                                    .arg(written.replaced_surrogates)));
    }
}

bool Textarea::save() {
    if (!file_path_)
        return save_as();
    write_document(*file_path_);
    set_saved(true);
    mark_unmodified();
    return true;
}

bool Textarea::save_as() {
    const std::optional<QString> path = after_dialog(dialogs_->ask_save_path(master_));
    if (!path)
        return false;
    // Kept even if the write fails, so that a later Save tries the same file again; not
    // after a cancel, which leaves everything as it was.
    const std::optional<QString> previous = std::exchange(file_path_, *path);
    try {
        write_document(*path);
    } catch (const CommandCancelled&) {
        file_path_ = previous;
        throw;
    }
    set_saved(true);
    mark_unmodified();
    return true;
}

void Textarea::on_close() {
    // The user has answered for this very ending; a second question would hold up the
    // session (Windows shows its shutdown screen meanwhile) and could only repeat it.
    const bool answered = session_end_agreed_ && quitting_;
    if (!answered && !confirm_save())
        return;
    master_->deleteLater();
}

bool Textarea::on_session_end(const std::function<bool()>& may_interact) {
    session_end_agreed_ = false;
    // A long Open or Save is running (its window's event loop brought the request): the
    // session may end once it is over, not in the middle of writing the file.
    if (working_)
        return false;
    if (is_saved_) {
        session_end_agreed_ = true;
        return true;
    }
    if (!may_interact())
        return false;
    bool proceed = false;
    run_command([this, &proceed] { proceed = confirm_save(); });
    session_end_agreed_ = proceed;
    return proceed;
}

void Textarea::on_quit() {
    quitting_ = true;
}

void Textarea::on_commit_data_request(QSessionManager& manager) {
    if (!on_session_end([&manager] { return manager.allowsInteraction(); }))
        manager.cancel();
    manager.release();
}

} // namespace quorlin
