#include "document_save.h"

#include "encoding_writer.h"

#include <QTextBlock>
#include <QTextDocument>

namespace quorlin {

WriteResult save_document(const QString& path, const QTextDocument& document, LineEnding eol) {
    EncodingWriter writer(path, eol);
    // document.begin() is a search of the block tree: once, not once a block.
    const QTextBlock first = document.begin();
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        // block.text() keeps no-break spaces and U+2028 as they are, unlike
        // QTextDocument::toPlainText().
        if ((block != first && !writer.add(u"\n")) || !writer.add(block.text()))
            break;
    }
    return writer.finish();
}

} // namespace quorlin
