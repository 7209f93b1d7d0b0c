// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArrayView>
#include <QString>

namespace quorlin {

// SafeFileWriter's way on Windows. The bytes go to a temporary file beside the target,
// which is flushed to disk and then put in place: ReplaceFileW over an existing file (so
// it keeps its attributes, security, alternate streams and creation time), MoveFileExW
// where there is none. While another program holds the file (a virus scanner or an
// indexer that opened it for a moment) the replacement is tried again for about a
// second. A file still held then without delete sharing, but open to writers, and a
// file with more than one hard link, is rewritten in place after a flushed copy of its
// old bytes beside it, removed once the new bytes are on disk. A read-only file fails
// before anything is written, its attribute left as it is.
class WindowsSaveFile {
public:
    explicit WindowsSaveFile(const QString& path);
    WindowsSaveFile(const WindowsSaveFile&) = delete;
    WindowsSaveFile& operator=(const WindowsSaveFile&) = delete;
    // Without commit(), the temporary file goes and the target stays as it was.
    ~WindowsSaveFile();

    // Empty while all is well; otherwise why the save failed.
    const QString& error() const { return error_; }
    bool write(QByteArrayView bytes);
    bool commit();
    // Drops the temporary file after a failure elsewhere.
    void abandon();

private:
    bool fail(QString reason);
    bool replace();
    bool move_into_place();
    bool rewrite_in_place(bool held);

    QString target_;
    QString temp_;
    void* temp_handle_ = nullptr; // the temporary file's HANDLE while it is open
    QString error_;
};

} // namespace quorlin
