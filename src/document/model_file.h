// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "block_decoder.h"
#include "document_codec.h"
#include "document_file.h"
#include "piece_tree.h"
#include "text_buffer.h"
#include "work_progress.h"

#include <QString>
#include <memory>

namespace quorlin {

struct OpenedText {
    bool ok = false;
    std::shared_ptr<const TextBuffer> buffer; // the text and its line index, when ok
    QString error;                            // why not, when !ok
    bool cancelled = false;                   // stopped by WorkProgress::cancel
};

// Open for the text model: the file read in blocks (a file larger than the memory held
// on disk, in a file of the program's own in the temporary folder; one too large for that
// too fails before it is read), decoded, validated and line-indexed on as many threads as
// the machine has cores, so the file's bytes are never all held beside its text. A file
// that changes size while read, or whose reading fails, is read once more in order, and
// the outcome is that of that reading. With `progress`, the bytes read are counted there
// and a cancel stops the reading (not ok, cancelled).
OpenedText read_document(const QString& path, WorkProgress* progress = nullptr);
// read_document() with the blocks, threads and place of the bytes of `plan` (its
// disk_folder, when set, holds them on disk whatever their size).
OpenedText read_document(const QString& path, BlockPlan plan, WorkProgress* progress = nullptr);

// Save for the text model: its pieces streamed through the encoder into a SafeFileWriter,
// so that neither the whole text nor the whole file is ever copied into memory. Same
// bytes and same safety as write_whole_file(path, encode_document(text.text(), eol)).
// Running out of memory fails the save as a full disk does ("out of memory"). The opened
// file's text goes out as the bytes it is held as. With `progress`, the text written is
// counted there, and a cancel stops the save as a failure would (cancelled): the old
// file stays as it was. A file rewritten in place (it has other hard links) is already
// cut short by then, so its save goes on to its end whatever the cancel.
WriteResult save_text(const QString& path, const PieceTree& text, LineEnding eol,
                      WorkProgress* progress = nullptr);

} // namespace quorlin
