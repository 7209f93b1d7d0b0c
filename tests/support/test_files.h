// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

// Writes a whole file for a test's set-up; a failure fails the calling test.
inline void put_file(const QString& path, const QByteArray& bytes) {
    QFile out(path);
    QVERIFY2(out.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(out.write(bytes), bytes.size());
}

// A file's bytes, or a marker no test expects when it cannot be read.
inline QByteArray file_bytes(const QString& path) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return in.readAll();
}
