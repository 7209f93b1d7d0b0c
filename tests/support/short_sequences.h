// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QList>

// The byte sequences a UTF-8 checker must judge right, valid and not: every sequence of
// one and two bytes; every three-byte one from a lead byte E0 to EF with a telling set of
// last bytes; every four-byte one from F0 to F7 with a telling set of the last two.
inline QList<QByteArray> short_sequences() {
    const QByteArray telling("\x00\x0a\x0d\x41\x7f\x80\x8f\x90\x9f\xa0\xbf\xc0\xc2\xdf\xe0"
                             "\xed\xef\xf0\xf4\xf5\xff",
                             21);
    QList<QByteArray> sequences;
    for (int a = 0; a < 256; ++a) {
        sequences << QByteArray(1, char(a));
        for (int b = 0; b < 256; ++b) {
            const QByteArray two = QByteArray(1, char(a)) + char(b);
            sequences << two;
            if (a >= 0xE0 && a <= 0xEF)
                for (char c : telling)
                    sequences << two + c;
            if (a >= 0xF0 && a <= 0xF7)
                for (char c : {'\x80', '\xbf', '\x41'})
                    for (char d : telling)
                        sequences << two + c + d;
        }
    }
    return sequences;
}
