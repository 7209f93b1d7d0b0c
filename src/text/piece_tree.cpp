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
    qsizetype subtree_length = 0;
    qsizetype subtree_breaks = 0;
    qsizetype subtree_pieces = 0;
    // The lines of the subtree: how long its first and last (partial) lines are and its
    // longest line between them, for the document's longest line in O(1).
    qsizetype subtree_head = 0;
    qsizetype subtree_tail = 0;
    qsizetype subtree_inner = 0;
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    // Line breaks inside this piece, counted once when the piece is made or cut, and the
    // same lengths as above for the piece alone.
    std::uint32_t breaks = 0;
    std::uint32_t head = 0;
    std::uint32_t tail = 0;
    std::uint32_t inner = 0;
    std::uint32_t priority = 0;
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

    static qsizetype length_of(const Node* node) { return node ? node->subtree_length : 0; }
    static qsizetype breaks_of(const Node* node) { return node ? node->subtree_breaks : 0; }
    static qsizetype pieces_of(const Node* node) { return node ? node->subtree_pieces : 0; }

    // The lines of a stretch of text: its length, line breaks, the first line's length
    // (up to the first break), the last one's (after the last break), and the longest
    // line between two breaks. Without breaks, head and tail are the whole length.
    struct Lines {
        qsizetype length = 0;
        qsizetype breaks = 0;
        qsizetype head = 0;
        qsizetype tail = 0;
        qsizetype inner = 0;
    };

    // The lines of `a` followed by `b`.
    static Lines joined(const Lines& a, const Lines& b) {
        Lines out;
        out.length = a.length + b.length;
        out.breaks = a.breaks + b.breaks;
        out.head = a.breaks > 0 ? a.head : a.length + b.head;
        out.tail = b.breaks > 0 ? b.tail : a.tail + b.length;
        out.inner = std::max(a.inner, b.inner);
        if (a.breaks > 0 && b.breaks > 0)
            out.inner = std::max(out.inner, a.tail + b.head);
        return out;
    }

    static Lines lines_of_subtree(const Node* node) {
        if (!node)
            return {};
        return {node->subtree_length, node->subtree_breaks, node->subtree_head, node->subtree_tail,
                node->subtree_inner};
    }

    static void update(Node* node) {
        const Lines piece{node->length, node->breaks, node->head, node->tail, node->inner};
        const Lines all =
            joined(joined(lines_of_subtree(node->left), piece), lines_of_subtree(node->right));
        node->subtree_length = all.length;
        node->subtree_breaks = all.breaks;
        node->subtree_head = all.head;
        node->subtree_tail = all.tail;
        node->subtree_inner = all.inner;
        node->subtree_pieces = pieces_of(node->left) + 1 + pieces_of(node->right);
    }

    // Sets the piece's break count and line lengths from its buffer's line index:
    // O(log + block) however many lines the piece holds.
    static void index_piece(Node* node) {
        const auto& breaks = node->buffer->line_breaks;
        const std::uint32_t end = node->start + node->length;
        const auto first = std::lower_bound(breaks.begin(), breaks.end(), node->start);
        const auto last = std::lower_bound(first, breaks.end(), end);
        node->breaks = static_cast<std::uint32_t>(last - first);
        if (node->breaks == 0) {
            node->head = node->tail = node->length;
            node->inner = 0;
            return;
        }
        node->head = *first - node->start;
        node->tail = end - *(last - 1) - 1;
        node->inner =
            node->breaks < 2
                ? 0
                : static_cast<std::uint32_t>(node->buffer->longest_between_breaks(
                      std::size_t(first - breaks.begin()), std::size_t(last - 1 - breaks.begin())));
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

    Node* make(std::shared_ptr<const TextBuffer> buffer, std::uint32_t start,
               std::uint32_t length) {
        Node* node = new Node;
        node->buffer = std::move(buffer);
        node->start = start;
        node->length = length;
        node->priority = next_priority();
        index_piece(node);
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
        if (at >= node->subtree_length)
            return {node, nullptr};
        const qsizetype before = length_of(node->left);
        if (at <= before) {
            auto [head, tail] = split(node->left, at);
            node->left = tail;
            update(node);
            return {head, node};
        }
        const qsizetype through = before + node->length;
        if (at >= through) {
            auto [head, tail] = split(node->right, at - through);
            node->right = head;
            update(node);
            return {node, tail};
        }
        const auto cut = static_cast<std::uint32_t>(at - before);
        Node* rest = make(node->buffer, node->start + cut, node->length - cut);
        node->length = cut;
        index_piece(node);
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
    static bool grow(Node* node, qsizetype offset, const TextBuffer* buffer, std::uint32_t old_end,
                     std::uint32_t added) {
        if (!node)
            return false;
        const qsizetype before = length_of(node->left);
        bool grown = false;
        if (offset <= before) {
            grown = grow(node->left, offset, buffer, old_end, added);
        } else if (offset <= before + node->length) {
            grown = offset == before + node->length && node->buffer.get() == buffer &&
                    node->start + node->length == old_end;
            if (grown) {
                node->length += added;
                index_piece(node);
            }
        } else {
            grown = grow(node->right, offset - before - node->length, buffer, old_end, added);
        }
        if (grown)
            update(node);
        return grown;
    }

    void insert_typed(qsizetype offset, QStringView text) {
        // Nothing refers to the typing buffer any more (what was typed is gone from the
        // text, the history and every copy): it starts again from empty instead of
        // growing for the whole session.
        if (typing.use_count() == 1 && !typing->text.isEmpty())
            typing = std::make_shared<TextBuffer>();
        const auto old_end = static_cast<std::uint32_t>(typing->text.size());
        typing->append(text);
        const auto added = static_cast<std::uint32_t>(text.size());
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
            if (inside <= node->length)
                return breaks + node->buffer->breaks_in(node->start, node->start + inside);
            breaks += node->breaks;
            offset -= before + node->length;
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
            if (count <= node->breaks) {
                const auto& breaks = node->buffer->line_breaks;
                const auto first = std::lower_bound(breaks.begin(), breaks.end(), node->start);
                const std::uint32_t at = *(first + (count - 1));
                return base + (at - node->start) + 1;
            }
            count -= node->breaks;
            base += node->length;
            node = node->right;
        }
        Q_ASSERT(false);
        return base;
    }

    // Hands out what lies of [from, to) in `node`'s subtree, whose text starts at
    // `base`; subtrees outside the range are skipped, so this costs O(log n + pieces).
    static bool visit(const Node* node, qsizetype base, qsizetype from, qsizetype to,
                      const std::function<bool(QStringView)>& sink) {
        if (!node || to <= base || from >= base + node->subtree_length)
            return true;
        if (!visit(node->left, base, from, to, sink))
            return false;
        const qsizetype start = base + length_of(node->left);
        const qsizetype first = std::max(from, start);
        const qsizetype last = std::min(to, start + node->length);
        if (first < last) {
            const QStringView view =
                QStringView(node->buffer->text).sliced(node->start + (first - start), last - first);
            if (!sink(view))
                return false;
        }
        return visit(node->right, start + node->length, from, to, sink);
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
    return impl_->typing->text.size();
}

char16_t PieceTree::at(qsizetype offset) const {
    Q_ASSERT(offset >= 0 && offset < length());
    const Run::Node* node = impl_->root;
    while (node) {
        const qsizetype before = Impl::length_of(node->left);
        if (offset < before) {
            node = node->left;
        } else if (offset < before + node->length) {
            return node->buffer->text[node->start + (offset - before)].unicode();
        } else {
            offset -= before + node->length;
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
        Impl::visit(impl_->root, 0, from, from + count, sink);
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
        qsizetype room = max_buffer_length - impl_->typing->text.size();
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
    if (!buffer || buffer->text.isEmpty())
        return;
    Q_ASSERT(buffer->text.size() <= max_buffer_length);
    offset = std::clamp<qsizetype>(offset, 0, length());
    const auto length = static_cast<std::uint32_t>(buffer->text.size());
    impl_->put(offset, impl_->make(std::move(buffer), 0, length));
}

qsizetype PieceTree::longest_line() const {
    const Run::Node* root = impl_->root;
    if (!root)
        return 0;
    return std::max({root->subtree_head, root->subtree_tail, root->subtree_inner});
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
        if (!node || from + count <= base || from >= base + node->subtree_length)
            return;
        collect(node->left, base);
        const qsizetype start = base + Impl::length_of(node->left);
        const qsizetype first = std::max(from, start);
        const qsizetype last = std::min(from + count, start + node->length);
        if (first < last)
            out.pieces_.push_back({node->buffer, node->start + std::uint32_t(first - start),
                                   std::uint32_t(last - first)});
        collect(node->right, start + node->length);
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
    for (const Piece& piece : pieces_)
        out.append(QStringView(piece.buffer->text).sliced(piece.start, piece.length));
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
