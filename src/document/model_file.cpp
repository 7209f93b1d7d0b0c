#include "model_file.h"

#include "encoding_writer.h"

#include <algorithm>
#include <optional>

namespace quorlin {

OpenedText read_document(const QString& path) {
    // Decoded block by block as it is read: the file's bytes are never all in memory
    // beside its text.
    OpenedText opened;
    std::optional<DocumentBufferDecoder> decoder;
    bool valid = true;
    ReadResult read = read_file_blocks(path, [&](QByteArrayView block, qint64 size) {
        if (!decoder)
            decoder.emplace(qsizetype(std::min<qint64>(size, max_buffer_length)));
        valid = decoder->add(block);
        return valid;
    });
    if (!read.ok && valid) {
        opened.error = std::move(read.error);
        return opened;
    }
    std::optional<TextBuffer> decoded =
        valid ? (decoder ? decoder->finish() : std::optional<TextBuffer>(TextBuffer{}))
              : std::nullopt;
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
