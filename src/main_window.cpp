/*
 * Assembles the top-level window around its editor and returns it without a parent; the window's
 * destruction is wired to ask the application to quit.
 */
#include "main_window.h"

#include "resource_path.h"
#include "textarea.h"
#include "window_icon.h"

#include <QCoreApplication>
#include <QMainWindow>

namespace quorlin {

QMainWindow* create_main_window() {
    auto* root = new QMainWindow;
    QObject::connect(root, &QObject::destroyed, QCoreApplication::instance(),
                     &QCoreApplication::quit);
    apply_window_icon(resource_path(QString::fromUtf16(icon_file_name)));
    new Textarea(root); // owned by root
    return root;
}

} // namespace quorlin
