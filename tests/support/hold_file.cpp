// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Holds a file open as another program might (a virus scanner, an indexer, an editor),
// for the Windows save tests: hold_file PATH SHARING MILLISECONDS, where SHARING is
// read-write-delete, read-write, read or none. It opens the file for reading with that
// sharing, prints "holding" once it has it, and closes it after MILLISECONDS, or once
// standard input ends when that is 0.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <windows.h>

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fputs("usage: hold_file PATH SHARING MILLISECONDS\n", stderr);
        return 2;
    }
    DWORD sharing = 0;
    if (std::strcmp(argv[2], "read-write-delete") == 0)
        sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    else if (std::strcmp(argv[2], "read-write") == 0)
        sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
    else if (std::strcmp(argv[2], "read") == 0)
        sharing = FILE_SHARE_READ;
    else if (std::strcmp(argv[2], "none") != 0) {
        std::fprintf(stderr, "hold_file: unknown sharing %s\n", argv[2]);
        return 2;
    }
    // The path arrives in the process's code page; the tests use plain ASCII names.
    HANDLE file = CreateFileA(argv[1], GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "hold_file: cannot open %s: error %lu\n", argv[1], GetLastError());
        return 1;
    }
    std::fputs("holding\n", stdout);
    std::fflush(stdout);
    if (const long milliseconds = std::atol(argv[3]); milliseconds > 0) {
        Sleep(DWORD(milliseconds));
    } else {
        while (std::fgetc(stdin) != EOF) {
        }
    }
    CloseHandle(file);
    return 0;
}
