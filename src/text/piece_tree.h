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

    PieceTree();
    PieceTree(const PieceTree&) = delete;
    PieceTree& operator=(const PieceTree&) = delete;
    ~PieceTree();

    // --- reading
    qsizetype length() const;
    // Line breaks + 1: an empty text has one (empty) line.
    qsizetype line_count() const;
    qsizetype piece_count() const;
    // The code unit at `offset` (< length()).
    char16_t at(qsizetype offset) const;
    // The text of [offset, offset + length), clamped to the text.
    QString text(qsizetype offset, qsizetype length) const;
    QString text() const { return text(0, length()); }
    // Hands out [offset, offset + length) in order, as views of the buffers (no copy);
    // each view is valid until the next change. Stops early when `sink` returns false.
    void for_each_piece(qsizetype offset, qsizetype length,
                        const std::function<bool(QStringView)>& sink) const;
    // offset (0…length()) → line and column, and back. offset_of clamps the column to
    // the line's length and the line to the last line.
    TextPosition position_of(qsizetype offset) const;
    qsizetype offset_of(TextPosition position) const;
    qsizetype line_start(qsizetype line) const;
    // Without its line break.
    qsizetype line_length(qsizetype line) const;

    // --- changing (offsets are clamped to the text)
    // Appends `text` to the typing buffer and inserts it at `offset`; a piece that ends
    // just where the typing buffer ended grows instead of a new piece being made.
    void insert(qsizetype offset, QStringView text);
    // Inserts a whole buffer, kept as it is: one piece, no copy (Open).
    void insert(qsizetype offset, std::shared_ptr<const TextBuffer> buffer);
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
