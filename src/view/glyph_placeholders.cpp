// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "glyph_placeholders.h"

namespace quorlin {

QChar placeholder_for(QChar c) {
    const char16_t unit = c.unicode();
    // The signs follow the order of the controls, so adding the code is enough: 0x1B gives U+241B.
    // Tab stays, for the layout's tab stops.
    if (unit < 0x20 && unit != u'\t')
        return QChar(char16_t(0x2400 + unit));
    switch (unit) {
    case 0x7F:
        return QChar(char16_t(0x2421));
    case 0x85:
        return QChar(char16_t(0x2424));
    case 0x2028:
        return QChar(char16_t(0x21B5));
    case 0x2029:
        return QChar(char16_t(0x00B6));
    default:
        return c;
    }
}

QString displayed_text(QString text) {
    const auto needs_sign = [](QChar c) { return placeholder_for(c) != c; };
    qsizetype i = 0;
    const qsizetype size = text.size();
    const QChar* data = text.constData();
    while (i < size && !needs_sign(data[i]))
        ++i;
    if (i == size)
        return text;
    // Everything before i maps to itself, so replacing starts there. The writable pointer is taken
    // only after the scan, so text without such characters keeps sharing its buffer.
    QChar* out = text.data(); // detaches once
    for (; i < size; ++i)
        out[i] = placeholder_for(out[i]);
    return text;
}

} // namespace quorlin
