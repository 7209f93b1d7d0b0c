#pragma once

#include "dialogs.h"

#include <QList>
#include <QString>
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
};

class ScriptedDialogs final : public quorlin::Dialogs {
public:
    explicit ScriptedDialogs(std::shared_ptr<DialogScript> script) : script_(std::move(script)) {}

    Answer ask_save_changes(QWidget*) override {
        ++script_->questions_asked;
        if (script_->answers.isEmpty()) {
            script_->ran_out = true;
            return Answer::Cancel;
        }
        return script_->answers.takeFirst();
    }
    std::optional<QString> ask_open_path(QWidget*) override {
        ++script_->open_dialogs_shown;
        return next(script_->open_paths);
    }
    std::optional<QString> ask_save_path(QWidget*) override {
        ++script_->save_dialogs_shown;
        return next(script_->save_paths);
    }

private:
    std::optional<QString> next(QList<std::optional<QString>>& paths) {
        if (paths.isEmpty()) {
            script_->ran_out = true;
            return std::nullopt;
        }
        return paths.takeFirst();
    }

    std::shared_ptr<DialogScript> script_;
};
