// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "scratch_mount.h"

#include <QFile>
#include <QProcess>

namespace {

// Stages file system failures by running the system's mount and umount programs on a temporary
// folder. Each run waits up to ten seconds and succeeds only on a normal exit with code 0; its
// merged output becomes the reason a test can report. The constructor mounts, the other methods
// then exhaust or lock the mount, and the destructor detaches it.
bool run(const QString& program, const QStringList& arguments, QString* output) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(10000)) {
        *output = program + QStringLiteral(" did not finish");
        return false;
    }
    *output = QString::fromLocal8Bit(process.readAll()).trimmed();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

bool root_tests_required() {
    return qEnvironmentVariableIntValue("QUORLIN_REQUIRE_ROOT_TESTS") == 1;
}

// A size of "64k" with the options "nr_inodes=8" gives "size=64k,nr_inodes=8".
ScratchMount::ScratchMount(const QString& size, const QString& options) {
    if (!dir_.isValid()) {
        reason_ = QStringLiteral("no temporary folder");
        return;
    }
    mounted_ = run(QStringLiteral("mount"),
                   {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                    QStringLiteral("size=") + size +
                        (options.isEmpty() ? QString() : QStringLiteral(",") + options),
                    QStringLiteral("tmpfs"), dir_.path()},
                   &reason_);
    if (!mounted_)
        reason_ = QStringLiteral("cannot mount a tmpfs (needs root): ") + reason_;
}

// This body runs before dir_ is destroyed, so the folder is unmounted before QTemporaryDir removes
// it. The lazy -l detaches it even while something still has it in use.
ScratchMount::~ScratchMount() {
    if (mounted_) {
        QString ignored;
        run(QStringLiteral("umount"), {QStringLiteral("-l"), dir_.path()}, &ignored);
    }
}

bool ScratchMount::remount_read_only() {
    return run(QStringLiteral("mount"),
               {QStringLiteral("-o"), QStringLiteral("remount,ro"), dir_.path()}, &reason_);
}

bool ScratchMount::fill_up() {
    QFile filler(file(QStringLiteral("filler")));
    if (!filler.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(4096, 'f');
    // QFile buffers writes, so only the flush shows whether the bytes reached the file system.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    // Byte by byte, to take the last partial page too.
    while (filler.write("f", 1) == 1 && filler.flush()) {
    }
    return true;
}

// Each file is closed at once but stays on the mount, keeping its inode without using up file
// descriptors. The first failed open counts as success.
bool ScratchMount::use_up_inodes() {
    for (int taken = 0; taken < 4096; ++taken) {
        QFile file(this->file(QStringLiteral("inode-%1").arg(taken)));
        if (!file.open(QIODevice::WriteOnly))
            return true;
    }
    return false; // more inodes than a small mount should have
}
