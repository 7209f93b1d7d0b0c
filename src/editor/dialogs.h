// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "work_progress.h"

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace quorlin {

// The modal dialogs the editor's commands wait for. The program uses the real ones
// (QtDialogs); tests answer them from a script.
class Dialogs {
public:
    enum class Answer { Yes, No, Cancel };

    virtual ~Dialogs() = default;

    // "Save the changes?" Closing the box without a button is Cancel.
    virtual Answer ask_save_changes(QWidget* parent) = 0;
    // The file to open; nullopt when cancelled.
    virtual std::optional<QString> ask_open_path(QWidget* parent) = 0;
    // The file to save to, with ".txt" added to a name typed without an extension;
    // the dialog itself confirms replacing an existing file. nullopt when cancelled.
    virtual std::optional<QString> ask_save_path(QWidget* parent) = 0;
    // The progress of a long Open or Save (`label` says which), shown until `finished()`
    // says the work has ended: a modal window whose キャンセル asks the work to stop
    // through `progress`. Nothing else in the program takes input meanwhile.
    virtual void show_progress(QWidget* parent, const QString& label, WorkProgress& progress,
                               const std::function<bool()>& finished) = 0;
};

} // namespace quorlin
