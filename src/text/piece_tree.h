// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "text_buffer.h"

#include <QString>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace quorlin {

// A line and a column (both from 0), in UTF-16 code units.
struct TextPosition {
    qsizetype line = 0;
    qsizetype column = 0;
    friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

// The document's text as a sequence of pieces, each a stretch of one buffer, kept in a
// balanced tree whose nodes carry their subtree's length and line-break count. Every
// operation costs O(log n) in the number of pieces (plus the length of any text it hands
// out); no operation copies or scans the text it does not hand out.
//
// Buffers are shared, immutable except for appending, and never freed while a piece or a
// detached run (see cut) refers to them.
class PieceTree {
public:
    // Pieces taken out of the tree by cut(), to be put back by paste(): what the edit
    // history keeps of removed text. Holds no copy of the text. Move-only.
    class Run {
    public:
        Run();
        Run(Run&&) noexcept;
        Run& operator=(Run&&) noexcept;
        ~Run();
        qsizetype length() const;
        bool empty() const { return length() == 0; }

    private:
        friend class PieceTree;
        struct Node;
        Node* root_ = nullptr;
    };

    // A stretch of the text as it was when taken: the pieces it was made of, which
    // share their buffers (never changed where a piece points) instead of copying the
    // text. Later edits of the tree cannot change it. Copying one costs O(pieces).
    class Snapshot {
    public:
        qsizetype length() const { return length_; }
        bool empty() const { return length_ == 0; }
        qsizetype piece_count() const { return qsizetype(pieces_.size()); }
        // The text, made now (a copy: only for who asks for it).
        QString text() const;

    private:
        friend class PieceTree;
        struct Piece {
            std::shared_ptr<const TextBuffer> buffer;
            qsizetype start = 0;
            qsizetype length = 0;
        };
        std::vector<Piece> pieces_;
        qsizetype length_ = 0;
    };

    // Inserted text at least this long gets a buffer of its own (see insert).
    static constexpr qsizetype own_buffer_length = 64 * 1024;

    PieceTree();
    PieceTree(const PieceTree&) = delete;
    PieceTree& operator=(const PieceTree&) = delete;
    ~PieceTree();

    // --- reading
    qsizetype length() const;
    // Line breaks + 1: an empty text has one (empty) line.
    qsizetype line_count() const;
    qsizetype piece_count() const;
    // How much the typing buffer holds (what typing and small pastes keep in memory).
    qsizetype typing_buffer_length() const;
    // The code unit at `offset` (< length()).
    char16_t at(qsizetype offset) const;
    // The text of [offset, offset + length), clamped to the text.
    QString text(qsizetype offset, qsizetype length) const;
    QString text() const { return text(0, length()); }
    // Hands out [offset, offset + length) in order as UTF-16: views of the typed text, the
    // opened text decoded a slice at a time; each view is valid only during its call.
    // Stops early when `sink` returns false.
    void for_each_piece(qsizetype offset, qsizetype length,
                        const std::function<bool(QStringView)>& sink) const;
    // The same, each stretch as its buffer holds it: the opened text as its UTF-8 bytes
    // (for a save that writes them as they are), typed text as UTF-16.
    void for_each_span(qsizetype offset, qsizetype length,
                       const std::function<bool(const StoredSpan&)>& sink) const;
    // offset (0…length()) → line and column, and back. offset_of clamps the column to
    // the line's length and the line to the last line.
    TextPosition position_of(qsizetype offset) const;
    qsizetype offset_of(TextPosition position) const;
    qsizetype line_start(qsizetype line) const;
    // Without its line break.
    qsizetype line_length(qsizetype line) const;
    // The length of the longest line (without its break), in O(1).
    qsizetype longest_line() const;
    // [offset, offset + length) as it is now, clamped to the text: O(log n + pieces).
    Snapshot snapshot(qsizetype offset, qsizetype length) const;

    // --- changing (offsets are clamped to the text)
    // Appends `text` to the typing buffer and inserts it at `offset`; a piece that ends
    // just where the typing buffer ended grows instead of a new piece being made. Text of
    // own_buffer_length or more goes into a buffer of its own instead. The typing buffer
    // starts again from empty once nothing refers to it.
    void insert(qsizetype offset, QStringView text);
    // Inserts a whole buffer, kept as it is: one piece, no copy (Open).
    void insert(qsizetype offset, std::shared_ptr<const TextBuffer> buffer);
    // Inserts the snapshot's pieces (no copy of the text).
    void insert(qsizetype offset, const Snapshot& snapshot);
    void remove(qsizetype offset, qsizetype length);
    // Takes [offset, offset + length) out and returns it, without copying any text.
    Run cut(qsizetype offset, qsizetype length);
    // Puts a run back at `offset`; the run is left empty.
    void paste(qsizetype offset, Run&& run);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quorlin
