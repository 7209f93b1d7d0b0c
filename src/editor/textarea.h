// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "dialogs.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QMainWindow;
class QScrollBar;
class QSessionManager;

namespace quorlin {

class TextView;

// The editor controller. It builds the main window's whole content (text area, menu
// bar, version strip, shortcuts), owns the document state and runs every document
// command. It is a plain QObject owned by the main window, not a widget of its own.
class Textarea : public QObject {
    Q_OBJECT

public:
    // `dialogs` answers the question box and the file dialogs; the real Qt dialogs by
    // default.
    explicit Textarea(QMainWindow* master, std::unique_ptr<Dialogs> dialogs = nullptr);
    ~Textarea() override;

    QMainWindow* master() const { return master_; }
    const std::optional<QString>& file_path() const { return file_path_; }
    bool is_saved() const { return is_saved_; }
    TextView* text() const { return text_; }
    QScrollBar* scrollx() const;
    QScrollBar* scrolly() const;

    // One step of the text area's history; nothing when there is none.
    void undo();
    void redo();

    // Characters were inserted or removed (typed, pasted, committed by an input method,
    // undone or redone). The first such edit since the document was last saved, opened or
    // created marks it unsaved. Nothing else may call it: an input method's pre-edit, a
    // focus change or a format or layout update is not an edit.
    void on_modified();

    // The commands. A file that cannot be read or written throws DocumentError and the
    // command stops there; the menu and the close request catch it (run_command).
    bool confirm_save();
    void new_document(); // the "New" command ("new" is reserved in C++)
    void open();
    bool save();
    bool save_as();
    void on_close();

    // The desktop session is ending (logout, shutdown). Returns whether it may end as
    // far as the document goes: with unsaved changes the same question as closing the
    // window is asked when `may_interact` (called only then) grants it; without that
    // permission the answer is no, never a silent discard.
    bool on_session_end(const std::function<bool()>& may_interact);
    // The application is quitting. Where the session's end was agreed to just before
    // (Windows quits a program this way once the session ends), the close that follows
    // does not ask a second time.
    void on_quit();

signals:
    // The document became saved (a save, New or Open) or unsaved (its first edit since);
    // only on a change, never twice in a row with the same value.
    void saved_changed(bool saved);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_window();
    void build_menu();
    void bind_history_keys();
    void watch_edits();
    void mark_unmodified();
    void set_saved(bool saved);
    // Runs a command at the boundary where a failure ends it: reported on standard
    // error, nothing shown, the event loop goes on.
    template <typename Command> void run_command(Command command);
    void write_document(const QString& path);
    // Runs a long Open or Save's `work` on a thread while the window waits: under the wait
    // cursor, then in the progress window (`label`) with キャンセル.
    template <typename Work> auto run_long(const QString& label, WorkProgress& progress, Work work);
    void show_title();
    // Passes a dialog's answer on once the window is active again and the text area has
    // the focus, wherever the dialog left them: otherwise screen readers may present
    // nothing in the text area afterwards.
    template <typename Answer> Answer after_dialog(Answer answer);
    void on_commit_data_request(QSessionManager& manager);

    QMainWindow* master_;
    std::unique_ptr<Dialogs> dialogs_;
    std::optional<QString> file_path_;
    bool is_saved_ = true;
    bool session_end_agreed_ = false; // the last question at the session's end allowed it
    bool quitting_ = false;
    // Set while New or Open refill the text area, whose changes must not mark the
    // document unsaved.
    bool is_refilling_ = false;
    // Set while a long Open or Save runs: its progress window's event loop may bring a
    // close or the session's end, which must wait.
    bool working_ = false;
    TextView* text_ = nullptr;
};

} // namespace quorlin
