// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The text view's keys: moves, selection, deletion and typing, by the platform's
// standard key sequences.

#include "text_boundaries.h"
#include "text_view.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <algorithm>
#include <functional>

namespace quorlin {

bool TextView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // The editing keys are the view's own, ahead of any shortcut of the window; undo
        // and redo are left to the window.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo))
            return QAbstractScrollArea::event(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers();
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut) ||
            key->matches(QKeySequence::Paste) || key->matches(QKeySequence::SelectAll) ||
            key->matches(QKeySequence::Delete) || key->matches(QKeySequence::DeleteEndOfWord) ||
            key->matches(QKeySequence::DeleteStartOfWord) ||
            ((modifiers & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == 0 &&
             !key->text().isEmpty())) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TextView::move_vertically(qsizetype lines, Move move) {
    const TextPosition at = model_.text().position_of(caret_);
    const qsizetype target = std::clamp<qsizetype>(at.line + lines, 0, line_count_ - 1);
    if (preferred_x_ < 0)
        preferred_x_ = layout_of(at.line).x_of(at.column);
    const qsizetype column = layout_of(target).column_at(preferred_x_);
    move_caret(model_.text().line_start(target) + column, move, true);
}

qsizetype TextView::visual_neighbour(bool rightwards) {
    // Right and Left move on the screen, as the arrows point: inside right-to-left text
    // Right goes back in the text.
    const PieceTree& text = model_.text();
    const TextPosition at = text.position_of(caret_);
    LineLayout& layout = layout_of(at.line);
    if (const std::optional<qsizetype> column = layout.visual_neighbour(at.column, rightwards))
        return caret_ - at.column + *column;
    // At the line's edge on the screen: on to the neighbouring line, as Qt's own text
    // widgets go. Onwards in the line's reading direction is the next line's start, back
    // the previous line's end; a right-to-left line is left by its left edge onwards.
    const bool onwards = rightwards != layout.reads_right_to_left();
    if (onwards)
        return at.line + 1 < line_count_ ? text.line_start(at.line + 1) : caret_;
    return at.line > 0 ? caret_ - at.column - 1 : caret_;
}

bool TextView::handle_standard_key(QKeyEvent* event) {
    const PieceTree& text = model_.text();
    const auto line_start_of = [&](qsizetype offset) {
        return offset - text.position_of(offset).column;
    };
    const auto line_end_of = [&](qsizetype offset) {
        const TextPosition at = text.position_of(offset);
        return offset - at.column + text.line_length(at.line);
    };
    struct Motion {
        QKeySequence::StandardKey jump;
        QKeySequence::StandardKey extend;
        std::function<qsizetype()> target;
        bool collapses_left = false; // with a selection and no Shift: to its start
        bool collapses_right = false;
    };
    const Motion motions[] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar,
         [&] { return visual_neighbour(true); }, false, true},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar,
         [&] { return visual_neighbour(false); }, true, false},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord,
         [&] { return next_word_start(text, caret_); }},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord,
         [&] { return previous_word_start(text, caret_); }},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine,
         [&] { return line_start_of(caret_); }},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine,
         [&] { return line_end_of(caret_); }},
        {QKeySequence::MoveToStartOfBlock, QKeySequence::SelectStartOfBlock,
         [&] { return line_start_of(caret_); }},
        {QKeySequence::MoveToEndOfBlock, QKeySequence::SelectEndOfBlock,
         [&] { return line_end_of(caret_); }},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument,
         [&] { return qsizetype(0); }},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument,
         [&] { return model_.length(); }},
    };
    for (const Motion& motion : motions) {
        const bool jump = event->matches(motion.jump);
        if (!jump && !event->matches(motion.extend))
            continue;
        if (jump && has_selection() && (motion.collapses_left || motion.collapses_right)) {
            move_caret(motion.collapses_left ? selection_start() : selection_end(), Move::Jump);
            return true;
        }
        move_caret(motion.target(), jump ? Move::Jump : Move::Extend);
        return true;
    }
    const struct {
        QKeySequence::StandardKey jump;
        QKeySequence::StandardKey extend;
        qsizetype lines;
    } vertical[] = {
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, 1},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, -1},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, full_rows()},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, -full_rows()},
    };
    for (const auto& move : vertical) {
        const bool jump = event->matches(move.jump);
        if (!jump && !event->matches(move.extend))
            continue;
        if (std::abs(move.lines) > 1) {
            // A page: the view moves as far as the caret.
            QScrollBar* bar = verticalScrollBar();
            bar->setValue(bar->value() + int(move.lines));
        }
        move_vertically(move.lines, jump ? Move::Jump : Move::Extend);
        return true;
    }
    using Key = QKeySequence::StandardKey;
    const auto erase = [&](qsizetype from, qsizetype to, TextModel::Grouping grouping) {
        commit_preedit();
        if (has_selection())
            delete_selection();
        else
            remove_range(std::min(from, to), std::max(from, to), grouping);
    };
    if (event->matches(Key::SelectAll)) {
        select_all();
    } else if (event->matches(Key::Copy)) {
        copy();
    } else if (event->matches(Key::Cut)) {
        cut();
    } else if (event->matches(Key::Paste)) {
        paste();
    } else if (event->matches(Key::Delete)) {
        erase(caret_, next_grapheme(text, caret_), TextModel::Grouping::Typing);
    } else if (event->matches(Key::Backspace) ||
               (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier))) {
        erase(previous_grapheme(text, caret_), caret_, TextModel::Grouping::Typing);
    } else if (event->matches(Key::DeleteStartOfWord)) {
        erase(previous_word_start(text, caret_), caret_, TextModel::Grouping::NewStep);
    } else if (event->matches(Key::DeleteEndOfWord)) {
        erase(caret_, next_word_end(text, caret_), TextModel::Grouping::NewStep);
    } else if (event->matches(Key::DeleteEndOfLine)) {
        const qsizetype end = line_end_of(caret_);
        erase(caret_, end == caret_ ? std::min(end + 1, model_.length()) : end,
              TextModel::Grouping::NewStep);
    } else if (event->matches(Key::DeleteCompleteLine)) {
        const qsizetype start = line_start_of(caret_);
        erase(start, std::min(line_end_of(caret_) + 1, model_.length()),
              TextModel::Grouping::NewStep);
    } else if (event->matches(Key::InsertParagraphSeparator) ||
               event->matches(Key::InsertLineSeparator)) {
        replace_selection(QStringLiteral("\n"), TextModel::Grouping::Typing);
    } else {
        return false;
    }
    return true;
}

void TextView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
        event->ignore(); // the window's
        return;
    }
    if (handle_standard_key(event)) {
        event->accept();
        return;
    }
    const QString text = event->text();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Control and Meta make commands, not characters (AltGr, which some layouts report as
    // Control+Alt, still types).
    const bool command = (modifiers & Qt::MetaModifier) ||
                         ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier));
    // Every character a layout sends is typed, format characters (ZWNJ, ZWJ, LRM, RLM)
    // and private-use ones among them; control characters other than tab are keys.
    const auto types = [](QChar c) { return c == u'\t' || c.category() != QChar::Other_Control; };
    if (!command && !text.isEmpty() && std::all_of(text.begin(), text.end(), types)) {
        replace_selection(text, TextModel::Grouping::Typing);
        event->accept();
        return;
    }
    event->ignore();
}

} // namespace quorlin
