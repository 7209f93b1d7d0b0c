// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "memory_budget.h"

#include <QFile>
#include <QStorageInfo>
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

QString too_large_for_memory(qint64 file_size, qint64 available) {
    constexpr qint64 mib = 1024 * 1024;
    return QStringLiteral("too large for this machine's memory (%1 MiB; Open needs %2 MiB, "
                          "%3 MiB are free)")
        .arg(file_size / mib)
        .arg(memory_needed_to_open(file_size) / mib)
        .arg(available / mib);
}

qint64 available_disk(const QString& folder) {
    const QStorageInfo storage(folder);
    return storage.isValid() && storage.isReady() ? storage.bytesAvailable() : -1;
}

TextHolding where_to_hold(qint64 file_size, qint64 memory, const QString& folder, qint64 disk) {
    TextHolding holding;
    if (fits_in_memory(file_size, memory))
        return holding;
    constexpr qint64 mib = 1024 * 1024;
    // On disk the memory holds only the index, and the folder keeps some room for
    // everything else that writes there.
    const qint64 index_memory = memory_needed_to_open(file_size) - file_size;
    const qint64 disk_needed = file_size + std::min(file_size / 16, 1024 * mib) + 64 * mib;
    if ((disk < 0 || disk_needed <= disk) && index_memory <= memory) {
        holding.folder = folder;
        return holding;
    }
    // One arg() for all three, so that a folder named with "%2" stays as it is.
    holding.error =
        too_large_for_memory(file_size, memory) +
        QStringLiteral(" and for the free space of %1 (%2 MiB needed, %3 MiB free)")
            .arg(folder, QString::number(disk_needed / mib), QString::number(disk / mib));
    return holding;
}

} // namespace quorlin
