// Start-up: DPI awareness, the main window, its icon, the editor, the event loop.

#include "dpi_awareness.h"
#include "main_window.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    quorlin::prepare_dpi_awareness(quorlin::platform_dpi_entry_points());

    // Command-line arguments are ignored: Qt sees only the program name, so no option
    // of Qt's own can change how the program starts either.
    int qt_argc = argc > 0 ? 1 : 0;
    QApplication app(qt_argc, argv);
    // Only the editor ends the program, by destroying its window.
    QApplication::setQuitOnLastWindowClosed(false);

    quorlin::create_main_window()->show();
    return QApplication::exec();
}
