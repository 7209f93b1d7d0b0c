// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "text_buffer.h"
#include "utf8_text.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstring>
#include <memory>
#include <vector>

// `text` held as an opened file's text is: its UTF-8 bytes in blocks of about
// `block_size` bytes, cut at character boundaries. Between the blocks lie a few stray
// bytes (a line feed among them), as where an opened file's line ends were rewritten, so
// that reading past a block's end shows. `text` must be valid UTF-16 (no lone surrogate).
inline quorlin::Utf8Text utf8_text_of(const QString& text, qsizetype block_size = 7) {
    const QByteArray bytes = text.toUtf8();
    constexpr qsizetype gap = 3;
    std::vector<quorlin::Utf8Text::Block> blocks;
    std::vector<std::pair<qsizetype, qsizetype>> cuts; // [from, to) of the bytes
    for (qsizetype from = 0; from < bytes.size();) {
        qsizetype to = std::min(from + std::max<qsizetype>(block_size, 1), bytes.size());
        while (to < bytes.size() && (bytes[to] & 0xC0) == 0x80)
            ++to;
        cuts.emplace_back(from, to);
        from = to;
    }
    quorlin::ByteStorage storage(bytes.size() + gap * qsizetype(cuts.size() + 1));
    if (!storage.empty())
        std::memset(storage.data(), '\n', std::size_t(storage.size()));
    qint64 at = gap;
    for (const auto& [from, to] : cuts) {
        std::memcpy(storage.data() + at, bytes.constData() + from, std::size_t(to - from));
        quorlin::Utf8Text::Block block;
        block.byte_start = at;
        block.bytes = std::uint32_t(to - from);
        block.set_lines(
            quorlin::Utf8Text::summarize(QByteArrayView(bytes).sliced(from, to - from)));
        blocks.push_back(block);
        at += (to - from) + gap;
    }
    return quorlin::Utf8Text(std::move(storage), std::move(blocks));
}

inline std::shared_ptr<const quorlin::TextBuffer> utf8_buffer_of(const QString& text,
                                                                 qsizetype block_size = 7) {
    return std::make_shared<const quorlin::TextBuffer>(utf8_text_of(text, block_size));
}

// Where each line break of `buffer` is, as its index says.
inline QList<qsizetype> break_offsets(const quorlin::TextBuffer& buffer) {
    QList<qsizetype> breaks;
    for (qsizetype i = 0; i < buffer.line_breaks(); ++i)
        breaks.append(buffer.break_at(i));
    return breaks;
}

// Where each '\n' of `text` is.
inline QList<qsizetype> break_offsets(QStringView text) {
    QList<qsizetype> breaks;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n')
            breaks.append(i);
    }
    return breaks;
}
