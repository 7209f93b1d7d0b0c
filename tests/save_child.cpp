// Saves a large document the way the editor does (encode_document, write_whole_file),
// for the test that kills a save midway: save_child PATH GENERATION LINES. Prints
// "saving" once the bytes are ready and the save is about to begin.

#include "document_codec.h"
#include "document_file.h"
#include "large_document.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    if (argc != 4 || argv[2][0] == '\0') {
        std::fputs("usage: save_child PATH GENERATION LINES\n", stderr);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QByteArray bytes = quorlin::encode_document(
        large_document(argv[2][0], std::atoi(argv[3])), quorlin::native_line_ending());
    std::fputs("saving\n", stdout);
    std::fflush(stdout);
    const quorlin::WriteResult result = quorlin::write_whole_file(path, bytes);
    if (!result.ok) {
        std::fprintf(stderr, "save_child: %s\n", qPrintable(result.error));
        return 1;
    }
    return 0;
}
