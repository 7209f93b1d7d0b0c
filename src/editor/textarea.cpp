#include "textarea.h"

#include "document_codec.h"
#include "document_error.h"
#include "document_file.h"
#include "document_save.h"
#include "editor_font.h"
#include "qt_dialogs.h"
#include "window_size.h"
#include "window_title.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QSessionManager>
#include <QShortcut>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <new>

namespace quorlin {

namespace {

const QKeyCombination undo_key(Qt::ControlModifier, Qt::Key_Z);
const QKeyCombination redo_key(Qt::ControlModifier, Qt::Key_Y);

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

    // The text area with its own scroll bars, which it keeps linked to its view.
    auto* main_frame = new QFrame(central);
    main_frame->setObjectName(QStringLiteral("main_frame"));
    auto* grid = new QGridLayout(main_frame);
    grid->setContentsMargins(0, 0, 0, 0);
    text_ = new QPlainTextEdit(main_frame);
    text_->setObjectName(QStringLiteral("text"));
    text_->setFont(editor_font());
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_->setUndoRedoEnabled(true); // QTextDocument's history has no depth limit
    grid->addWidget(text_, 0, 0);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(0, 1);
    column->addWidget(main_frame, 1);

    auto* version_frame = new QFrame(central);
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
    // The text area claims its own undo/redo keys first (and on Linux its redo is
    // Ctrl+Shift+Z); turning down its claim lets the window's bindings take them.
    text_->installEventFilter(this);
}

bool Textarea::eventFilter(QObject* watched, QEvent* event) {
    if (watched == text_ && event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QKeyCombination combination = key->keyCombination();
        if (combination == undo_key || combination == redo_key) {
            event->ignore();
            return true;
        }
    } else if (watched == master_ && event->type() == QEvent::Close) {
        // The window closes only through on_close, never by Qt's default handling.
        event->ignore();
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
    } catch (const std::bad_alloc&) {
        // A file too large to hold (say a huge sparse one) ends the command like any
        // other failure, instead of ending the program and the text in the window.
        qWarning("quorlin: out of memory; the command was stopped");
    }
}

void Textarea::undo() {
    if (text_->document()->isUndoAvailable())
        text_->undo();
}

void Textarea::redo() {
    if (text_->document()->isRedoAvailable())
        text_->redo();
}

void Textarea::watch_edits() {
    // Only inserted or removed characters are edits. The text area's change signals also
    // fire for an input method's pre-edit, a focus change or a format update, none of
    // which touches the text; its document's modified flag does not, since it follows
    // the edit history, which only real insertions and removals (and undo and redo of
    // them) move. The flag is cleared whenever the document is saved or refilled
    // (mark_unmodified), so the next real edit raises it again.
    connect(text_->document(), &QTextDocument::modificationChanged, this, [this](bool changed) {
        if (changed)
            on_modified();
    });
}

void Textarea::mark_unmodified() {
    // Also ends the history's current step: typing after a save or an Open starts a step
    // of its own instead of merging into the text before it.
    text_->document()->setModified(false);
}

void Textarea::on_modified() {
    if (is_refilling_ || !is_saved_)
        return;
    is_saved_ = false;
    show_title();
}

void Textarea::show_title() {
    // Qt reads "[*]" in a widget's title as the place of its modified mark and drops it;
    // doubled, it stands for itself, so a file name shows as it is.
    QString title = window_title(file_path_, is_saved_);
    title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    master_->setWindowTitle(title);
}

bool Textarea::confirm_save() {
    if (is_saved_)
        return true;
    switch (dialogs_->ask_save_changes(master_)) {
    case Dialogs::Answer::Yes:
        return save();
    case Dialogs::Answer::No:
        return true;
    case Dialogs::Answer::Cancel:
        break;
    }
    return false;
}

void Textarea::refill(const QString& new_text) {
    const QScopedValueRollback refilling(is_refilling_, true);
    // Ordinary edits, so the history records them: the delete is one step and the
    // insert another, and everything before stays undoable.
    QTextCursor cursor(text_->document());
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    if (!new_text.isEmpty()) {
        cursor.beginEditBlock();
        cursor.insertText(new_text);
        cursor.endEditBlock();
    }
    cursor.movePosition(QTextCursor::Start);
    text_->setTextCursor(cursor);
}

void Textarea::new_document() {
    if (!confirm_save())
        return;
    refill(QString());
    file_path_.reset();
    is_saved_ = true;
    mark_unmodified();
    show_title();
}

void Textarea::open() {
    if (!confirm_save())
        return;
    const std::optional<QString> path = dialogs_->ask_open_path(master_);
    if (!path)
        return;
    std::optional<QString> decoded;
    {
        // The file's bytes are let go before the text area takes its own copy of the
        // text, which is the biggest moment of an Open.
        const ReadResult read = read_whole_file(*path);
        if (!read.ok)
            throw DocumentError(
                QStringLiteral("quorlin: cannot open \"%1\": %2").arg(*path, read.error));
        decoded = decode_document(read.bytes);
    }
    if (!decoded)
        throw DocumentError(
            QStringLiteral("quorlin: cannot open \"%1\": not valid UTF-8").arg(*path));
    refill(*decoded);
    file_path_ = *path;
    is_saved_ = true;
    mark_unmodified();
    show_title();
}

void Textarea::write_document(const QString& path) {
    const WriteResult written = save_document(path, *text_->document(), native_line_ending());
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
    is_saved_ = true;
    mark_unmodified();
    show_title();
    return true;
}

bool Textarea::save_as() {
    const std::optional<QString> path = dialogs_->ask_save_path(master_);
    if (!path)
        return false;
    // Kept even if the write fails, so that a later Save tries the same file again.
    file_path_ = *path;
    write_document(*path);
    is_saved_ = true;
    mark_unmodified();
    show_title();
    return true;
}

void Textarea::on_close() {
    if (!confirm_save())
        return;
    master_->deleteLater();
}

bool Textarea::on_session_end(const std::function<bool()>& may_interact) {
    if (is_saved_)
        return true;
    if (!may_interact())
        return false;
    bool proceed = false;
    run_command([this, &proceed] { proceed = confirm_save(); });
    return proceed;
}

void Textarea::on_commit_data_request(QSessionManager& manager) {
    if (!on_session_end([&manager] { return manager.allowsInteraction(); }))
        manager.cancel();
    manager.release();
}

} // namespace quorlin
