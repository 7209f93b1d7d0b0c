// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "dialogs.h"

namespace quorlin {

// The platform's own question box and file dialogs, modal to the given window.
class QtDialogs final : public Dialogs {
public:
    Answer ask_save_changes(QWidget* parent) override;
    std::optional<QString> ask_open_path(QWidget* parent) override;
    std::optional<QString> ask_save_path(QWidget* parent) override;
    void show_progress(QWidget* parent, const QString& label, WorkProgress& progress,
                       const std::function<bool()>& finished) override;
};

// The two file-type filters, "Text files" then "All files", in QFileDialog's form.
// "All files" is "*.*" on Windows; elsewhere that pattern would hide files without a
// dot, so it is "*".
QStringList document_name_filters();

// The two lines of the unsaved-changes question.
QString save_changes_question();

} // namespace quorlin
