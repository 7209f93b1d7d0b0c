// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "model_file.h"

#include "encoding_writer.h"
#include "memory_budget.h"

#include <QDir>
#include <algorithm>
#include <exception>
#include <new>
#include <optional>

namespace quorlin {

namespace {

OpenedText failed(QString reason) {
    OpenedText opened;
    opened.error = std::move(reason);
    return opened;
}

OpenedText not_utf8() {
    return failed(QStringLiteral("not valid UTF-8"));
}

OpenedText cancelled() {
    OpenedText opened;
    opened.error = QStringLiteral("cancelled");
    opened.cancelled = true;
    return opened;
}

OpenedText opened_text(TextBuffer buffer) {
    OpenedText opened;
    opened.buffer = std::make_shared<const TextBuffer>(std::move(buffer));
    opened.ok = true;
    return opened;
}

// The file read from start to end, each block decoded as it comes: for a file whose size
// does not hold still, and where a read failed.
OpenedText read_document_in_order(const QString& path, WorkProgress* progress) {
    OpenedText opened;
    std::optional<DocumentBufferDecoder> decoder;
    bool valid = true;
    ReadResult read = read_file_blocks(path, [&](QByteArrayView block, qint64 size) {
        if (progress && progress->cancelled())
            return false;
        if (!decoder) {
            decoder.emplace(size);
            if (progress)
                progress->set_total(size);
        }
        valid = decoder->add(block);
        if (progress)
            progress->advance(block.size());
        return valid;
    });
    if (progress && progress->cancelled())
        return cancelled();
    if (!read.ok && valid) {
        opened.error = std::move(read.error);
        return opened;
    }
    std::optional<TextBuffer> decoded =
        valid ? (decoder ? decoder->finish() : std::optional<TextBuffer>(TextBuffer{}))
              : std::nullopt;
    if (!decoded)
        return not_utf8();
    return opened_text(std::move(*decoded));
}

} // namespace

OpenedText read_document(const QString& path, WorkProgress* progress) {
    return read_document(path, BlockPlan{}, progress);
}

OpenedText read_document(const QString& path, BlockPlan plan, WorkProgress* progress) {
    DecodedBlocks decoded;
    {
        const PositionalFile file(path, PositionalFile::SizeCheck::None);
        if (!file.is_open())
            return failed(file.error());
        // A file larger than the memory is held on disk, in the temporary folder, before a
        // byte is read; one too large for that as well fails here.
        if (plan.disk_folder.isEmpty()) {
            const QString temporary = QDir::tempPath();
            TextHolding holding = where_to_hold(file.size(), available_memory(), temporary,
                                                available_disk(temporary));
            if (!holding.error.isEmpty())
                return failed(std::move(holding.error));
            plan.disk_folder = std::move(holding.folder);
        }
        decoded = decode_document_blocks(
            file.size(),
            [&file](qint64 offset, char* into, qint64 size) {
                return file.read_at(offset, into, size);
            },
            plan, progress);
    }
    switch (decoded.outcome) {
    case BlocksOutcome::Decoded:
        return opened_text(std::move(decoded.buffer));
    case BlocksOutcome::NotUtf8:
        return not_utf8();
    case BlocksOutcome::Cancelled:
        return cancelled();
    case BlocksOutcome::NoRoom:
        return failed(std::move(decoded.error));
    case BlocksOutcome::ReadAgain:
        break;
    }
    return read_document_in_order(path, progress);
}

WriteResult save_text(const QString& path, const PieceTree& text, LineEnding eol,
                      WorkProgress* progress) {
    // Out of memory fails the save like a full disk: the text stays in the window, and
    // the report says where the old bytes are if the file was already being rewritten.
    std::optional<EncodingWriter> writer;
    const auto failed = [&writer](const QString& reason) {
        if (writer)
            return writer->abandon(reason);
        WriteResult result;
        result.error = reason;
        return result;
    };
    try {
        writer.emplace(path, eol);
        // The opened file's text goes out as the bytes it is held as; only typed and
        // pasted text is encoded.
        if (progress)
            progress->set_total(text.length());
        bool stopped = false;
        text.for_each_span(0, text.length(), [&](const StoredSpan& span) {
            // A file rewritten in place is already cut short: stopping would leave it
            // half written, so that save goes on to its end.
            if (progress && progress->cancelled() && !writer->rewrites_in_place()) {
                stopped = true;
                return false;
            }
            const bool written =
                !span.utf8.isEmpty() ? writer->add_utf8(span.utf8) : writer->add(span.utf16);
            if (progress)
                progress->advance(span.units);
            return written;
        });
        if (stopped) {
            WriteResult result = writer->abandon(QStringLiteral("cancelled"));
            result.cancelled = true;
            return result;
        }
        return writer->finish();
    } catch (const std::bad_alloc&) {
        return failed(QStringLiteral("out of memory"));
    } catch (const std::exception& error) {
        return failed(QString::fromLocal8Bit(error.what()));
    }
}

} // namespace quorlin
