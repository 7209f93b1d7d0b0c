// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "memory_budget.h"

#include <QFile>
#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace quorlin {

qint64 memory_needed_to_open(qint64 file_size) {
    // The file's bytes (its text is held as them), the index of their blocks (well under a
    // hundredth of them) and a little for the reading itself.
    return file_size + file_size / 64 + std::min(file_size, qint64(16) * 1024 * 1024);
}

qint64 available_memory() {
#ifdef Q_OS_WIN
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status))
        return -1;
    return qint64(status.ullAvailPhys);
#else
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : meminfo.readAll().split('\n')) {
        // "MemAvailable:   12345678 kB"
        if (line.startsWith("MemAvailable:")) {
            bool ok = false;
            const qint64 kib = line.mid(13).trimmed().split(' ').value(0).toLongLong(&ok);
            return ok ? kib * 1024 : -1;
        }
    }
    return -1;
#endif
}

bool fits_in_memory(qint64 file_size, qint64 available) {
    return available < 0 || memory_needed_to_open(file_size) <= available;
}

} // namespace quorlin
