#include "model_file.h"

#include <algorithm>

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
    // A long piece is encoded a slice at a time, so that the bytes waiting to be written
    // stay near `chunk` whatever the length of the piece.
    constexpr qsizetype chunk = qsizetype(1) << 20;
    constexpr qsizetype slice = qsizetype(1) << 18;
    SafeFileWriter file(path);
    DocumentEncoder encoder(eol);
    QByteArray pending;
    bool writing = true;
    text.for_each_piece(0, text.length(), [&](QStringView piece) {
        for (qsizetype at = 0; at < piece.size(); at += slice) {
            encoder.add(piece.sliced(at, std::min(slice, piece.size() - at)), pending);
            if (pending.size() >= chunk) {
                if (!file.write(pending))
                    return writing = false;
                pending.resize(0);
            }
        }
        return true;
    });
    if (!writing)
        return file.commit();
    encoder.finish(pending);
    file.write(pending);
    WriteResult result = file.commit();
    result.replaced_surrogates = encoder.replaced_surrogates();
    return result;
}

} // namespace quorlin
