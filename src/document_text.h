#pragma once

#include <QString>

class QTextDocument;

namespace quorlin {

// The document's text exactly as typed, with '\n' between lines. Unlike
// QTextDocument::toPlainText() it keeps no-break spaces and U+2028 as they are.
QString document_text(const QTextDocument& document);

} // namespace quorlin
