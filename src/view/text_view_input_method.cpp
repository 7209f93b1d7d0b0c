// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The text view and input methods: the pre-edit drawn at the caret but never part of
// the text, commits as edits (also those that finish a reading after the caret moved on),
// and the answers an input method asks for.

#include "text_view.h"
#include "text_view_accessible.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QTextCharFormat>
#include <algorithm>

namespace quorlin {

std::pair<qsizetype, qsizetype> TextView::caret_surroundings() const {
    const PieceTree& text = model_.text();
    const TextPosition at = text.position_of(caret_);
    const qsizetype line_start = caret_ - at.column;
    const qsizetype line_end = line_start + text.line_length(at.line);
    return {std::max(line_start, caret_ - surrounding_reach),
            std::min(line_end, caret_ + surrounding_reach)};
}

Preedit TextView::preedit_for_layout() const {
    // A hidden pre-edit cursor (< 0) is laid out at the pre-edit's start.
    Preedit shown = *preedit_;
    shown.cursor = std::max(0, shown.cursor);
    return shown;
}

void TextView::commit_preedit() {
    if (!preedit_ || finishing_)
        return;
    // Nothing is dropped here: the view shows what the input method says, when it says it.
    // Qt's IBus plugin commits the reading at once; fcitx5's does nothing on commit() but
    // commits the reading on reset(); others may answer later, over their bus, while the
    // caret has moved on (a click): the reading then stays where it was composed, and
    // lands there.
    finishing_ = preedit_->text;
    QGuiApplication::inputMethod()->commit();
    if (finishing_)
        QGuiApplication::inputMethod()->reset();
}

void TextView::cancel_preedit() {
    if (!preedit_ && !finishing_)
        return;
    // Dropped here first, and the commit some input methods answer a reset with (IBus with
    // Mozc; fcitx5's Qt plugin) is not taken: the reading never becomes text.
    finished_reading_ = preedit_ ? preedit_->text : *finishing_;
    finishing_.reset();
    drop_preedit();
    QGuiApplication::inputMethod()->reset();
}

void TextView::drop_preedit() {
    if (!preedit_)
        return;
    const qsizetype line = model_.text().position_of(preedit_at_).line;
    preedit_.reset();
    if (auto found = layouts_.find(line); found != layouts_.end())
        found->second->set_preedit(std::nullopt);
    viewport()->update();
}

void TextView::place_preedit() {
    const TextPosition at = model_.text().position_of(preedit_at_);
    preedit_->column = at.column;
    layout_of(at.line).set_preedit(preedit_for_layout());
    viewport()->update();
}

bool TextView::repeats_finished_reading(const QInputMethodEvent* event) {
    if (finished_reading_.isEmpty())
        return false;
    const bool repeat = event->commitString() == finished_reading_ &&
                        event->preeditString().isEmpty() && event->replacementLength() == 0;
    // Anything but an empty update is the input method going on: what it commits from
    // then on is new text, whatever it says.
    if (!event->commitString().isEmpty() || !event->preeditString().isEmpty() ||
        event->replacementLength() > 0)
        finished_reading_.clear();
    return repeat;
}

void TextView::inputMethodEvent(QInputMethodEvent* event) {
    event->accept();
    if (repeats_finished_reading(event))
        return;
    const QString preedit = event->preeditString();
    const bool edits = !event->commitString().isEmpty() || event->replacementLength() > 0;
    // The caret moved on (a click) before the input method answered a request to finish
    // the reading: what it commits goes where the reading stood, and the caret and the
    // selection stay where the user put them.
    const bool elsewhere = (preedit_ || finishing_) && preedit_at_ != caret_;
    drop_preedit();
    if (finishing_ && (edits || !preedit.isEmpty())) {
        // The answer: a commit, or the reading kept and composed on at the caret.
        if (edits)
            finished_reading_ = event->commitString();
        finishing_.reset();
    }
    if (edits && elsewhere) {
        const qsizetype from =
            std::clamp<qsizetype>(preedit_at_ + event->replacementStart(), 0, model_.length());
        const qsizetype to =
            std::clamp<qsizetype>(from + event->replacementLength(), from, model_.length());
        model_.begin_group();
        if (to > from) {
            report_text_removal(this, from, to);
            model_.remove(from, to - from);
        }
        model_.insert(from, with_line_feeds(event->commitString()));
        model_.end_group();
    } else if (edits || (!preedit.isEmpty() && has_selection())) {
        // One step: the selection (or the range the input method names) and what comes in
        // its place.
        model_.begin_group();
        // The selection goes first; a replacement range counts from where the caret
        // stands after that, as Qt's own text widgets take it.
        remove_range(selection_start(), selection_end(), TextModel::Grouping::NewStep);
        if (event->replacementLength() > 0 || event->replacementStart() != 0) {
            const qsizetype from =
                std::clamp<qsizetype>(caret_ + event->replacementStart(), 0, model_.length());
            remove_range(
                from,
                std::clamp<qsizetype>(from + event->replacementLength(), from, model_.length()),
                TextModel::Grouping::NewStep);
        }
        // Some input methods and dictation tools commit CR LF: stored as a bare CR it
        // would come back as a line break of its own from the file.
        const QString commit = with_line_feeds(event->commitString());
        // Taken before the insertion, which carries the caret along with it.
        const qsizetype after = caret_ + commit.size();
        model_.insert(caret_, commit);
        model_.end_group();
        move_caret(after, Move::Jump);
    }
    if (!preedit.isEmpty()) {
        Preedit shown;
        shown.text = preedit;
        shown.cursor = int(preedit.size());
        for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
            if (attribute.type == QInputMethodEvent::TextFormat) {
                QTextCharFormat format = attribute.value.value<QTextFormat>().toCharFormat();
                if (format.isValid() && attribute.length > 0)
                    shown.formats.append({attribute.start, attribute.length, format});
            } else if (attribute.type == QInputMethodEvent::Cursor) {
                // A cursor of length 0 hides the caret while the reading is converted.
                shown.cursor = attribute.length == 0 ? -1 : attribute.start;
            }
        }
        preedit_ = shown;
        preedit_at_ = caret_;
        place_preedit();
    }
    for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Selection && preedit.isEmpty() && !edits) {
            // In the coordinates of what the queries answered: the window around the caret
            // (a reconversion selects the word it was told of, also far into a long line).
            const qsizetype from = caret_surroundings().first;
            select(from + attribute.start, from + attribute.start + attribute.length);
        }
    }
    ensure_caret_visible();
    viewport()->update();
    updateMicroFocus();
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const {
    return inputMethodQuery(query, QVariant());
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query, QVariant argument) const {
    auto* self = const_cast<TextView*>(this);
    const PieceTree& text = model_.text();
    // The input method sees a window of the caret's line, at most surrounding_reach
    // units either side: positions are relative to its start.
    // Plain names, not a structured binding: the lambda below captures them.
    const std::pair<qsizetype, qsizetype> window = caret_surroundings();
    const qsizetype from = window.first;
    const qsizetype to = window.second;
    const auto relative = [&](qsizetype offset) {
        return int(std::clamp(offset, from, to) - from);
    };
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    case Qt::ImCursorRectangle:
        return QRectF(self->caret_rect().translated(viewport()->geometry().topLeft()));
    case Qt::ImAnchorRectangle: {
        const qsizetype saved = self->caret_;
        self->caret_ = anchor_;
        const QRect rect = self->caret_rect();
        self->caret_ = saved;
        return QRectF(rect.translated(viewport()->geometry().topLeft()));
    }
    case Qt::ImFont:
        return style_.font;
    case Qt::ImCursorPosition:
        return relative(caret_);
    case Qt::ImAnchorPosition:
        return relative(anchor_);
    case Qt::ImAbsolutePosition:
        return qlonglong(caret_);
    case Qt::ImSurroundingText:
        return text.text(from, to - from);
    case Qt::ImCurrentSelection: {
        const qsizetype start = std::clamp(selection_start(), from, to);
        const qsizetype end = std::clamp(selection_end(), from, to);
        return text.text(start, end - start);
    }
    case Qt::ImTextBeforeCursor:
        return text.text(from, caret_ - from);
    case Qt::ImTextAfterCursor:
        return text.text(caret_, to - caret_);
    case Qt::ImMaximumTextLength:
        return QVariant();
    case Qt::ImReadOnly:
        return false;
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
    Q_UNUSED(argument);
}

} // namespace quorlin
