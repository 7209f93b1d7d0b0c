// Start-up: DPI awareness, the main window, its icon, the editor, the event loop.

#include "dpi_awareness.h"
#include "resource_path.h"
#include "textarea.h"
#include "toolkit_translation.h"
#include "window_icon.h"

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
    quorlin::install_toolkit_translation(app);

    auto* root = new QMainWindow;
    QObject::connect(root, &QObject::destroyed, &app, &QCoreApplication::quit);

    quorlin::apply_window_icon(quorlin::resource_path(QString::fromUtf16(quorlin::icon_file_name)));

    new quorlin::Textarea(root); // owned by root
    root->show();
    return QApplication::exec();
}
