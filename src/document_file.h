#pragma once

#include <QByteArray>
#include <QByteArrayView>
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

} // namespace quorlin
