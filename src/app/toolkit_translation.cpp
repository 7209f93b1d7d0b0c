// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "toolkit_translation.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

namespace quorlin {

bool install_toolkit_translation(QCoreApplication& app) {
    // Dates and sizes in Qt's file dialog follow the interface's language too.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral(":/quorlin/translations/qtbase_ja.qm"))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace quorlin
