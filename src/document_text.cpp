#include "document_text.h"

#include <QTextBlock>
#include <QTextDocument>

namespace quorlin {

QString document_text(const QTextDocument& document) {
    QString text;
    // characterCount() counts one separator per block, which becomes the '\n'.
    text.reserve(document.characterCount());
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin())
            text += u'\n';
        text += block.text();
    }
    return text;
}

} // namespace quorlin
