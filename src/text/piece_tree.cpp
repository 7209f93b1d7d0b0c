// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "piece_tree.h"

#include <algorithm>
#include <utility>

// The pieces sit in a treap keyed by position: each node's place in the text is the
// length of everything to its left, so split and merge at any offset cost the tree's
// height, O(log n) expected. Priorities come from a fixed-seed generator, so the same
// edits always build the same tree.

namespace quorlin {

namespace {

// [offset, offset + length) within a text of `total` code units, as (from, count).
std::pair<qsizetype, qsizetype> clamp_range(qsizetype offset, qsizetype length, qsizetype total) {
    const qsizetype from = std::clamp<qsizetype>(offset, 0, total);
    if (length <= 0)
        return {from, 0};
    // Written so that no sum can overflow, whatever the caller passes.
    const qsizetype to = offset > 0 && length > total - offset ? total : offset + length;
    return {from, std::clamp<qsizetype>(to, from, total) - from};
}

} // namespace

// One piece, a stretch of one buffer, with the sums of its subtree. The buffer is held
// by every piece that refers to it, so a detached run keeps it alive on its own.
struct PieceTree::Run::Node {
    Node* left = nullptr;
    Node* right = nullptr;
    std::shared_ptr<const TextBuffer> buffer;
    qsizetype start = 0;
    // The piece's own lines (its length among them), counted once when the piece is made
    // or cut, and those of its whole subtree: the subtree's first, last and longest line
    // give the document's longest line in O(1).
    LineSummary piece;
    LineSummary subtree;
    qsizetype subtree_pieces = 0;
    std::uint32_t priority = 0;
    qsizetype length() const { return piece.length; }
};

struct PieceTree::Impl {
    using Node = Run::Node;

    Node* root = nullptr;
    // Where typed and pasted text goes; replaced by a fresh one only when full.
    std::shared_ptr<TextBuffer> typing = std::make_shared<TextBuffer>();
    std::uint64_t seed = 0x9E3779B97F4A7C15u;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() { destroy(root); }

    static qsizetype length_of(const Node* node) { return node ? node->subtree.length : 0; }
    static qsizetype breaks_of(const Node* node) { return node ? node->subtree.breaks : 0; }
    static qsizetype pieces_of(const Node* node) { return node ? node->subtree_pieces : 0; }
    static LineSummary lines_of_subtree(const Node* node) {
        return node ? node->subtree : LineSummary{};
    }

    static void update(Node* node) {
        node->subtree =
            LineSummary::joined(LineSummary::joined(lines_of_subtree(node->left), node->piece),
                                lines_of_subtree(node->right));
        node->subtree_pieces = pieces_of(node->left) + 1 + pieces_of(node->right);
    }

    // Sets the piece's lines from its buffer's index: O(log + block) however many lines
    // the piece holds.
    static void index_piece(Node* node, qsizetype length) {
        node->piece = node->buffer->lines(node->start, node->start + length);
    }

    // Recursion is bounded by the height, which stays logarithmic.
    static void destroy(Node* node) {
        if (!node)
            return;
        destroy(node->left);
        destroy(node->right);
        delete node;
    }

    // splitmix64: cheap, well mixed and the same on every platform.
    std::uint32_t next_priority() {
        std::uint64_t z = (seed += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 32);
    }

    Node* make(std::shared_ptr<const TextBuffer> buffer, qsizetype start, qsizetype length) {
        Node* node = new Node;
        node->buffer = std::move(buffer);
        node->start = start;
        node->priority = next_priority();
        index_piece(node, length);
        update(node);
        return node;
    }

    // Every piece of `a` comes before every piece of `b`.
    static Node* merge(Node* a, Node* b) {
        if (!a)
            return b;
        if (!b)
            return a;
        if (a->priority > b->priority) {
            a->right = merge(a->right, b);
            update(a);
            return a;
        }
        b->left = merge(a, b->left);
        update(b);
        return b;
    }

