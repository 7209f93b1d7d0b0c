#include "document_save.h"

#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

namespace quorlin {

WriteResult save_document(const QString& path, const QTextDocument& document, LineEnding eol) {
    // A long line is encoded a slice at a time, so that the bytes waiting to be written
    // stay near `chunk` whatever the length of the line.
    constexpr qsizetype chunk = qsizetype(1) << 20;
    constexpr qsizetype slice = qsizetype(1) << 18;
    SafeFileWriter file(path);
    DocumentEncoder encoder(eol);
    QByteArray pending;
    // document.begin() is a search of the block tree: once, not once a block.
    const QTextBlock first = document.begin();
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        if (block != first)
            encoder.add(u"\n", pending);
        // block.text() keeps no-break spaces and U+2028 as they are, unlike
        // QTextDocument::toPlainText().
        const QString text = block.text();
        for (qsizetype at = 0; at < text.size(); at += slice) {
            encoder.add(QStringView(text).sliced(at, std::min(slice, text.size() - at)), pending);
            if (pending.size() >= chunk) {
                if (!file.write(pending))
                    return file.commit();
                pending.resize(0);
            }
        }
    }
    encoder.finish(pending);
    file.write(pending);
    WriteResult result = file.commit();
    result.replaced_surrogates = encoder.replaced_surrogates();
    return result;
}

} // namespace quorlin
