#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSaveFile>
#include <QString>

namespace quorlin {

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
};

// Reads a whole regular file. A directory, FIFO, socket or device fails at once
// instead of blocking or reading without end.
ReadResult read_whole_file(const QString& path);

// Replaces the file's content with `bytes` so that the old content stays intact
// until the new content is completely on disk: the bytes go to a temporary file in
// the same folder, which is synced and then renamed over the target. A symlink is
// followed (its target is rewritten, the link kept) and the file's permissions are
// kept. Only where the folder cannot take a new file is the file rewritten in place.
WriteResult write_whole_file(const QString& path, QByteArrayView bytes);

// write_whole_file() for content that arrives in pieces, with the same safety: nothing
// replaces the old file before commit(), and a writer dropped without commit() leaves
// the old file and no temporary one.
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

private:
    void fail(QString reason);

    QSaveFile file_;
    bool failed_ = false;
    QString error_; // why it failed first
};

} // namespace quorlin
