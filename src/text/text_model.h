// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "piece_tree.h"
#include "text_buffer.h"

#include <QString>
#include <QStringView>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorlin {

// The document model: the text (a PieceTree) and its edit history. No widgets.
//
// History: every change is a step of its own, except that a run of typing is one step:
// characters inserted with Grouping::Typing join the step before when that step is
// typing too and the new characters go exactly where the last ones ended and hold no
// line break; a run of Backspace (removals with Grouping::Typing that end where the last
// one began) or of Delete (that begin where the last one began) joins likewise. A line
// break typed, any other kind of edit, end_step() (the caret moved, a save) or an undo or
// redo starts a new step. The history keeps references to pieces, never copies of text,
// and has no depth limit; a new edit drops what could be redone.
class TextModel {
public:
    enum class Grouping { NewStep, Typing };
    // Which end of a removed stretch the caret stood at: Backspace erases before the
    // caret (it stood at the end), Delete after it (at the start).
    enum class CaretSide { End, Start };
    // A stretch of the text: where a change happened and how long the text there is now,
    // and where the caret belongs after it (for an undo: where it stood before the edit).
    struct Range {
        qsizetype offset = 0;
        qsizetype length = 0;
        qsizetype caret = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };
    // Told after every change of the text (edits, undo, redo): `removed` code units went
    // at `offset` and `inserted` came in their place. Never told of anything else.
    using ChangeListener =
        std::function<void(qsizetype offset, qsizetype removed, qsizetype inserted)>;

    TextModel();
    ~TextModel();

    const PieceTree& text() const { return tree_; }
    qsizetype length() const { return tree_.length(); }

    void insert(qsizetype offset, QStringView text, Grouping grouping = Grouping::NewStep);
    // A snapshot of this or another model's text put back in (a paste of our own copy):
    // one step of its own, no copy of the text.
    void insert(qsizetype offset, const PieceTree::Snapshot& snapshot);
    void remove(qsizetype offset, qsizetype length, Grouping grouping = Grouping::NewStep,
                CaretSide caret = CaretSide::End);
    // New: the whole text removed, one step.
    void clear();
    // Open: the whole text removed (one step), then `buffer` inserted as it is (another).
    void replace_all(std::shared_ptr<const TextBuffer> buffer);
    // The next edit starts a step of its own.
    void end_step();
    // Every edit between begin_group() and the matching end_group() is one step (a
    // drag-and-drop move, a paste over a selection). Groups nest; the outermost counts.
    void begin_group();
    void end_group();

    // How many steps undo() can take back.
    qsizetype undo_count() const;

    bool can_undo() const;
    bool can_redo() const;
    // One step back or forward; the range it changed (for the caret), or nothing when
    // there is no step.
    std::optional<Range> undo();
    std::optional<Range> redo();

    void set_change_listener(ChangeListener listener) { listener_ = std::move(listener); }

private:
    struct Record;
    struct Step;
    enum class StepKind { Other, Typing, Erasing };

    PieceTree tree_;
    std::vector<Step> undo_;
    std::vector<Step> redo_;
    // Adds a step, or joins the open group's step.
    void push(Record&& record, StepKind kind, qsizetype caret);
    bool may_join_ = false;
    int group_depth_ = 0;
    bool group_open_ = false; // the group's step exists
    ChangeListener listener_;
};

} // namespace quorlin