    // The first `at` code units and the rest. A piece straddling `at` is cut in two; the
    // lines of both halves come from the buffer's index, never from reading text.
    std::pair<Node*, Node*> split(Node* node, qsizetype at) {
        if (!node)
            return {nullptr, nullptr};
        if (at <= 0)
            return {nullptr, node};
        if (at >= node->subtree.length)
            return {node, nullptr};
        const qsizetype before = length_of(node->left);
        if (at <= before) {
            auto [head, tail] = split(node->left, at);
            node->left = tail;
            update(node);
            return {head, node};
        }
        const qsizetype through = before + node->length();
        if (at >= through) {
            auto [head, tail] = split(node->right, at - through);
            node->right = head;
            update(node);
            return {node, tail};
        }
        const qsizetype cut = at - before;
        Node* rest = make(node->buffer, node->start + cut, node->length() - cut);
        index_piece(node, cut);
        Node* right = node->right;
        node->right = nullptr;
        update(node);
        return {node, merge(rest, right)};
    }

    void put(qsizetype offset, Node* run) {
        auto [head, tail] = split(root, offset);
        root = merge(merge(head, run), tail);
    }

    // Grows the piece that ends at `offset` by `added` code units when it ends exactly
    // where the typing buffer ended before they were appended.
    static bool grow(Node* node, qsizetype offset, const TextBuffer* buffer, qsizetype old_end,
                     qsizetype added) {
        if (!node)
            return false;
        const qsizetype before = length_of(node->left);
        bool grown = false;
        if (offset <= before) {
            grown = grow(node->left, offset, buffer, old_end, added);
        } else if (offset <= before + node->length()) {
            grown = offset == before + node->length() && node->buffer.get() == buffer &&
                    node->start + node->length() == old_end;
            if (grown)
                index_piece(node, node->length() + added);
        } else {
            grown = grow(node->right, offset - before - node->length(), buffer, old_end, added);
        }
        if (grown)
            update(node);
        return grown;
    }

    void insert_typed(qsizetype offset, QStringView text) {
        // Nothing refers to the typing buffer any more (what was typed is gone from the
        // text, the history and every copy): it starts again from empty instead of
        // growing for the whole session.
        if (typing.use_count() == 1 && !typing->empty())
            typing = std::make_shared<TextBuffer>();
        const qsizetype old_end = typing->length();
        typing->append(text);
        const qsizetype added = text.size();
        if (grow(root, offset, typing.get(), old_end, added))
            return;
        put(offset, make(typing, old_end, added));
    }

    // The number of line breaks in [0, offset).
    qsizetype breaks_before(qsizetype offset) const {
        qsizetype breaks = 0;
        const Node* node = root;
        while (node) {
            const qsizetype before = length_of(node->left);
            if (offset <= before) {
                node = node->left;
                continue;
            }
            breaks += breaks_of(node->left);
            const qsizetype inside = offset - before;
            if (inside <= node->length())
                return breaks + node->buffer->breaks_before(node->start + inside) -
                       node->buffer->breaks_before(node->start);
            breaks += node->piece.breaks;
            offset -= before + node->length();
            node = node->right;
        }
        return breaks;
    }

    // The offset just after the `count`-th line break (1-based; count <= all breaks).
    qsizetype after_break(qsizetype count) const {
        qsizetype base = 0;
        const Node* node = root;
        while (node) {
            const qsizetype left_breaks = breaks_of(node->left);
            if (count <= left_breaks) {
                node = node->left;
                continue;
            }
            count -= left_breaks;
            base += length_of(node->left);
            if (count <= node->piece.breaks) {
                const TextBuffer& buffer = *node->buffer;
                const qsizetype at = buffer.break_at(buffer.breaks_before(node->start) + count - 1);
                return base + (at - node->start) + 1;
            }
            count -= node->piece.breaks;
            base += node->length();
            node = node->right;
        }
        Q_ASSERT(false);
        return base;
    }

