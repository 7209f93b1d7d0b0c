// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "document_file.h"

#include "memory_budget.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/vfs.h>
#endif
#ifdef Q_OS_WIN
#include "windows_save_file.h"
#endif
#include <QFile>

namespace quorlin {

namespace {

ReadResult read_failure(QString reason) {
    ReadResult result;
    result.error = std::move(reason);
    return result;
}

#ifdef Q_OS_UNIX
QString errno_text(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}
#endif

#ifdef Q_OS_UNIX
// A large file about to be replaced, held open over the rename so that it is freed when
// it is closed, on a thread of its own (close_in_background): freeing a large file's
// blocks takes most of a second per gigabyte, which the save need not wait for. Not on
// SMB shares, where an open file may refuse to be replaced. -1 when not held.
int hold_large_file(const QString& path) {
    constexpr off_t large = off_t(64) << 20;
    const int handle =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (handle < 0)
        return -1;
    struct stat info {};
    bool hold = ::fstat(handle, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= large;
#ifdef Q_OS_LINUX
    struct statfs where {};
    constexpr unsigned long smb[] = {0x517B, 0xFF534D42, 0xFE534D42};
    hold = hold && ::fstatfs(handle, &where) == 0 &&
           std::find(std::begin(smb), std::end(smb), static_cast<unsigned long>(where.f_type)) ==
               std::end(smb);
#endif
    if (!hold) {
        ::close(handle);
        return -1;
    }
    return handle;
}

void close_in_background(int handle) {
    if (handle < 0)
        return;
    // The file is in place by now: no thread to be had (or no memory for one) only means
    // closing it here.
    try {
        std::thread([handle] { ::close(handle); }).detach();
    } catch (...) {
        ::close(handle);
    }
}
#endif

} // namespace

PositionalFile::PositionalFile(const QString& path, SizeCheck check) {
#ifdef Q_OS_UNIX
    // O_NONBLOCK so that opening a FIFO cannot hang the window; the type check on the
    // open descriptor then rejects everything but a regular file.
    const QByteArray native = QFile::encodeName(path);
    do {
        fd_ = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        error_ = errno_text(errno);
        return;
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        error_ = errno_text(errno);
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        error_ = QStringLiteral("not a regular file");
        return;
    }
    size_ = qint64(info.st_size);
#else
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        error_ = QStringLiteral("not a regular file");
        return;
    }
    file_.setFileName(path);
    if (!file_.open(QIODevice::ReadOnly)) {
        error_ = file_.errorString();
        return;
    }
    size_ = file_.size();
#endif
    // A file too large for this machine fails before a byte is read, instead of after
    // reading gigabytes.
    if (const qint64 available = check == SizeCheck::Memory ? available_memory() : -1;
        !fits_in_memory(size_, available)) {
        error_ = too_large_for_memory(size_, available);
        return;
    }
    open_ = true;
}

PositionalFile::~PositionalFile() {
#ifdef Q_OS_UNIX
    if (fd_ >= 0)
        ::close(fd_);
#endif
}

qint64 PositionalFile::read_at(qint64 offset, char* into, qint64 size) const {
    if (!open_)
        return -1;
    qint64 done = 0;
#ifdef Q_OS_UNIX
    // pread() keeps no file position, so threads may read at once.
    while (done < size) {
        const ssize_t got =
            ::pread(fd_, into + done, static_cast<size_t>(size - done), off_t(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno_text(errno));
        }
        if (got == 0)
            break;
        done += got;
    }
#else
    const std::lock_guard lock(mutex_);
    if (!file_.seek(offset))
        return fail(file_.errorString());
    while (done < size) {
        const qint64 got = file_.read(into + done, size - done);
        if (got < 0)
            return fail(file_.errorString());
        if (got == 0)
            break;
        done += got;
    }
#endif
    return done;
}

qint64 PositionalFile::fail(QString reason) const {
#ifdef Q_OS_UNIX
    const std::lock_guard lock(mutex_);
#endif
    if (error_.isEmpty())
        error_ = std::move(reason);
    return -1;
}

QString PositionalFile::error() const {
    const std::lock_guard lock(mutex_);
    return error_;
}

ReadResult read_file_blocks(const QString& path,
                            const std::function<bool(QByteArrayView block, qint64 size)>& sink) {
    // A megabyte at a time: big enough for few system calls, small beside any document
    // worth reading in blocks.
    constexpr qsizetype block_size = 1 << 20;
    const PositionalFile file(path);
    if (!file.is_open())
        return read_failure(file.error());
    QByteArray block(block_size, Qt::Uninitialized);
    // The size is only a hint: the file may grow or shrink while it is read.
    for (qint64 offset = 0;;) {
        const qint64 got = file.read_at(offset, block.data(), block.size());
        if (got < 0)
            return read_failure(file.error());
        if (got == 0)
            break;
        if (!sink(QByteArrayView(block.constData(), got), file.size()))
            return read_failure(QString());
        offset += got;
    }
    ReadResult result;
    result.ok = true;
    return result;
}

ReadResult read_whole_file(const QString& path) {
    QByteArray bytes;
    qsizetype filled = 0;
    ReadResult result = read_file_blocks(path, [&](QByteArrayView block, qint64 size) {
        if (bytes.isEmpty())
            bytes.resize(qsizetype(size) + 1); // one allocation when the size holds
        if (filled + block.size() > bytes.size())
            bytes.resize(filled + block.size() + bytes.size() / 2);
        std::memcpy(bytes.data() + filled, block.data(), std::size_t(block.size()));
        filled += block.size();
        return true;
    });
    if (!result.ok)
        return result;
    bytes.truncate(filled);
    bytes.squeeze();
    result.bytes = std::move(bytes);
    return result;
}

WriteResult write_whole_file(const QString& path, QByteArrayView bytes) {
    SafeFileWriter file(path);
    file.write(bytes);
    return file.commit();
}

SafeFileWriter::SafeFileWriter(const QString& path) : file_(path) {
    file_.setDirectWriteFallback(true);
    // A FIFO, socket or device (also behind a link) is no document: QSaveFile would put
    // a regular file in its place, so that a save to /dev/null replaced the device.
    const QFileInfo target(path);
    if (target.exists() && !target.isFile() && !target.isDir()) {
        failed_ = true;
        error_ = QStringLiteral("not a regular file");
        return;
    }
#ifdef Q_OS_WIN
    windows_ = std::make_unique<WindowsSaveFile>(path);
    if (!windows_->error().isEmpty()) {
        failed_ = true;
        error_ = windows_->error();
    }
    return;
#endif
#ifdef Q_OS_UNIX
    struct stat old {};
    const bool existed =
        ::stat(QFile::encodeName(path).constData(), &old) == 0 && S_ISREG(old.st_mode);
    // A rename would leave the other links with the old bytes.
    if (existed && old.st_nlink > 1) {
        start_in_place(path);
        return;
    }
#endif
    if (!file_.open(QIODevice::WriteOnly)) {
        failed_ = true;
        error_ = file_.errorString();
        return;
    }
#ifdef Q_OS_UNIX
    // The new file is the process's; it takes over the old one's owner and group where
    // the process may give them (root may; others may keep a group they belong to).
    if (existed) {
        struct stat made {};
        if (::fstat(file_.handle(), &made) == 0 &&
            (made.st_uid != old.st_uid || made.st_gid != old.st_gid)) {
            if (::fchown(file_.handle(), old.st_uid, old.st_gid) != 0) {
                // Not allowed the owner: at least the group, where the process is in it.
                const int group_kept = ::fchown(file_.handle(), uid_t(-1), old.st_gid);
                Q_UNUSED(group_kept);
            }
        }
    }
#endif
}

// An in-place write dropped unfinished keeps its copy of the old bytes.
SafeFileWriter::~SafeFileWriter() = default;

bool SafeFileWriter::start_in_place(const QString& path) {
    in_place_ = std::make_unique<QFile>(path);
    // The old bytes first go to a synced copy beside the file.
    const QFileInfo info(path);
    QFile old(path);
    if (!old.open(QIODevice::ReadOnly)) {
        fail(old.errorString());
        return false;
    }
    for (int attempt = 0; backup_path_.isEmpty() && attempt < 100; ++attempt) {
        const QString candidate = info.dir().filePath(
            QStringLiteral(".%1.quorlin-old-%2").arg(info.fileName()).arg(attempt));
        if (!QFileInfo::exists(candidate))
            backup_path_ = candidate;
    }
    QFile backup(backup_path_);
    if (backup_path_.isEmpty() || !backup.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        fail(backup_path_.isEmpty() ? QStringLiteral("no name for a copy of the old file")
                                    : backup.errorString());
        backup_path_.clear();
        return false;
    }
    const auto give_up = [&](const QString& reason) {
        backup.close();
        QFile::remove(backup_path_);
        backup_path_.clear();
        fail(reason);
        return false;
    };
    constexpr qint64 chunk = qint64(1) << 20;
    for (;;) {
        const QByteArray bytes = old.read(chunk);
        if (old.error() != QFileDevice::NoError)
            return give_up(old.errorString());
        if (bytes.isEmpty())
            break;
        if (backup.write(bytes) != bytes.size())
            return give_up(backup.errorString());
    }
    if (!backup.flush())
        return give_up(backup.errorString());
#ifdef Q_OS_UNIX
    if (::fsync(backup.handle()) != 0)
        return give_up(errno_text(errno));
#endif
    backup.close();
    if (!in_place_->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const QString reason = in_place_->errorString();
        QFile::remove(backup_path_);
        backup_path_.clear();
        fail(reason);
        return false;
    }
    target_touched_ = true;
    return true;
}

QFileDevice& SafeFileWriter::out() {
    if (in_place_)
        return *in_place_;
    return file_;
}

void SafeFileWriter::fail(QString reason) {
    failed_ = true;
    if (in_place_ && target_touched_ && !backup_path_.isEmpty())
        reason += QStringLiteral("; the old text is kept in \"%1\"").arg(backup_path_);
    error_ = std::move(reason);
    if (!in_place_)
        file_.cancelWriting();
#ifdef Q_OS_WIN
    if (windows_)
        windows_->abandon();
#endif
}

bool SafeFileWriter::write(QByteArrayView bytes) {
    if (failed_)
        return false;
#ifdef Q_OS_WIN
    if (windows_) {
        if (!windows_->write(bytes)) {
            fail(windows_->error());
            return false;
        }
        return true;
    }
#endif
    // Every write is checked: a short write on a full disk must fail the save, never
    // reach commit().
    constexpr qsizetype chunk = qsizetype(1) << 20;
    for (qsizetype done = 0; done < bytes.size();) {
        const qsizetype part = std::min(chunk, bytes.size() - done);
        const qint64 written = out().write(bytes.data() + done, part);
        if (written != part) {
            fail(out().error() != QFileDevice::NoError ? out().errorString()
                                                       : QStringLiteral("short write"));
            return false;
        }
        done += part;
    }
    start_writeback(bytes.size());
    return true;
}

void SafeFileWriter::start_writeback([[maybe_unused]] qsizetype written) {
#ifdef Q_OS_LINUX
    // The disk starts on what is written while the rest is still being written, so that
    // the sync in commit() waits for the last stretch only, not for a whole large file.
    // A hint: a failure here changes nothing, the sync still decides.
    constexpr qint64 stretch = qint64(8) << 20;
    written_ += written;
    if (written_ - handed_to_disk_ >= stretch && out().flush()) {
        ::sync_file_range(out().handle(), handed_to_disk_, written_ - handed_to_disk_,
                          SYNC_FILE_RANGE_WRITE);
        handed_to_disk_ = written_;
    }
#endif
}

WriteResult SafeFileWriter::abandon(const QString& reason) {
    if (!failed_)
        fail(reason);
    WriteResult result;
    result.error = error_;
    return result;
}

WriteResult SafeFileWriter::commit() {
    WriteResult result;
    if (failed_) {
        result.error = error_;
        return result;
    }
#ifdef Q_OS_WIN
    if (windows_) {
        if (!windows_->commit()) {
            fail(windows_->error());
            result.error = error_;
            return result;
        }
        committed_ = true;
        result.ok = true;
        return result;
    }
#endif
    // QSaveFile does not notice a failure of its own final flush, and ignores the
    // result of its sync; both are checked here so that commit() only ever renames a
    // complete file over the old one.
    if (!out().flush()) {
        fail(out().errorString());
        result.error = error_;
        return result;
    }
#ifdef Q_OS_UNIX
    if (::fsync(out().handle()) != 0) {
        fail(errno_text(errno));
        result.error = error_;
        return result;
    }
#endif
    if (in_place_) {
        in_place_->close();
        // The new bytes are on disk: the copy of the old ones has done its work.
        QFile::remove(backup_path_);
        backup_path_.clear();
        committed_ = true;
        result.ok = true;
        return result;
    }
#ifdef Q_OS_UNIX
    const int replaced = hold_large_file(file_.fileName());
#endif
    const bool renamed = file_.commit();
#ifdef Q_OS_UNIX
    close_in_background(replaced);
#endif
    if (!renamed) {
        failed_ = true;
        error_ = file_.errorString();
        result.error = error_;
        return result;
    }
    committed_ = true;
    result.ok = true;
    return result;
}

} // namespace quorlin
