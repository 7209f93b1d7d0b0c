/*
 * Installs Qt's own Japanese texts, read from a resource built into the program, for the whole
 * application.
 */
#include "toolkit_translation.h"

#include <QCoreApplication>
#include <QTranslator>

namespace quorlin {

bool install_toolkit_translation(QCoreApplication& app) {
    // Parented to the app, since installing a translator does not take ownership.
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral(":/quorlin/translations/qtbase_ja.qm"))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace quorlin
