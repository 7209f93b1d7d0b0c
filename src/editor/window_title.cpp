// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "window_title.h"

#include <algorithm>

namespace quorlin {

QString file_name_of(const QString& path) {
    qsizetype cut = path.lastIndexOf(u'/');
#ifdef Q_OS_WIN
    // The later of the two separators wins: C:\a/b.txt gives b.txt.
    cut = std::max(cut, path.lastIndexOf(u'\\'));
#endif
    // Without a separator `cut` is -1, so the whole string is kept; a path ending in one gives an
    // empty name.
    return path.mid(cut + 1);
}

QString window_title(const std::optional<QString>& file_path, bool is_saved) {
    QString title = QString::fromUtf16(app_name);
    if (file_path)
        title += QStringLiteral(" (") + file_name_of(*file_path) + u')';
    if (!is_saved)
        title += QStringLiteral(" (未保存)");
    return title;
}

} // namespace quorlin
