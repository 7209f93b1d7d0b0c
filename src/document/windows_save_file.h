// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArrayView>
#include <QString>
#include <functional>
#include <string>

namespace quorlin {

// The Windows calls whose failures a save has to survive, each returning 0 for success
// or the system's error code. What a disk or another program's timing does only now and
// then (a replacement that stops halfway, a write that fails after some bytes), tests
// stage by filling these in.
struct WindowsSaveCalls {
    // ReplaceFileW of `replaced` by `replacement`, without a backup name.
    std::function<unsigned long(const std::wstring& replaced, const std::wstring& replacement)>
        replace;
    // MoveFileExW of `from` to `to`, over a file there, written through.
    std::function<unsigned long(const std::wstring& from, const std::wstring& to)> move;
    // WriteFile of all `size` bytes to the open file `file` (a HANDLE).
    std::function<unsigned long(void* file, const char* data, unsigned long size)> write;
};

WindowsSaveCalls platform_windows_save_calls();
// The calls every save from now on makes (the platform's own by default); returns the
// ones it replaces. Set only while no save is under way.
WindowsSaveCalls use_windows_save_calls(WindowsSaveCalls calls);

// SafeFileWriter's way on Windows. The bytes go to a temporary file beside the target,
// which is flushed to disk and then put in place: ReplaceFileW over an existing file (so
// it keeps its attributes, security, alternate streams and creation time), MoveFileExW
// where there is none. While another program holds the file (a virus scanner or an
// indexer that opened it for a moment) the replacement is tried again for about a
// second. A file still held then without delete sharing, but open to writers, and a
// file with more than one hard link, is rewritten in place after a flushed copy of its
// old bytes beside it, removed once the new bytes are on disk. A read-only file fails
// before anything is written, its attribute left as it is. Once ReplaceFileW has taken
// the old file away without putting the new one in its place, the temporary file is the
// only copy of the text on disk: it is never deleted then, and a failure to move it into
// place names it in the reason.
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
    // `replaced`: the old file was taken away by our own ReplaceFileW.
    bool move_into_place(bool replaced);
    bool rewrite_in_place(bool held);

    QString target_;
    QString temp_;
    void* temp_handle_ = nullptr; // the temporary file's HANDLE while it is open
    QString error_;
};

} // namespace quorlin
