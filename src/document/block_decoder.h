// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "text_buffer.h"

#include <QtGlobal>
#include <functional>

namespace quorlin {

// How decode_document_blocks() shares out its work: blocks of about `block_size` bytes,
// decoded by up to `threads` threads at once (0: one per processor core).
struct BlockPlan {
    qsizetype block_size = qsizetype(1) << 20;
    int threads = 0;
};

// Reads up to `size` bytes at `offset` into `into`: how many were read, fewer only at
// the end of the source, or -1 when reading failed. Called from several threads at once.
using ReadAt = std::function<qint64(qint64 offset, char* into, qint64 size)>;

enum class BlocksOutcome {
    Decoded,
    NotUtf8,  // or too long for one buffer, as decode_document_buffer() fails
    ReadAgain // a read failed, or the source was not `size` bytes long: read it in order
};

struct DecodedBlocks {
    BlocksOutcome outcome = BlocksOutcome::NotUtf8;
    TextBuffer buffer; // when Decoded
};

// decode_document_buffer() of the `size` bytes that `read_at` reads, with the blocks
// read, validated, decoded and line-indexed on several threads; all of them have ended
// when it returns. The blocks are cut at character boundaries (never between CR and LF),
// so the outcome is exactly that of decode_document_buffer() on all the bytes: the same
// text and line index, or NotUtf8 where it fails. Where a read fails first (earlier in
// the source than any fault of the bytes), or the source turns out shorter or longer
// than `size`, the outcome is ReadAgain instead. Only the bytes of the blocks being
// decoded are held beside the text.
DecodedBlocks decode_document_blocks(qint64 size, const ReadAt& read_at, BlockPlan plan = {});

} // namespace quorlin
