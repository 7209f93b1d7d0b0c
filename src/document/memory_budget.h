// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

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

} // namespace quorlin
