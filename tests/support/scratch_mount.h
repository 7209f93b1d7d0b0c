// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QTest>

// A small tmpfs mounted for one test, to stage a full or read-only file system for
// real. Mounting needs root; without it, is_mounted() is false and reason() says why.
class ScratchMount {
public:
    // `options` are further tmpfs mount options, such as "nr_inodes=8".
    explicit ScratchMount(const QString& size, const QString& options = QString());
    ~ScratchMount();
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool is_mounted() const { return mounted_; }
    const QString& reason() const { return reason_; }
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

    bool remount_read_only();
    // Fills the file system up so that no further byte can be written.
    bool fill_up();
    // Takes every free inode, so that no further file can be made (mount with a small
    // nr_inodes); space is left.
    bool use_up_inodes();

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    QString reason_;
};

// Whether a test that needs root (a mount, another user) must run rather than skip: set
// QUORLIN_REQUIRE_ROOT_TESTS=1 where the tests run as root, as CI does, so that such a
// test can never be skipped there unseen.
bool root_tests_required();

// Skips the test with the reason, or fails it where root tests are required.
#define QUORLIN_SKIP_UNLESS_REQUIRED(reason)                                                       \
    do {                                                                                           \
        if (root_tests_required())                                                                 \
            QFAIL(qPrintable(QStringLiteral("required test cannot run: ") + (reason)));            \
        QSKIP(qPrintable(reason));                                                                 \
    } while (false)

// The test goes on only on a mounted scratch file system.
#define QUORLIN_MOUNT_OR_SKIP(mount)                                                               \
    do {                                                                                           \
        if (!(mount).is_mounted())                                                                 \
            QUORLIN_SKIP_UNLESS_REQUIRED((mount).reason());                                        \
    } while (false)
