// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "windows_save_file.h"

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>
#include <algorithm>
#include <span>
#include <string>
#include <windows.h>

namespace quorlin {

namespace {

std::wstring native(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

QString reason_of(DWORD code) {
    return qt_error_string(int(code));
}

// What another program holding the file open (or a byte range of it locked) reports.
bool is_held(DWORD code) {
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
           code == ERROR_ACCESS_DENIED || code == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

WindowsSaveCalls& current_calls() {
    static WindowsSaveCalls calls = platform_windows_save_calls();
    return calls;
}

// Growing pauses that add up to about a second: long enough for a scanner's look at a
// file just written, short enough for a save the user waits for.
constexpr DWORD short_pauses[] = {10, 20, 40, 80, 150, 200, 250, 250};
// About five seconds, where giving up leaves the text only under a temporary name.
constexpr DWORD long_pauses[] = {10, 20, 40, 80, 150, 200, 250, 250, 500, 500, 1000, 1000, 1000};

// Runs `attempt` (returning a system error code, 0 for success) again while the file is
// held, with the given pauses.
template <typename Attempt>
DWORD with_retries(Attempt attempt, std::span<const DWORD> pauses = short_pauses) {
    DWORD code = attempt();
    for (const DWORD pause : pauses) {
        if (code == ERROR_SUCCESS || !is_held(code))
            break;
        Sleep(pause);
        code = attempt();
    }
    return code;
}

bool write_all(HANDLE file, const char* data, qint64 size) {
    constexpr qint64 chunk = qint64(1) << 20;
    for (qint64 done = 0; done < size;) {
        const DWORD part = DWORD(std::min(chunk, size - done));
        if (const DWORD code = current_calls().write(file, data + done, part);
            code != ERROR_SUCCESS) {
            SetLastError(code);
            return false;
        }
        done += part;
    }
    return true;
}

// Copies what is left of `from` to `to`.
bool copy_rest(HANDLE from, HANDLE to) {
    constexpr DWORD chunk = 1 << 20;
    std::string buffer(chunk, '\0');
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(from, buffer.data(), chunk, &got, nullptr))
            return false;
        if (got == 0)
            return true;
        if (!write_all(to, buffer.data(), got))
            return false;
    }
}

// A file of our own beside `target` whose name no file has yet.
HANDLE create_beside(const QString& target, const char* role, DWORD access, QString& path) {
    const QFileInfo info(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = info.dir().filePath(QStringLiteral(".%1.quorlin-%2-%3")
                                                          .arg(info.fileName())
                                                          .arg(QLatin1String(role))
                                                          .arg(attempt));
        HANDLE file = CreateFileW(native(candidate).c_str(), access, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            path = candidate;
            return file;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

// How many names the file has; 1 when that cannot be told. Opening for its attributes
// alone is allowed whatever sharing its holders chose.
DWORD link_count(const QString& path) {
    HANDLE file = CreateFileW(native(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(file, &information);
    CloseHandle(file);
    return known ? information.nNumberOfLinks : 1;
}

} // namespace

WindowsSaveCalls platform_windows_save_calls() {
    WindowsSaveCalls calls;
    calls.replace = [](const std::wstring& replaced, const std::wstring& replacement) {
        return ReplaceFileW(replaced.c_str(), replacement.c_str(), nullptr,
                            REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                   ? DWORD(ERROR_SUCCESS)
                   : GetLastError();
    };
    calls.move = [](const std::wstring& from, const std::wstring& to) {
        return MoveFileExW(from.c_str(), to.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                   ? DWORD(ERROR_SUCCESS)
                   : GetLastError();
    };
    calls.write = [](void* file, const char* data, unsigned long size) {
        DWORD written = 0;
        if (!WriteFile(file, data, size, &written, nullptr))
            return GetLastError();
        return written == size ? DWORD(ERROR_SUCCESS) : DWORD(ERROR_WRITE_FAULT);
    };
    return calls;
}

WindowsSaveCalls use_windows_save_calls(WindowsSaveCalls calls) {
    std::swap(current_calls(), calls);
    return calls;
}

WindowsSaveFile::WindowsSaveFile(const QString& path) : target_(path) {
    // A symbolic link keeps pointing where it did: its target is the file rewritten.
    const QFileInfo info(path);
    if (info.isSymbolicLink())
        target_ = info.symLinkTarget();
    const DWORD attributes = GetFileAttributesW(native(target_).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            fail(QStringLiteral("a folder, not a file"));
            return;
        }
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            fail(QStringLiteral("the file is read-only (its read-only attribute is set)"));
            return;
        }
    }
    // Read access too: an in-place rewrite copies from it.
    HANDLE file = create_beside(target_, "new", GENERIC_READ | GENERIC_WRITE, temp_);
    if (file == INVALID_HANDLE_VALUE) {
        fail(QStringLiteral("cannot make a temporary file beside it: %1")
                 .arg(reason_of(GetLastError())));
        return;
    }
    temp_handle_ = file;
}

WindowsSaveFile::~WindowsSaveFile() {
    abandon();
}

void WindowsSaveFile::abandon() {
    if (temp_handle_) {
        CloseHandle(temp_handle_);
        temp_handle_ = nullptr;
    }
    if (!temp_.isEmpty()) {
        DeleteFileW(native(temp_).c_str());
        temp_.clear();
    }
}

bool WindowsSaveFile::fail(QString reason) {
    if (error_.isEmpty())
        error_ = std::move(reason);
    abandon();
    return false;
}

bool WindowsSaveFile::write(QByteArrayView bytes) {
    if (!error_.isEmpty())
        return false;
    if (!write_all(temp_handle_, bytes.data(), bytes.size()))
        return fail(reason_of(GetLastError()));
    return true;
}

bool WindowsSaveFile::commit() {
    if (!error_.isEmpty())
        return false;
    if (!FlushFileBuffers(temp_handle_))
        return fail(reason_of(GetLastError()));
    // ReplaceFileW and MoveFileExW need the temporary file closed.
    CloseHandle(temp_handle_);
    temp_handle_ = nullptr;
    if (GetFileAttributesW(native(target_).c_str()) == INVALID_FILE_ATTRIBUTES)
        return move_into_place(false);
    // A new file would leave the other names with the old bytes.
    if (link_count(target_) > 1)
        return rewrite_in_place(false);
    return replace();
}

bool WindowsSaveFile::replace() {
    const std::wstring target = native(target_);
    const std::wstring temp = native(temp_);
    // What the user set on the file stays, also where it ends up moved rather than
    // replaced; read-only never reaches here.
    constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if (const DWORD old = GetFileAttributesW(target.c_str());
        old != INVALID_FILE_ATTRIBUTES && (old & kept))
        SetFileAttributesW(temp.c_str(), old & kept);
    const DWORD code = with_retries([&] {
        // A holder without delete sharing is told apart first: a ReplaceFileW that fails
        // on it can leave its own pieces behind.
        HANDLE probe = CreateFileW(target.c_str(), DELETE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe == INVALID_HANDLE_VALUE)
            return GetLastError();
        CloseHandle(probe);
        return DWORD(current_calls().replace(target, temp));
    });
    switch (code) {
    case ERROR_SUCCESS:
        temp_.clear(); // it is the target now
        return true;
    case ERROR_FILE_NOT_FOUND:
        // Another program took the old file away first: the new one only has to move.
        return move_into_place(false);
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
    // Without a backup name this means the old file is gone and the new one still waits
    // under its temporary name.
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:
        // The old file lives on only under a name of ReplaceFileW's own, which we are not
        // told; the target's name is free.
        return move_into_place(true);
    default:
        break;
    }
    if (is_held(code))
        return rewrite_in_place(true);
    return fail(reason_of(code));
}

bool WindowsSaveFile::move_into_place(bool replaced) {
    const std::wstring target = native(target_);
    const std::wstring temp = native(temp_);
    const auto attempt = [&] { return DWORD(current_calls().move(temp, target)); };
    const DWORD code = replaced ? with_retries(attempt, long_pauses) : with_retries(attempt);
    if (code == ERROR_SUCCESS) {
        temp_.clear();
        return true;
    }
    if (!replaced)
        return fail(reason_of(code));
    // The temporary file is now the only copy of the text on disk: it stays, and the
    // reason says where it is.
    const QString kept = QDir::toNativeSeparators(temp_);
    temp_.clear();
    return fail(QStringLiteral("the old file was taken away, but the new one could not take "
                               "its name (%1); the text is in \"%2\"")
                    .arg(reason_of(code), kept));
}

bool WindowsSaveFile::rewrite_in_place(bool held) {
    // Shared with whoever holds it for reading and writing, as they shared it with us.
    HANDLE target = CreateFileW(native(target_).c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (target == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (held && is_held(code))
            return fail(
                QStringLiteral("the file is in use by another program (%1)").arg(reason_of(code)));
        return fail(reason_of(code));
    }
    // A scanner may be reading the file we just wrote: share it with readers, and wait
    // for one that holds it exclusively as for the target.
    HANDLE temp = INVALID_HANDLE_VALUE;
    const DWORD temp_code = with_retries([&] {
        temp = CreateFileW(native(temp_).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        return temp == INVALID_HANDLE_VALUE ? GetLastError() : DWORD(ERROR_SUCCESS);
    });
    if (temp_code != ERROR_SUCCESS) {
        CloseHandle(target);
        return fail(reason_of(temp_code));
    }
    // The old bytes first go to a flushed copy beside the file.
    QString backup_path;
    HANDLE backup = create_beside(target_, "old", GENERIC_WRITE, backup_path);
    const bool backed_up =
        backup != INVALID_HANDLE_VALUE && copy_rest(target, backup) && FlushFileBuffers(backup);
    const DWORD backup_code = GetLastError();
    if (backup != INVALID_HANDLE_VALUE)
        CloseHandle(backup);
    if (!backed_up) {
        if (!backup_path.isEmpty())
            DeleteFileW(native(backup_path).c_str());
        CloseHandle(temp);
        CloseHandle(target);
        return fail(
            QStringLiteral("cannot copy the old file beside it: %1").arg(reason_of(backup_code)));
    }
    LARGE_INTEGER start{};
    // A write that fails may still have put some of its bytes there: from the first
    // attempt on, the copy is what holds the old text.
    const bool touched = SetFilePointerEx(target, start, nullptr, FILE_BEGIN);
    const bool rewritten =
        touched && copy_rest(temp, target) && SetEndOfFile(target) && FlushFileBuffers(target);
    const DWORD code = GetLastError();
    CloseHandle(temp);
    CloseHandle(target);
    if (!rewritten) {
        if (!touched) {
            // Not a byte reached it: the old file is whole and the copy not needed.
            DeleteFileW(native(backup_path).c_str());
            return fail(reason_of(code));
        }
        return fail(QStringLiteral("%1; the old text is kept in \"%2\"")
                        .arg(reason_of(code), QDir::toNativeSeparators(backup_path)));
    }
    // The new bytes are on disk: the copy of the old ones has done its work.
    DeleteFileW(native(backup_path).c_str());
    DeleteFileW(native(temp_).c_str());
    temp_.clear();
    if (held) {
        qWarning("%s", qUtf8Printable(
                           QStringLiteral("quorlin: \"%1\" is held open by another program; it "
                                          "was written in place, after a copy of its old bytes")
                               .arg(QDir::toNativeSeparators(target_))));
    }
    return true;
}

} // namespace quorlin
