// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "text_buffer.h"
#include "utf8_normalize.h"
#include "utf8_text.h"

#include <QByteArrayView>
#include <optional>
#include <vector>

namespace quorlin {

// How long the blocks of an opened text are (bytes, before line ends are rewritten): long
// enough that their index is a small fraction of the text, short enough that finding an
// offset inside one is quick.
inline constexpr qsizetype utf8_block_size = 32 * 1024;

// Where to cut `bytes` at or near `nominal` (< bytes.size()) so that no character and no
// CR LF is cut in two: the last such place at or before it, or else the first after it
// (bytes.size() where there is none). Where the bytes are no UTF-8 any cut does: the
// block that starts with a stray continuation fails as the whole does.
qsizetype utf8_cut(QByteArrayView bytes, qsizetype nominal);

// normalize_utf8() on [from, to) of `storage`, cut into blocks of about `block_size` bytes
// at character boundaries (`to` must be one too), which are appended to `blocks`. False
// for bytes that are not UTF-8.
bool index_utf8(char* storage, qint64 from, qint64 to, std::vector<Utf8Text::Block>& blocks,
                qsizetype block_size = utf8_block_size);

// The text of a document file's bytes, held as those bytes: the same text as
// decode_document() gives, or nullopt where that fails.
std::optional<TextBuffer> decode_document_buffer(QByteArrayView bytes,
                                                 qsizetype block_size = utf8_block_size);

// decode_document_buffer() for bytes handed over in blocks (as a file is read), checked
// as they come. Blocks may be cut anywhere, even inside a character or between CR and LF.
class DocumentBufferDecoder {
public:
    // `expected_bytes`: the file's size, to make room for its bytes once.
    explicit DocumentBufferDecoder(qint64 expected_bytes, qsizetype block_size = utf8_block_size);
    // False once the bytes so far are not UTF-8; throws std::bad_alloc when the memory
    // runs out.
    bool add(QByteArrayView block);
    // The text of all blocks, or nullopt when they were not UTF-8 (a truncated sequence
    // at the very end included).
    std::optional<TextBuffer> finish();

private:
    bool index_up_to(qint64 end);

    ByteStorage storage_;
    qint64 size_ = 0;    // bytes received
    qint64 indexed_ = 0; // bytes already checked and cut into blocks
    qsizetype block_size_;
    std::vector<Utf8Text::Block> blocks_;
    bool failed_ = false;
};

} // namespace quorlin
