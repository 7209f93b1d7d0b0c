// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "text_buffer.h"
#include "utf8_blocks.h"
#include "work_progress.h"

#include <QString>
#include <QtGlobal>
#include <functional>

namespace quorlin {

// How decode_document_blocks() shares out its work: blocks of about `block_size` bytes,
// read and checked by up to `threads` threads at once (0: one per processor core), each
// cut into the text's blocks of about `index_block` bytes. The text's bytes are held in
// memory, or with a `disk_folder` in a file of the program's own there (a text larger than
// the memory).
struct BlockPlan {
    qsizetype block_size = qsizetype(1) << 20;
    int threads = 0;
    qsizetype index_block = utf8_block_size;
    QString disk_folder{};
};

// Reads up to `size` bytes at `offset` into `into`: how many were read, fewer only at
// the end of the source, or -1 when reading failed. Called from several threads at once.
using ReadAt = std::function<qint64(qint64 offset, char* into, qint64 size)>;

enum class BlocksOutcome {
    Decoded,
    NotUtf8,
    Cancelled, // the user stopped it (WorkProgress::cancel)
    ReadAgain, // a read failed, or the source was not `size` bytes long: read it in order
    NoRoom     // the file to hold the bytes in could not be made (`error` says why)
};

struct DecodedBlocks {
    BlocksOutcome outcome = BlocksOutcome::NotUtf8;
    TextBuffer buffer; // when Decoded
    QString error;     // when NoRoom
};

// decode_document_buffer() of the `size` bytes that `read_at` reads, with the blocks
// read straight into the text's storage, checked and indexed on several threads; all of
// them have ended when it returns. The blocks are cut at character boundaries (never
// between CR and LF), so the outcome is exactly that of decode_document_buffer() on all
// the bytes: the same text, or NotUtf8 where it fails. Where a read fails first (earlier
// in the source than any fault of the bytes), or the source turns out shorter or longer
// than `size`, the outcome is ReadAgain instead. Nothing but the text and its index is
// held: about the file's size.
// With `progress`, every block read is counted there, and a cancel stops the work before
// the next block (Cancelled).
DecodedBlocks decode_document_blocks(qint64 size, const ReadAt& read_at, BlockPlan plan = {},
                                     WorkProgress* progress = nullptr);

} // namespace quorlin
