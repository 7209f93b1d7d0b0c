// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "work_progress.h"

#include <QDialog>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace quorlin {

// The small modal window of a long Open or Save: what is being done, a bar, and
// キャンセル. Cancel (the button, Esc or the title bar's close button) asks the work to
// stop; the window stays, and keeps the rest of the program from taking input, until the
// work has really ended, since the work may still be reading the text.
class ProgressWindow : public QDialog {
    Q_OBJECT

public:
    ProgressWindow(QWidget* parent, const QString& label, WorkProgress& progress);

    // Shows the window until `finished()` says the work has ended (asked every few
    // milliseconds).
    void wait_for(const std::function<bool()>& finished);

    QPushButton* cancel_button() const { return cancel_; }
    QProgressBar* bar() const { return bar_; }

public slots:
    void reject() override;

private:
    WorkProgress& progress_;
    QLabel* label_;
    QProgressBar* bar_;
    QPushButton* cancel_;
};

// The texts of the window.
QString opening_label();
QString saving_label();

} // namespace quorlin
