// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// A large document whose every line names its generation, so that no stretch of one
// generation's bytes can pass for another's, and generations of different lengths.
inline QString large_document(char generation, int lines) {
    const QString line = QStringLiteral("generation %1: 日本語のテキスト, and some filler text\n")
                             .arg(QLatin1Char(generation));
    return line.repeated(lines);
}
