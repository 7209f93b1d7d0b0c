// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "busy_cursor.h"

#include <QCursor>
#include <QGuiApplication>
#include <atomic>

#ifdef QUORLIN_X11
#include <xcb/xcb.h>
#endif

namespace quorlin {

namespace {

std::atomic<bool> shown{false};

// Makes the window system show the cursor now, without handling any event (which
// QGuiApplication::sync() would). Windows changes it at once; X11 needs its requests
// sent.
void tell_window_system() {
#ifdef QUORLIN_X11
    // (Other platforms may answer as X11 without an XCB connection of their own.)
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (xcb_connection_t* connection = x11 ? x11->connection() : nullptr)
        xcb_flush(connection);
#endif
}

} // namespace

bool busy_cursor_shown() {
    return shown;
}

void show_busy_cursor() {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    tell_window_system();
    shown = true;
}

void hide_busy_cursor() {
    shown = false;
    QGuiApplication::restoreOverrideCursor();
    tell_window_system();
}

} // namespace quorlin