    // Hands out what lies of [from, to) in `node`'s subtree, whose text starts at
    // `base`; subtrees outside the range are skipped, so this costs O(log n + pieces).
    // `sink` gets each piece's buffer and the stretch [from, to) of it that lies in range.
    using PieceSink = std::function<bool(const TextBuffer&, qsizetype, qsizetype)>;
    static bool visit(const Node* node, qsizetype base, qsizetype from, qsizetype to,
                      const PieceSink& sink) {
        if (!node || to <= base || from >= base + node->subtree.length)
            return true;
        if (!visit(node->left, base, from, to, sink))
            return false;
        const qsizetype start = base + length_of(node->left);
        const qsizetype first = std::max(from, start);
        const qsizetype last = std::min(to, start + node->length());
        if (first < last &&
            !sink(*node->buffer, node->start + (first - start), node->start + (last - start)))
            return false;
        return visit(node->right, start + node->length(), from, to, sink);
    }
};

PieceTree::Run::Run() = default;

PieceTree::Run::Run(Run&& other) noexcept : root_(std::exchange(other.root_, nullptr)) {}

PieceTree::Run& PieceTree::Run::operator=(Run&& other) noexcept {
    if (this != &other) {
        Impl::destroy(root_);
        root_ = std::exchange(other.root_, nullptr);
    }
    return *this;
}

PieceTree::Run::~Run() {
    Impl::destroy(root_);
}

qsizetype PieceTree::Run::length() const {
    return Impl::length_of(root_);
}

PieceTree::PieceTree() : impl_(std::make_unique<Impl>()) {}

PieceTree::~PieceTree() = default;

qsizetype PieceTree::length() const {
    return Impl::length_of(impl_->root);
}

qsizetype PieceTree::line_count() const {
    return Impl::breaks_of(impl_->root) + 1;
}

qsizetype PieceTree::piece_count() const {
    return Impl::pieces_of(impl_->root);
}

qsizetype PieceTree::typing_buffer_length() const {
    return impl_->typing->length();
}

char16_t PieceTree::at(qsizetype offset) const {
    Q_ASSERT(offset >= 0 && offset < length());
    const Run::Node* node = impl_->root;
    while (node) {
        const qsizetype before = Impl::length_of(node->left);
        if (offset < before) {
            node = node->left;
        } else if (offset < before + node->length()) {
            return node->buffer->at(node->start + (offset - before));
        } else {
            offset -= before + node->length();
            node = node->right;
        }
    }
    return u'\0';
}

QString PieceTree::text(qsizetype offset, qsizetype length) const {
    QString out;
    const auto [from, count] = clamp_range(offset, length, this->length());
    out.reserve(count);
    for_each_piece(from, count, [&out](QStringView piece) {
        out.append(piece);
        return true;
    });
    return out;
}

void PieceTree::for_each_piece(qsizetype offset, qsizetype length,
                               const std::function<bool(QStringView)>& sink) const {
    const auto [from, count] = clamp_range(offset, length, this->length());
    if (count > 0)
        Impl::visit(impl_->root, 0, from, from + count,
                    [&sink](const TextBuffer& buffer, qsizetype first, qsizetype last) {
                        return buffer.for_each_chunk(first, last, sink);
                    });
}

void PieceTree::for_each_span(qsizetype offset, qsizetype length,
                              const std::function<bool(const StoredSpan&)>& sink) const {
    const auto [from, count] = clamp_range(offset, length, this->length());
    if (count > 0)
        Impl::visit(impl_->root, 0, from, from + count,
                    [&sink](const TextBuffer& buffer, qsizetype first, qsizetype last) {
                        return buffer.for_each_span(first, last, sink);
                    });
}

TextPosition PieceTree::position_of(qsizetype offset) const {
    offset = std::clamp<qsizetype>(offset, 0, length());
    const qsizetype line = impl_->breaks_before(offset);
    return {line, offset - line_start(line)};
}

qsizetype PieceTree::offset_of(TextPosition position) const {
    const qsizetype line = std::clamp<qsizetype>(position.line, 0, line_count() - 1);
    const qsizetype start = line_start(line);
    return start + std::clamp<qsizetype>(position.column, 0, line_length(line));
}

// Lines outside the text are clamped to the first or last line, as offset_of does.
qsizetype PieceTree::line_start(qsizetype line) const {
    line = std::clamp<qsizetype>(line, 0, line_count() - 1);
    return line == 0 ? 0 : impl_->after_break(line);
}

qsizetype PieceTree::line_length(qsizetype line) const {
    line = std::clamp<qsizetype>(line, 0, line_count() - 1);
    const qsizetype end = line + 1 < line_count() ? impl_->after_break(line + 1) - 1 : length();
    return end - line_start(line);
}

void PieceTree::insert(qsizetype offset, QStringView text) {
    offset = std::clamp<qsizetype>(offset, 0, length());
    if (text.size() >= own_buffer_length && text.size() <= max_buffer_length) {
        // A large paste gets a buffer of its own, freed with the last piece that uses it,
        // so that the typing buffer does not keep it for the rest of the session.
        insert(offset, std::make_shared<const TextBuffer>(TextBuffer::from_text(text.toString())));
        return;
    }
    while (!text.isEmpty()) {
        // Offsets within a buffer are 32-bit: a full typing buffer is left to the pieces
        // that use it and a fresh one takes over.
        qsizetype room = max_buffer_length - impl_->typing->length();
        if (room == 0) {
            impl_->typing = std::make_shared<TextBuffer>();
            room = max_buffer_length;
        }
        const QStringView chunk = text.first(std::min(room, text.size()));
        impl_->insert_typed(offset, chunk);
        offset += chunk.size();
        text = text.sliced(chunk.size());
    }
}

void PieceTree::insert(qsizetype offset, std::shared_ptr<const TextBuffer> buffer) {
    if (!buffer || buffer->empty())
        return;
    offset = std::clamp<qsizetype>(offset, 0, length());
    const qsizetype length = buffer->length();
    impl_->put(offset, impl_->make(std::move(buffer), 0, length));
}

qsizetype PieceTree::longest_line() const {
    return Impl::lines_of_subtree(impl_->root).longest();
}

PieceTree::Snapshot PieceTree::snapshot(qsizetype offset, qsizetype length) const {
    Snapshot out;
    // Plain names, not a structured binding: the lambda below captures them.
    const std::pair<qsizetype, qsizetype> range = clamp_range(offset, length, this->length());
    const qsizetype from = range.first;
    const qsizetype count = range.second;
    if (count == 0)
        return out;
    // The pieces are found as visit() finds them, by position; each keeps its buffer.
    const std::function<void(const Run::Node*, qsizetype)> collect = [&](const Run::Node* node,
                                                                         qsizetype base) {
        if (!node || from + count <= base || from >= base + node->subtree.length)
            return;
        collect(node->left, base);
        const qsizetype start = base + Impl::length_of(node->left);
        const qsizetype first = std::max(from, start);
        const qsizetype last = std::min(from + count, start + node->length());
        if (first < last)
            out.pieces_.push_back({node->buffer, node->start + (first - start), last - first});
        collect(node->right, start + node->length());
    };
    collect(impl_->root, 0);
    out.length_ = count;
    return out;
}

void PieceTree::insert(qsizetype offset, const Snapshot& snapshot) {
    if (snapshot.pieces_.empty())
        return;
    Run::Node* run = nullptr;
    for (const Snapshot::Piece& piece : snapshot.pieces_)
        run = Impl::merge(run, impl_->make(piece.buffer, piece.start, piece.length));
    impl_->put(std::clamp<qsizetype>(offset, 0, length()), run);
}

QString PieceTree::Snapshot::text() const {
    QString out;
    out.reserve(length_);
    for (const Piece& piece : pieces_) {
        piece.buffer->for_each_chunk(piece.start, piece.start + piece.length,
                                     [&out](QStringView chunk) {
                                         out.append(chunk);
                                         return true;
                                     });
    }
    return out;
}

void PieceTree::remove(qsizetype offset, qsizetype length) {
    cut(offset, length);
}

PieceTree::Run PieceTree::cut(qsizetype offset, qsizetype length) {
    const auto [from, count] = clamp_range(offset, length, this->length());
    Run run;
    if (count == 0)
        return run;
    auto [head, rest] = impl_->split(impl_->root, from);
    auto [middle, tail] = impl_->split(rest, count);
    impl_->root = Impl::merge(head, tail);
    run.root_ = middle;
    return run;
}

void PieceTree::paste(qsizetype offset, Run&& run) {
    if (!run.root_)
        return;
    impl_->put(std::clamp<qsizetype>(offset, 0, length()), std::exchange(run.root_, nullptr));
}

} // namespace quorlin
