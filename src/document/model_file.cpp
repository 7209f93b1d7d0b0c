#include "model_file.h"

#include "encoding_writer.h"

namespace quorlin {

OpenedText read_document(const QString& path) {
    OpenedText opened;
    std::optional<TextBuffer> decoded;
    {
        ReadResult read = read_whole_file(path);
        if (!read.ok) {
            opened.error = std::move(read.error);
            return opened;
        }
        decoded = decode_document_buffer(read.bytes);
    }
    if (!decoded) {
        opened.error = QStringLiteral("not valid UTF-8");
        return opened;
    }
    opened.buffer = std::make_shared<const TextBuffer>(std::move(*decoded));
    opened.ok = true;
    return opened;
}

WriteResult save_text(const QString& path, const PieceTree& text, LineEnding eol) {
    EncodingWriter writer(path, eol);
    text.for_each_piece(0, text.length(),
                        [&writer](QStringView piece) { return writer.add(piece); });
    return writer.finish();
}

} // namespace quorlin
