// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "qt_dialogs.h"

#include "progress_window.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QMessageBox>
#include <QSplitter>
#include <QTreeView>

namespace quorlin {

QStringList document_name_filters() {
#ifdef Q_OS_WIN
    const QString all_files = QStringLiteral("All files (*.*)");
#else
    const QString all_files = QStringLiteral("All files (*)");
#endif
    return {QStringLiteral("Text files (*.txt)"), all_files};
}

QString save_changes_question() {
    return QStringLiteral("変更内容を保存しますか？\n"
                          "いいえを選択した場合、変更内容は保存されません。");
}

Dialogs::Answer QtDialogs::ask_save_changes(QWidget* parent) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("確認"), save_changes_question(),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Yes);
    // Closing the box with its title-bar button or Esc answers Cancel.
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    default:
        return Answer::Cancel;
    }
}

namespace {

std::optional<QString> run_file_dialog(QWidget* parent, QFileDialog::AcceptMode mode) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(mode);
    dialog.setNameFilters(document_name_filters());
    if (mode == QFileDialog::AcceptOpen) {
        dialog.setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog.setFileMode(QFileDialog::AnyFile);
        // Added to a typed name without an extension; replacing a file asks first
        // (QFileDialog's default).
        dialog.setDefaultSuffix(QStringLiteral("txt"));
    }
    // Qt's own dialog (the platform's native one needs none of this) opens small enough
    // to cut its Japanese places list and columns short.
    dialog.resize(dialog.sizeHint().expandedTo(QSize(860, 500)));
    if (auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter")))
        splitter->setSizes({170, 690});
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (auto* model = dialog.findChild<QFileSystemModel*>(); view && model) {
        QObject::connect(model, &QFileSystemModel::directoryLoaded, view,
                         [view] { view->header()->resizeSections(QHeaderView::ResizeToContents); });
    }
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    return files.constFirst();
}

} // namespace

std::optional<QString> QtDialogs::ask_open_path(QWidget* parent) {
    return run_file_dialog(parent, QFileDialog::AcceptOpen);
}

std::optional<QString> QtDialogs::ask_save_path(QWidget* parent) {
    return run_file_dialog(parent, QFileDialog::AcceptSave);
}

void QtDialogs::show_progress(QWidget* parent, const QString& label, WorkProgress& progress,
                              const std::function<bool()>& finished) {
    ProgressWindow window(parent, label, progress);
    window.wait_for(finished);
}

} // namespace quorlin
