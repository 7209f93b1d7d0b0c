// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QtGlobal>

namespace quorlin {

// Room for the bytes of an opened text: an allocation of the C library's, which can grow
// in place, or, for a text larger than the memory, a file of the program's own that no
// other program can reach, mapped into memory so that the system keeps in memory only the
// parts in use.
class ByteStorage {
public:
    ByteStorage() = default;
    // Room for `size` bytes in memory, not cleared; empty when it cannot be had.
    explicit ByteStorage(qint64 size);
    // Room for `size` bytes in a new file in `folder`: gone from the folder from the start
    // (or, where the system cannot do that, marked to go once the program lets it go or
    // ends), its disk space reserved, so that writing to it cannot fail later. Empty when
    // it cannot be had; `error` then says why.
    static ByteStorage on_disk(qint64 size, const QString& folder, QString* error = nullptr);

    ByteStorage(ByteStorage&& other) noexcept;
    ByteStorage& operator=(ByteStorage&& other) noexcept;
    ByteStorage(const ByteStorage&) = delete;
    ByteStorage& operator=(const ByteStorage&) = delete;
    ~ByteStorage();

    char* data() const { return bytes_; }
    qint64 size() const { return size_; }
    bool empty() const { return !bytes_; }
    bool is_on_disk() const { return mapped_; }
    // Grows (or shrinks) room in memory to `size`, keeping what fits; false when it
    // cannot (always for room on disk).
    bool resize(qint64 size);

private:
    void release();

    char* bytes_ = nullptr;
    qint64 size_ = 0;
    bool mapped_ = false;
#ifdef Q_OS_WIN
    void* file_ = nullptr;    // the file's handle, held open: it is deleted when closed
    void* mapping_ = nullptr; // its mapping's
#endif
};

} // namespace quorlin
