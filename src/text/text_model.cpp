// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "text_model.h"

#include <algorithm>

namespace quorlin {

// One change: `length` code units at `offset` came in (an insertion) or went (a
// removal). While the text is out of the document, `run` holds its pieces.
struct TextModel::Record {
    qsizetype offset = 0;
    qsizetype length = 0;
    bool insertion = false;
    PieceTree::Run run;
};

// A step is one record, or several made inside a group. Joined typing grows the record
// instead of adding one, so undoing a long run of typing is one cut, not one per
// character.
// `caret` is where the caret stood before the step's first edit: undo puts it back
// there. A run of Backspace or Delete keeps the caret of its first press.
struct TextModel::Step {
    std::vector<Record> records;
    StepKind kind = StepKind::Other;
    qsizetype caret = 0;
};

TextModel::TextModel() = default;

TextModel::~TextModel() = default;

void TextModel::push(Record&& record, StepKind kind, qsizetype caret) {
    if (group_depth_ > 0 && group_open_ && !undo_.empty()) {
        undo_.back().records.push_back(std::move(record));
        undo_.back().kind = StepKind::Other;
        return;
    }
    Step step;
    step.records.push_back(std::move(record));
    step.kind = group_depth_ > 0 ? StepKind::Other : kind;
    step.caret = caret;
    undo_.push_back(std::move(step));
    group_open_ = group_depth_ > 0;
}

void TextModel::insert(qsizetype offset, QStringView text, Grouping grouping) {
    if (text.isEmpty())
        return;
    offset = std::clamp<qsizetype>(offset, 0, length());
    redo_.clear();
    tree_.insert(offset, text);
    const bool typing = grouping == Grouping::Typing && group_depth_ == 0;
    Step* last = undo_.empty() ? nullptr : &undo_.back();
    if (typing && may_join_ && last && last->kind == StepKind::Typing &&
        last->records.back().offset + last->records.back().length == offset &&
        !text.contains(u'\n')) {
        last->records.back().length += text.size();
    } else {
        push(Record{offset, text.size(), true, {}}, typing ? StepKind::Typing : StepKind::Other,
             offset);
    }
    may_join_ = typing;
    if (listener_)
        listener_(offset, 0, text.size());
}

void TextModel::insert(qsizetype offset, const PieceTree::Snapshot& snapshot) {
    if (snapshot.empty())
        return;
    offset = std::clamp<qsizetype>(offset, 0, length());
    redo_.clear();
    tree_.insert(offset, snapshot);
    push(Record{offset, snapshot.length(), true, {}}, StepKind::Other, offset);
    may_join_ = false;
    if (listener_)
        listener_(offset, 0, snapshot.length());
}

void TextModel::remove(qsizetype offset, qsizetype length, Grouping grouping, CaretSide caret) {
    // Clamped as the tree clamps it: what lies of [offset, offset + length) in the text.
    const qsizetype total = this->length();
    const qsizetype from = std::clamp<qsizetype>(offset, 0, total);
    const qsizetype to = offset > 0 && length > total - offset ? total : offset + length;
    const qsizetype count = length > 0 ? std::clamp<qsizetype>(to, from, total) - from : 0;
    if (count == 0)
        return;
    redo_.clear();
    const bool typing = grouping == Grouping::Typing && group_depth_ == 0;
    Step* last = undo_.empty() ? nullptr : &undo_.back();
    if (typing && may_join_ && last && last->kind == StepKind::Erasing &&
        (from + count == last->records.back().offset || from == last->records.back().offset)) {
        // Backspace ends where the last removal began, Delete begins there: with the last
        // removal put back, both together are one stretch, cut out as one run.
        Record& record = last->records.back();
        tree_.paste(record.offset, std::move(record.run));
        record.run = tree_.cut(from, record.length + count);
        record.offset = from;
        record.length += count;
    } else {
        push(Record{from, count, false, tree_.cut(from, count)},
             typing ? StepKind::Erasing : StepKind::Other,
             caret == CaretSide::Start ? from : from + count);
    }
    may_join_ = typing;
    if (listener_)
        listener_(from, count, 0);
}

void TextModel::clear() {
    may_join_ = false;
    const qsizetype count = length();
    if (count == 0)
        return;
    redo_.clear();
    push(Record{0, count, false, tree_.cut(0, count)}, StepKind::Other, count);
    if (listener_)
        listener_(0, count, 0);
}

void TextModel::replace_all(std::shared_ptr<const TextBuffer> buffer) {
    clear();
    if (!buffer || buffer->empty())
        return;
    const qsizetype count = buffer->length();
    redo_.clear();
    tree_.insert(0, std::move(buffer));
    push(Record{0, count, true, {}}, StepKind::Other, 0);
    if (listener_)
        listener_(0, 0, count);
}

void TextModel::end_step() {
    may_join_ = false;
}

void TextModel::begin_group() {
    if (group_depth_++ == 0) {
        group_open_ = false;
        may_join_ = false;
    }
}

void TextModel::end_group() {
    if (group_depth_ > 0 && --group_depth_ == 0)
        group_open_ = false;
}

bool TextModel::can_undo() const {
    return !undo_.empty();
}

qsizetype TextModel::undo_count() const {
    return qsizetype(undo_.size());
}

bool TextModel::can_redo() const {
    return !redo_.empty();
}

std::optional<TextModel::Range> TextModel::undo() {
    if (undo_.empty())
        return std::nullopt;
    may_join_ = false;
    group_open_ = false;
    redo_.push_back(std::move(undo_.back()));
    undo_.pop_back();
    // Latest record first; the range is that of the earliest, the last one undone.
    Range range;
    auto& records = redo_.back().records;
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        range = Range{record->offset, record->insertion ? 0 : record->length, 0};
        if (record->insertion)
            record->run = tree_.cut(record->offset, record->length);
        else
            tree_.paste(record->offset, std::move(record->run));
        if (listener_)
            listener_(range.offset, record->length - range.length, range.length);
    }
    range.caret = redo_.back().caret;
    return range;
}

std::optional<TextModel::Range> TextModel::redo() {
    if (redo_.empty())
        return std::nullopt;
    may_join_ = false;
    group_open_ = false;
    undo_.push_back(std::move(redo_.back()));
    redo_.pop_back();
    Range range;
    for (Record& record : undo_.back().records) {
        range = Range{record.offset, record.insertion ? record.length : 0, 0};
        if (record.insertion)
            tree_.paste(record.offset, std::move(record.run));
        else
            record.run = tree_.cut(record.offset, record.length);
        if (listener_)
            listener_(range.offset, record.length - range.length, range.length);
    }
    range.caret = range.offset + range.length;
    return range;
}

} // namespace quorlin
