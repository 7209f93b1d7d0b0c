// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "window_icon.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>

namespace quorlin {

bool apply_window_icon(const QString& icon_path) {
    if (!QFileInfo::exists(icon_path))
        return false;
    QApplication::setWindowIcon(QIcon(icon_path));
    return true;
}

} // namespace quorlin
