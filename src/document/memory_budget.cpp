// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "memory_budget.h"

#include "text_buffer.h"

#include <QFile>
#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace quorlin {

qint64 memory_needed_to_open(qint64 file_size) {
    // Text (2×) + line index (4 bytes a line; a document averages far more than eight
    // bytes a line, so half a byte per byte covers it) + the blocks in flight, a few
    // megabytes a core (64 MiB covers many cores), at most the whole file.
    return file_size * 2 + file_size / 2 + std::min(file_size, qint64(64) * 1024 * 1024);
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
    if (file_size > max_buffer_length)
        return false;
    return available < 0 || memory_needed_to_open(file_size) <= available;
}

} // namespace quorlin
