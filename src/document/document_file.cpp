#include "document_file.h"

#include <QFileInfo>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QFile>
#endif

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

class FdCloser {
public:
    explicit FdCloser(int fd) : fd_(fd) {}
    ~FdCloser() { ::close(fd_); }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;

private:
    int fd_;
};
#endif

} // namespace

ReadResult read_whole_file(const QString& path) {
#ifdef Q_OS_UNIX
    // O_NONBLOCK so that opening a FIFO cannot hang the window; the type check on the
    // open descriptor then rejects everything but a regular file.
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return read_failure(errno_text(errno));
    FdCloser closer(fd);

    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return read_failure(errno_text(errno));
    if (!S_ISREG(info.st_mode))
        return read_failure(QStringLiteral("not a regular file"));

    ReadResult result;
    // The size is only a hint: the file may grow or shrink while it is read.
    qsizetype capacity = static_cast<qsizetype>(info.st_size) + 1;
    result.bytes.resize(capacity);
    qsizetype filled = 0;
    for (;;) {
        if (filled == capacity) {
            capacity += capacity / 2 + 4096;
            result.bytes.resize(capacity);
        }
        const ssize_t got =
            ::read(fd, result.bytes.data() + filled, static_cast<size_t>(capacity - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return read_failure(errno_text(errno));
        }
        if (got == 0)
            break;
        filled += got;
    }
    result.bytes.truncate(filled);
    result.bytes.squeeze();
    result.ok = true;
    return result;
#else
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return read_failure(QStringLiteral("not a regular file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return read_failure(file.errorString());
    ReadResult result;
    result.bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return read_failure(file.errorString());
    result.ok = true;
    return result;
#endif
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
    if (!file_.open(QIODevice::WriteOnly)) {
        failed_ = true;
        error_ = file_.errorString();
    }
}

void SafeFileWriter::fail(QString reason) {
    failed_ = true;
    error_ = std::move(reason);
    file_.cancelWriting();
}

bool SafeFileWriter::write(QByteArrayView bytes) {
    if (failed_)
        return false;
    // Every write is checked: a short write on a full disk must fail the save, never
    // reach commit().
    constexpr qsizetype chunk = qsizetype(1) << 20;
    for (qsizetype done = 0; done < bytes.size();) {
        const qsizetype part = std::min(chunk, bytes.size() - done);
        const qint64 written = file_.write(bytes.data() + done, part);
        if (written != part) {
            fail(file_.error() != QFileDevice::NoError ? file_.errorString()
                                                       : QStringLiteral("short write"));
            return false;
        }
        done += part;
    }
    return true;
}

WriteResult SafeFileWriter::commit() {
    WriteResult result;
    if (failed_) {
        result.error = error_;
        return result;
    }
    // QSaveFile does not notice a failure of its own final flush, and ignores the
    // result of its sync; both are checked here so that commit() only ever renames a
    // complete file over the old one.
    if (!file_.flush()) {
        fail(file_.errorString());
        result.error = error_;
        return result;
    }
#ifdef Q_OS_UNIX
    if (::fsync(file_.handle()) != 0) {
        fail(errno_text(errno));
        result.error = error_;
        return result;
    }
#endif
    if (!file_.commit()) {
        failed_ = true;
        error_ = file_.errorString();
        result.error = error_;
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace quorlin
