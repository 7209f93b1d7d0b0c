// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>

namespace quorlin {

#ifdef Q_OS_WIN
class WindowsSaveFile;
#endif

struct ReadResult {
    bool ok = false;
    QByteArray bytes;
    QString error; // the system's reason when !ok
};

struct WriteResult {
    bool ok = false;
    QString error; // the system's reason when !ok
    // Unpaired UTF-16 surrogate halves of the text written as U+FFFD (save_document).
    qsizetype replaced_surrogates = 0;
    // The user stopped it (save_text with a WorkProgress).
    bool cancelled = false;
};

// A regular file opened for reads at any offset, from several threads at once. Opening
// makes the checks of read_file_blocks(): a directory, FIFO, socket or device fails at
// once instead of blocking or reading without end, and so does a file too large for this
// machine's memory (unless told otherwise).
class PositionalFile {
public:
    // Whether opening checks that the file fits in memory (Memory), or leaves where its
    // bytes go to the caller (None).
    enum class SizeCheck { Memory, None };
    explicit PositionalFile(const QString& path, SizeCheck check = SizeCheck::Memory);
    PositionalFile(const PositionalFile&) = delete;
    PositionalFile& operator=(const PositionalFile&) = delete;
    ~PositionalFile();

    bool is_open() const { return open_; }
    // The size the file had when opened: only a hint, as it may change while read.
    qint64 size() const { return size_; }
    // Up to `size` bytes at `offset` into `into`: how many were read, fewer only at the
    // end of the file; -1 when reading failed (error() then says why).
    qint64 read_at(qint64 offset, char* into, qint64 size) const;
    // Why the file did not open, or why the first failed read failed.
    QString error() const;

private:
    qint64 fail(QString reason) const;

    bool open_ = false;
    qint64 size_ = 0;
    mutable std::mutex mutex_; // guards error_ (and elsewhere than Unix, file_)
    mutable QString error_;
#ifdef Q_OS_UNIX
    int fd_ = -1;
#else
    mutable QFile file_;
#endif
};

// Reads a whole regular file. A directory, FIFO, socket or device fails at once
// instead of blocking or reading without end.
ReadResult read_whole_file(const QString& path);
// The same checks, then the file handed to `sink` in blocks of about a megabyte with the
// size the file had when opened; `sink` returns false to stop (the result is then not
// ok, with an empty error).
ReadResult read_file_blocks(const QString& path,
                            const std::function<bool(QByteArrayView block, qint64 size)>& sink);

// Replaces the file's content with `bytes` so that the old content stays intact
// until the new content is completely on disk: the bytes go to a temporary file in
// the same folder, which is synced and then renamed over the target. A symlink is
// followed (its target is rewritten, the link kept); the file's permissions are kept,
// and its owner and group where the process may set them. Where the folder cannot take
// a new file, the file is rewritten in place. A file with more than one hard link is
// rewritten in place too, so that every link keeps seeing it, after a synced copy of
// its old bytes beside it; the copy is removed once the new bytes are synced, and a
// failure in between says in its reason which file holds the old bytes.
WriteResult write_whole_file(const QString& path, QByteArrayView bytes);

// write_whole_file() for content that arrives in pieces, with the same safety: nothing
// replaces the old file before commit(), and a writer dropped without commit() leaves
// the old file and no temporary one. On Windows WindowsSaveFile does the work.
class SafeFileWriter {
public:
    explicit SafeFileWriter(const QString& path);
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    // Appends the bytes. False once anything has failed; nothing is written after that.
    bool write(QByteArrayView bytes);
    // Flushes and syncs the file and puts it in place; otherwise the first failure's
    // reason.
    WriteResult commit();
    // Gives up for a reason of the caller's (out of memory): nothing more is written, and
    // the result says why, or why it failed first, naming the copy of the old bytes where
    // the file is being rewritten in place.
    WriteResult abandon(const QString& reason);
    // Whether the file itself is being rewritten (it has other hard links): stopping now
    // would leave it half written.
    bool rewrites_in_place() const { return in_place_ != nullptr; }

    ~SafeFileWriter();

private:
    void fail(QString reason);
    QFileDevice& out();
    bool start_in_place(const QString& path);
    void start_writeback(qsizetype written);

    QSaveFile file_;
    // Set when the file is rewritten in place (it has other hard links).
    std::unique_ptr<QFile> in_place_;
    QString backup_path_;       // the old bytes' copy, while an in-place write is under way
    qint64 written_ = 0;        // bytes written so far
    qint64 handed_to_disk_ = 0; // of which the disk was asked to start writing
    bool target_touched_ = false;
    bool committed_ = false;
    bool failed_ = false;
    QString error_; // why it failed first
#ifdef Q_OS_WIN
    std::unique_ptr<WindowsSaveFile> windows_;
#endif
};

} // namespace quorlin
