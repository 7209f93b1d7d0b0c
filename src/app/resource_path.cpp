// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "resource_path.h"

#include <QCoreApplication>
#include <QDir>

namespace quorlin {

QString resource_directory() {
    return QDir(QCoreApplication::applicationDirPath()).absolutePath();
}

QString resource_path(const QString& relative) {
    return QDir(resource_directory()).filePath(relative);
}

} // namespace quorlin
