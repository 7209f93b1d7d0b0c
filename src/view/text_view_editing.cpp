// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The text view's edits: typing over the selection, deleting, the clipboard, undo and
// redo, and a new text in place of the old.

#include "text_mime_data.h"
#include "text_view.h"
#include "text_view_accessible.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QScrollBar>

namespace quorlin {

void TextView::remove_range(qsizetype from, qsizetype to, TextModel::Grouping grouping) {
    if (from >= to)
        return;
    report_text_removal(this, from, to);
    // An undo puts the caret back where it stood: before the text Delete took, after
    // what Backspace took.
    model_.remove(from, to - from, grouping,
                  caret_ == from ? TextModel::CaretSide::Start : TextModel::CaretSide::End);
    move_caret(from, Move::Jump);
}

void TextView::replace_selection(const QString& text, TextModel::Grouping grouping) {
    commit_preedit();
    const qsizetype from = selection_start();
    const qsizetype to = selection_end();
    if (from == to) {
        model_.insert(caret_, text, grouping);
        move_caret(from + text.size(), Move::Jump);
        return;
    }
    model_.begin_group();
    remove_range(from, to, TextModel::Grouping::NewStep);
    model_.insert(from, text);
    model_.end_group();
    move_caret(from + text.size(), Move::Jump);
}

void TextView::insert_text(const QString& text) {
    if (text.isEmpty() && !has_selection())
        return;
    replace_selection(with_line_feeds(text), TextModel::Grouping::NewStep);
}

void TextView::delete_selection() {
    if (has_selection())
        remove_range(selection_start(), selection_end(), TextModel::Grouping::NewStep);
}

QString TextView::selected_text() const {
    return model_.text().text(selection_start(), selection_end() - selection_start());
}

QMimeData* TextView::selection_data() const {
    return new TextMimeData(
        model_.text().snapshot(selection_start(), selection_end() - selection_start()));
}

void TextView::copy() const {
    if (has_selection())
        QGuiApplication::clipboard()->setMimeData(selection_data(), QClipboard::Clipboard);
}

void TextView::cut() {
    if (!has_selection())
        return;
    copy();
    delete_selection();
}

QString TextView::with_line_feeds(QString text) {
    // Text from other programs may break lines with CR LF or CR: the text has only LF,
    // as a file read from disk does.
    if (text.contains(u'\r')) {
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(u'\r', u'\n');
    }
    return text;
}

qsizetype TextView::insert_from_mime(const QMimeData* mime, qsizetype at) {
    if (const auto* own = qobject_cast<const TextMimeData*>(mime)) {
        model_.insert(at, own->snapshot());
        return own->snapshot().length();
    }
    const QString text = with_line_feeds(mime->text());
    model_.insert(at, text);
    return text.size();
}

void TextView::paste_over_selection(const QMimeData* mime) {
    commit_preedit();
    const qsizetype from = selection_start();
    model_.begin_group();
    remove_range(from, selection_end(), TextModel::Grouping::NewStep);
    const qsizetype inserted = insert_from_mime(mime, from);
    model_.end_group();
    move_caret(from + inserted, Move::Jump);
}

void TextView::paste() {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (mime && mime->hasText())
        paste_over_selection(mime);
}

void TextView::undo() {
    // A reading being composed was never typed: it goes, and the step before it is undone.
    cancel_preedit();
    if (const std::optional<TextModel::Range> range = model_.undo())
        move_caret(range->caret, Move::Jump);
}

void TextView::redo() {
    // Committing the reading would be a new edit, which drops what could be redone.
    cancel_preedit();
    if (const std::optional<TextModel::Range> range = model_.redo())
        move_caret(range->caret, Move::Jump);
}

void TextView::clear_text() {
    commit_preedit();
    model_.clear();
    verticalScrollBar()->setValue(0);
    set_scroll_x(0);
    move_caret(0, Move::Jump);
}

void TextView::replace_text(std::shared_ptr<const TextBuffer> buffer) {
    commit_preedit();
    model_.replace_all(std::move(buffer));
    verticalScrollBar()->setValue(0);
    set_scroll_x(0);
    move_caret(0, Move::Jump);
}

} // namespace quorlin
