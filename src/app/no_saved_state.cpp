// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "no_saved_state.h"

#include <QSettings>

namespace quorlin {

void keep_no_state_between_runs() {
#ifdef Q_OS_WIN
    // Windows keeps Qt's settings in the registry, which cannot be moved elsewhere; the
    // native file dialog used there remembers its folders by itself anyway, as every
    // program's does.
#else
    // Nothing can ever be made below a device file: every read finds nothing and every
    // write fails, quietly.
    const QString nowhere = QStringLiteral("/dev/null/quorlin-keeps-no-settings");
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, nowhere);
        QSettings::setPath(format, QSettings::SystemScope, nowhere);
    }
#endif
}

} // namespace quorlin
