#pragma once

#include <QString>
#include <QTemporaryDir>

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
