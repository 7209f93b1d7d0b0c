// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QtGlobal>

namespace quorlin {

// What an Open of a file of `file_size` bytes needs at its peak: its bytes, which the text
// is held as, and their index.
qint64 memory_needed_to_open(qint64 file_size);

// Memory the system can still give this process without swapping (Linux's MemAvailable,
// Windows' available physical memory); -1 where it cannot be told.
qint64 available_memory();

// Whether a file of `file_size` bytes can be opened with `available` bytes (-1: unknown,
// which does not stop an Open; running out of memory later still only ends the command).
bool fits_in_memory(qint64 file_size, qint64 available);

// Why a file of `file_size` bytes does not fit in `available` bytes of memory.
QString too_large_for_memory(qint64 file_size, qint64 available);

// Free space in `folder`'s file system for this process; -1 where it cannot be told.
qint64 available_disk(const QString& folder);

// Where Open holds the text of a file: in memory while it fits there; else, for a file
// larger than the memory, as its bytes in a file of the program's own in a folder (the
// temporary one), with only the index in memory.
struct TextHolding {
    QString folder; // empty: in memory
    QString error;  // set: neither has room, and why
};
// In memory while fits_in_memory(); else in `folder` while its free space (`disk`) holds
// the file's bytes with room to spare and the memory its index; else nowhere. A figure
// of -1 (unknown) counts as room.
TextHolding where_to_hold(qint64 file_size, qint64 memory, const QString& folder, qint64 disk);

} // namespace quorlin
