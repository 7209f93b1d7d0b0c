// Saves a large document the way the editor does (the text area's document through
// save_document), for the test that kills a save midway: save_child PATH GENERATION LINES.
// Prints "saving" once the document is built and the save is about to begin.

#include "document_codec.h"
#include "document_save.h"
#include "large_document.h"

#include <QGuiApplication>
#include <QTextCursor>
#include <QTextDocument>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    if (argc != 4 || argv[2][0] == '\0') {
        std::fputs("usage: save_child PATH GENERATION LINES\n", stderr);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    // The text document needs a GUI application; no window is ever shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    QGuiApplication app(qt_argc, argv);
    QTextDocument document;
    QTextCursor(&document).insertText(large_document(argv[2][0], std::atoi(argv[3])));
    std::fputs("saving\n", stdout);
    std::fflush(stdout);
    const quorlin::WriteResult result =
        quorlin::save_document(path, document, quorlin::native_line_ending());
    if (!result.ok) {
        std::fprintf(stderr, "save_child: %s\n", qPrintable(result.error));
        return 1;
    }
    return 0;
}
