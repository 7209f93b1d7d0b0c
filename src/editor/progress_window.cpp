// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "progress_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quorlin {

namespace {

// The bar counts in thousandths, so a qint64 total beyond the range of int still fits: a fraction
// of 0.25 sets it to 250.
constexpr int steps = 1000;

} // namespace

QString opening_label() {
    return QStringLiteral("ファイルを開いています…");
}

QString saving_label() {
    return QStringLiteral("ファイルを保存しています…");
}

ProgressWindow::ProgressWindow(QWidget* parent, const QString& label, WorkProgress& progress)
    : QDialog(parent), progress_(progress), label_(new QLabel(label, this)),
      bar_(new QProgressBar(this)), cancel_(new QPushButton(QStringLiteral("キャンセル"), this)) {
    setWindowTitle(QStringLiteral("Quorlin"));
    setWindowModality(Qt::ApplicationModal);
    bar_->setRange(0, steps);
    bar_->setValue(0);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label_);
    layout->addWidget(bar_);
    layout->addWidget(cancel_, 0, Qt::AlignRight);
    connect(cancel_, &QPushButton::clicked, this, &ProgressWindow::reject);
    setMinimumWidth(360);
}

// QDialog::reject() is not called, so exec() in wait_for() runs on until the poll there calls
// accept().
void ProgressWindow::reject() {
    // Not closed: the work is asked to stop, and the window goes when it has.
    if (progress_.cancelled())
        return;
    progress_.cancel();
    // Esc and the close button still lead to reject() after this; the check above turns them into
    // no-ops.
    cancel_->setEnabled(false);
    label_->setText(QStringLiteral("キャンセルしています…"));
}

void ProgressWindow::wait_for(const std::function<bool()>& finished) {
    QTimer poll;
    poll.setInterval(30);
    // Holds `finished` by reference: the timer is local, so no tick can come after wait_for()
    // returns.
    connect(&poll, &QTimer::timeout, this, [this, &finished] {
        bar_->setValue(int(progress_.fraction() * steps));
        if (finished())
            accept();
    });
    poll.start();
    // Work that has already ended shows no window; if it ends just after this check, the first
    // tick inside exec() closes it.
    if (!finished())
        exec();
}

} // namespace quorlin
