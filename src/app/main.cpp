// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Start-up: DPI awareness, the application, the main window shown, the event loop.

#include "dpi_awareness.h"
#include "main_window.h"
#include "message_output.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    quorlin::route_messages_to_stderr();
    quorlin::prepare_dpi_awareness(quorlin::platform_dpi_entry_points());

    // Command-line arguments are ignored: Qt sees only the program name, so no option
    // of Qt's own can change how the program starts either.
    int qt_argc = argc > 0 ? 1 : 0;
    QApplication app(qt_argc, argv);
    quorlin::show_main_window(app);
    return QApplication::exec();
}
