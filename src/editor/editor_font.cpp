// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "editor_font.h"

#include <QStringList>

namespace quorlin {

QFont editor_font() {
    QFont font;
    font.setFamilies({
        QStringLiteral("MS ゴシック"),
        QStringLiteral("MS Gothic"), // the same face, under its name on non-Japanese Windows
        QStringLiteral("Noto Sans Mono CJK JP"),
        QStringLiteral("IPAGothic"),
        QStringLiteral("VL Gothic"),
        QStringLiteral("Osaka-Mono"),
    });
    font.setPointSize(14);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    return font;
}

} // namespace quorlin
