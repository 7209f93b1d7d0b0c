// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "main_window.h"

#include "no_saved_state.h"
#include "resource_path.h"
#include "shutdown_block.h"
#include "textarea.h"
#include "toolkit_translation.h"
#include "window_icon.h"

#include <QApplication>
#include <QMainWindow>

namespace quorlin {

QMainWindow* show_main_window(QApplication& app) {
    // Only the editor ends the program, by destroying its window.
    QApplication::setQuitOnLastWindowClosed(false);
    keep_no_state_between_runs();
    install_toolkit_translation(app);

    auto* root = new QMainWindow;
    QObject::connect(root, &QObject::destroyed, &app, &QCoreApplication::quit);

    apply_window_icon(resource_path(QString::fromUtf16(icon_file_name)));

    auto* editor = new Textarea(root); // owned by root
    name_shutdown_reason_while_unsaved(*editor, platform_shutdown_block_entry_points());
    root->show();
    return root;
}

} // namespace quorlin
