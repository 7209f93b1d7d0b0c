// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "dialogs.h"

#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// Answers the editor's dialogs from a script the test writes, and records what was
// asked. A dialog the script has no answer for fails the test (it answers Cancel).
struct DialogScript {
    QList<quorlin::Dialogs::Answer> answers;
    QList<std::optional<QString>> open_paths;
    QList<std::optional<QString>> save_paths;
    int questions_asked = 0;
    int open_dialogs_shown = 0;
    int save_dialogs_shown = 0;
    bool ran_out = false;
    // Run when a file dialog answers with a path, just before the editor gets it: the
    // moment for a test to change the file system under the editor's feet.
    std::function<void(const QString&)> on_open_answer;
    std::function<void(const QString&)> on_save_answer;
    // Run while any dialog is up, before it answers: where a real dialog would take the
    // focus and the active window, and leave them wherever it leaves them.
    std::function<void()> while_shown;
    // The progress windows of long commands: their labels, and whether each presses
    // キャンセル at once. `progress_up` is set (from the GUI thread) while one is shown,
    // for the work's thread to wait for.
    QStringList progress_labels;
    bool cancel_progress = false;
    std::atomic<bool> progress_up = false;
};

class ScriptedDialogs final : public quorlin::Dialogs {
public:
    explicit ScriptedDialogs(std::shared_ptr<DialogScript> script) : script_(std::move(script)) {}

    Answer ask_save_changes(QWidget*) override {
        ++script_->questions_asked;
        shown();
        if (script_->answers.isEmpty()) {
            script_->ran_out = true;
            return Answer::Cancel;
        }
        return script_->answers.takeFirst();
    }
    std::optional<QString> ask_open_path(QWidget*) override {
        ++script_->open_dialogs_shown;
        shown();
        return next(script_->open_paths, script_->on_open_answer);
    }
    std::optional<QString> ask_save_path(QWidget*) override {
        ++script_->save_dialogs_shown;
        shown();
        return next(script_->save_paths, script_->on_save_answer);
    }

    void show_progress(QWidget*, const QString& label, quorlin::WorkProgress& progress,
                       const std::function<bool()>& finished) override {
        script_->progress_labels.append(label);
        shown();
        if (script_->cancel_progress)
            progress.cancel();
        script_->progress_up = true;
        // As the real window: shown until the work has ended.
        const QDeadlineTimer deadline(20000);
        while (!finished() && !deadline.hasExpired())
            QThread::msleep(1);
        script_->progress_up = false;
    }

private:
    void shown() {
        if (script_->while_shown)
            script_->while_shown();
    }
    std::optional<QString> next(QList<std::optional<QString>>& paths,
                                const std::function<void(const QString&)>& on_answer) {
        if (paths.isEmpty()) {
            script_->ran_out = true;
            return std::nullopt;
        }
        std::optional<QString> path = paths.takeFirst();
        if (path && on_answer)
            on_answer(*path);
        return path;
    }

    std::shared_ptr<DialogScript> script_;
};
