// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Saves a large document the way the editor does (the text model's pieces through
// save_text), for the test that kills a save midway: save_child PATH GENERATION LINES.
// Prints "saving" once the document is built and the save is about to begin.

#include "document_codec.h"
#include "large_document.h"
#include "model_file.h"
#include "text_model.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    if (argc != 4 || argv[2][0] == '\0') {
        std::fputs("usage: save_child PATH GENERATION LINES\n", stderr);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    int qt_argc = 1;
    QCoreApplication app(qt_argc, argv);
    quorlin::TextModel model;
    model.insert(0, large_document(argv[2][0], std::atoi(argv[3])));
    std::fputs("saving\n", stdout);
    std::fflush(stdout);
    const quorlin::WriteResult result =
        quorlin::save_text(path, model.text(), quorlin::native_line_ending());
    if (!result.ok) {
        std::fprintf(stderr, "save_child: %s\n", qPrintable(result.error));
        return 1;
    }
    return 0;
}
