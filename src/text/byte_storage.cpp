// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "byte_storage.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <cstdint>
#include <cstdlib>
#include <utility>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace quorlin {

ByteStorage::ByteStorage(qint64 size) {
    if (size <= 0)
        return;
    bytes_ = static_cast<char*>(std::malloc(std::size_t(size)));
    if (!bytes_)
        return;
    size_ = size;
#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE)
    // Gigabytes read into fresh memory fault in page by page; huge pages, where the
    // system hands them out on request, make that a five-hundredth of the faults.
    constexpr std::uintptr_t page = 4096;
    const auto begin = reinterpret_cast<std::uintptr_t>(bytes_);
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t last = (begin + std::uintptr_t(size)) & ~(page - 1);
    if (last > first + (std::uintptr_t(4) << 20))
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

ByteStorage ByteStorage::on_disk(qint64 size, const QString& folder, QString* error) {
    ByteStorage storage;
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return ByteStorage();
    };
    if (size <= 0)
        return storage;
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(folder);
    int fd = -1;
#ifdef O_TMPFILE
    // A file without a name from the start: nothing else can open it, and it is gone
    // however the program ends.
    do {
        fd = ::open(native.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
#endif
    if (fd < 0) {
        // A file system without such files: a name of our own, taken away at once.
        QByteArray name = native + "/.quorlin-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            return fail(qt_error_string(errno));
        ::unlink(name.constData());
    }
    // Reserved now: a write to a mapped file on a full disk would kill the program.
    int failed;
    do {
        failed = ::posix_fallocate(fd, 0, off_t(size));
    } while (failed == EINTR);
    if (failed != 0) {
        ::close(fd);
        return fail(qt_error_string(failed));
    }
    void* const bytes =
        ::mmap(nullptr, std::size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    const int mapping_error = errno;
    ::close(fd); // the mapping keeps the file
    if (bytes == MAP_FAILED)
        return fail(qt_error_string(mapping_error));
    storage.bytes_ = static_cast<char*>(bytes);
#elif defined(Q_OS_WIN)
    const QString path = QDir::toNativeSeparators(QDir(folder).filePath(
        QStringLiteral("quorlin-%1.tmp")
            .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'))));
    // No sharing, and deleted once its last handle closes, also when the program ends
    // any other way; the handle is held as long as the room is.
    HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()),
                              GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return fail(qt_error_string(int(GetLastError())));
    // Setting the end allocates the space: a full disk fails here, not in a later write.
    LARGE_INTEGER end;
    end.QuadPart = size;
    HANDLE mapping = nullptr;
    void* view = nullptr;
    if (SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file))
        mapping =
            CreateFileMappingW(file, nullptr, PAGE_READWRITE, DWORD(std::uint64_t(size) >> 32),
                               DWORD(std::uint64_t(size) & 0xFFFFFFFFu), nullptr);
    if (mapping)
        view = MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, SIZE_T(size));
    if (!view) {
        const QString reason = qt_error_string(int(GetLastError()));
        if (mapping)
            CloseHandle(mapping);
        CloseHandle(file);
        return fail(reason);
    }
    storage.bytes_ = static_cast<char*>(view);
    storage.file_ = file;
    storage.mapping_ = mapping;
#else
    Q_UNUSED(folder);
    return fail(QStringLiteral("not on this system"));
#endif
    storage.size_ = size;
    storage.mapped_ = true;
    return storage;
}

ByteStorage::ByteStorage(ByteStorage&& other) noexcept {
    *this = std::move(other);
}

ByteStorage& ByteStorage::operator=(ByteStorage&& other) noexcept {
    if (this != &other) {
        release();
        bytes_ = std::exchange(other.bytes_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, false);
#ifdef Q_OS_WIN
        file_ = std::exchange(other.file_, nullptr);
        mapping_ = std::exchange(other.mapping_, nullptr);
#endif
    }
    return *this;
}

ByteStorage::~ByteStorage() {
    release();
}

void ByteStorage::release() {
    if (mapped_) {
#ifdef Q_OS_UNIX
        ::munmap(bytes_, std::size_t(size_));
#elif defined(Q_OS_WIN)
        UnmapViewOfFile(bytes_);
        CloseHandle(mapping_);
        CloseHandle(file_); // and the file goes
        file_ = mapping_ = nullptr;
#endif
    } else {
        std::free(bytes_);
    }
    bytes_ = nullptr;
    size_ = 0;
    mapped_ = false;
}

bool ByteStorage::resize(qint64 size) {
    if (size <= 0) {
        release();
        return true;
    }
    if (mapped_)
        return false;
    void* grown = std::realloc(bytes_, std::size_t(size));
    if (!grown)
        return false;
    bytes_ = static_cast<char*>(grown);
    size_ = size;
    return true;
}

} // namespace quorlin
