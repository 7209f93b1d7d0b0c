// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "shutdown_block.h"

#include "textarea.h"

#include <QMainWindow>
#include <QObject>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace quorlin {

namespace {

// A child of the main window, so that it goes, and drops the reason, while the window's
// own handle still exists (a widget deletes its children before its native window).
class ShutdownReason final : public QObject {
public:
    ShutdownReason(QMainWindow* window, ShutdownBlockEntryPoints entry_points)
        : QObject(window), window_(window), entry_points_(std::move(entry_points)) {}
    ShutdownReason(const ShutdownReason&) = delete;
    ShutdownReason& operator=(const ShutdownReason&) = delete;
    ~ShutdownReason() override { drop(); }

    void follow(bool saved) {
        if (saved)
            drop();
        else
            name();
    }

private:
    void name() {
        if (named_ || !entry_points_.create)
            return;
        // The handle the reason was given to is the one it is taken from, even if the
        // window's own changes later.
        handle_ = window_->winId();
        named_ = true;
        entry_points_.create(handle_, QString::fromUtf16(unsaved_shutdown_reason));
    }
    void drop() {
        if (!named_)
            return;
        named_ = false;
        if (entry_points_.destroy)
            entry_points_.destroy(handle_);
    }

    QMainWindow* window_;
    ShutdownBlockEntryPoints entry_points_;
    WId handle_ = 0;
    bool named_ = false;
};

} // namespace

ShutdownBlockEntryPoints platform_shutdown_block_entry_points() {
    ShutdownBlockEntryPoints entry_points;
#ifdef Q_OS_WIN
    entry_points.create = [](WId window, const QString& reason) {
        return ShutdownBlockReasonCreate(reinterpret_cast<HWND>(window),
                                         reinterpret_cast<const wchar_t*>(reason.utf16())) != FALSE;
    };
    entry_points.destroy = [](WId window) {
        return ShutdownBlockReasonDestroy(reinterpret_cast<HWND>(window)) != FALSE;
    };
#endif
    return entry_points;
}

void name_shutdown_reason_while_unsaved(Textarea& editor, ShutdownBlockEntryPoints entry_points) {
    auto* reason = new ShutdownReason(editor.master(), std::move(entry_points));
    reason->follow(editor.is_saved());
    QObject::connect(&editor, &Textarea::saved_changed, reason,
                     [reason](bool saved) { reason->follow(saved); });
}

} // namespace quorlin
