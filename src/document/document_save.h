#pragma once

#include "document_codec.h"
#include "document_file.h"

#include <QString>

class QTextDocument;

namespace quorlin {

// Saves the text area's document to `path`: the same bytes, and the same safety, as
// write_whole_file(path, encode_document(text, eol)) of the document's text, but
// encoded and written block by block, so that neither the whole text nor the whole file
// is ever copied into memory.
WriteResult save_document(const QString& path, const QTextDocument& document, LineEnding eol);

} // namespace quorlin
