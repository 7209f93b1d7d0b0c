// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "text_view_accessible.h"

#include "text_boundaries.h"
#include "text_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <algorithm>
#include <climits>
#include <utility>

namespace quorlin {

namespace {

// Accessibility counts in int; a document longer than that is shown up to INT_MAX.
int as_int(qsizetype value) {
    return int(std::clamp<qsizetype>(value, -1, INT_MAX));
}

// [start, end) of a line, with its line break when it has one.
TextSpan line_span(const PieceTree& text, qsizetype line) {
    const qsizetype start = text.line_start(line);
    qsizetype end = start + text.line_length(line);
    if (line + 1 < text.line_count())
        ++end;
    return TextSpan{start, end};
}

// The unit of text of the given kind that holds `offset` (0…length). Sentences and
// paragraphs are lines: the text has no other structure. Every unit is found from the
// offset's line alone, so none costs more than its own length.
TextSpan unit_at(const PieceTree& text, qsizetype offset, QAccessible::TextBoundaryType type) {
    const qsizetype length = text.length();
    switch (type) {
    case QAccessible::CharBoundary: {
        if (offset >= length)
            return TextSpan{length, length};
        // From inside a cluster (a surrogate pair's second half) too, the whole cluster.
        const qsizetype end = next_grapheme(text, offset);
        return TextSpan{std::min(offset, previous_grapheme(text, end)), end};
    }
    case QAccessible::WordBoundary:
        // The line break is a unit of its own, so that stepping word by word crosses it.
        if (offset < length && text.at(offset) == u'\n')
            return TextSpan{offset, offset + 1};
        return word_at(text, offset);
    case QAccessible::SentenceBoundary:
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary:
        return line_span(text, text.position_of(offset).line);
    case QAccessible::NoBoundary:
        break;
    }
    return TextSpan{0, length};
}

QString text_of(const PieceTree& text, TextSpan span, int* start, int* end) {
    *start = as_int(span.start);
    *end = as_int(span.end);
    return text.text(span.start, span.end - span.start);
}

QString nothing(int* start, int* end) {
    *start = -1;
    *end = -1;
    return QString();
}

// The selection as readers know it. Nothing selected is one state wherever the caret
// stands: the caret's own events tell where that is.
TextSpan selected_span(const TextView* view) {
    if (!view->has_selection())
        return TextSpan{-1, -1};
    return TextSpan{view->selection_start(), view->selection_end()};
}

class TextViewAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit TextViewAccessible(TextView* view)
        : QAccessibleWidget(view, QAccessible::EditableText), told_{view->caret(),
                                                                    selected_span(view)} {}

    // The caret and selection readers were last told of. An edit moves both without the
    // view reporting it (the text moved under them): the change's report tells them.
    struct Told {
        qsizetype caret = 0;
        TextSpan selection;
    };
    Told& told() { return told_; }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.multiLine = true;
        state.selectableText = true;
        state.focusable = true;
        state.focused = view()->hasFocus();
        return state;
    }

    QString text(QAccessible::Text type) const override {
        // The value is the caret's part of its line, as input methods see it: a client
        // that reads the value (UI Automation's Value pattern) never marshals a whole
        // big document; the text interface serves any range.
        if (type == QAccessible::Value) {
            const auto [from, to] = view()->caret_surroundings();
            return text_tree().text(from, to - from);
        }
        return QAccessibleWidget::text(type);
    }

    // --- QAccessibleTextInterface
    int characterCount() const override { return as_int(view()->model().length()); }

    QString text(int start, int end) const override {
        // An offset inside a surrogate pair stands for the character's start, as in the
        // edits: Qt's bridge cuts by reading this text and then deleting the same range,
        // so both must cover the same whole characters.
        const qsizetype from = resolve(std::max(start, 0));
        const qsizetype to = resolve(end == -1 ? -1 : std::max(end, 0));
        if (from >= to)
            return QString();
        return text_tree().text(from, to - from);
    }

    int cursorPosition() const override { return as_int(view()->caret()); }
    void setCursorPosition(int position) override { view()->set_caret(resolve(position)); }

    int selectionCount() const override { return view()->has_selection() ? 1 : 0; }

    void selection(int index, int* start, int* end) const override {
        if (index != 0 || !view()->has_selection()) {
            nothing(start, end);
            return;
        }
        *start = as_int(view()->selection_start());
        *end = as_int(view()->selection_end());
    }

    // There is one selection: adding one replaces it.
    void addSelection(int start, int end) override { setSelection(0, start, end); }

    void removeSelection(int index) override {
        if (index == 0 && view()->has_selection())
            view()->select(view()->caret(), view()->caret());
    }

    void setSelection(int index, int start, int end) override {
        if (index != 0)
            return;
        view()->select(resolve(start), resolve(end));
    }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                         int* end) const override {
        const qsizetype at = offset_in_text(offset);
        if (at < 0)
            return nothing(start, end);
        return text_of(text_tree(), unit_at(text_tree(), at, type), start, end);
    }

    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                             int* end) const override {
        const qsizetype at = offset_in_text(offset);
        if (at < 0 || type == QAccessible::NoBoundary)
            return nothing(start, end);
        const PieceTree& text = text_tree();
        const TextSpan here = unit_at(text, at, type);
        if (here.start <= 0)
            return nothing(start, end);
        TextSpan before = unit_at(text, here.start - 1, type);
        before.end = std::min(before.end, here.start);
        return text_of(text, before, start, end);
    }

    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                            int* end) const override {
        const qsizetype at = offset_in_text(offset);
        if (at < 0 || type == QAccessible::NoBoundary)
            return nothing(start, end);
        const PieceTree& text = text_tree();
        const TextSpan here = unit_at(text, at, type);
        if (here.end >= text.length() || here.end <= at)
            return nothing(start, end);
        TextSpan after = unit_at(text, here.end, type);
        after.start = std::max(after.start, here.end);
        return text_of(text, after, start, end);
    }

    QRect characterRect(int offset) const override {
        if (offset < 0 || offset > view()->model().length())
            return QRect();
        const QRect cell = view()->character_rect(offset);
        return QRect(view()->viewport()->mapToGlobal(cell.topLeft()), cell.size());
    }

    int offsetAtPoint(const QPoint& point) const override {
        TextView* text_view = view();
        const QPoint local = text_view->viewport()->mapFromGlobal(point);
        if (!text_view->viewport()->rect().contains(local))
            return -1;
        qsizetype offset = text_view->offset_at(local);
        const QRect cell = text_view->character_rect(offset);
        // Above the first line or below the last there is no character.
        if (local.y() < cell.top() || local.y() > cell.bottom())
            return -1;
        // The view gives the nearest caret position; the character under the point is the
        // one before it when the point lies left of that position.
        const qsizetype line_start = offset - text_tree().position_of(offset).column;
        if (offset > line_start && local.x() < cell.left())
            offset = previous_grapheme(text_tree(), offset);
        return as_int(offset);
    }

    QString attributes(int offset, int* start, int* end) const override {
        // One font and colour for the whole text: a single run without attributes.
        const qsizetype at = offset_in_text(offset);
        if (at < 0)
            return nothing(start, end);
        *start = 0;
        *end = characterCount();
        return QString();
    }

    void scrollToSubstring(int start, int end) override {
        // The caret is what the view keeps on screen: it goes to the substring's start.
        view()->set_caret(ordered(start, end).first);
    }

    // --- QAccessibleEditableTextInterface: each edit one undo step, as a user's.
    void deleteText(int start, int end) override {
        const auto [from, to] = ordered(start, end);
        if (from == to)
            return;
        view()->select(from, to);
        view()->delete_selection();
    }

    void insertText(int offset, const QString& text) override {
        if (text.isEmpty())
            return;
        view()->set_caret(resolve(offset));
        view()->insert_text(text);
    }

    void replaceText(int start, int end, const QString& text) override {
        const auto [from, to] = ordered(start, end);
        if (text.isEmpty()) {
            deleteText(int(from), int(to));
            return;
        }
        view()->select(from, to);
        view()->insert_text(text);
    }

private:
    Told told_;

    TextView* view() const { return static_cast<TextView*>(widget()); }
    const PieceTree& text_tree() const { return view()->model().text(); }

    // -1 stands for the end of the text and -2 for the caret. Offsets count UTF-16 units, and
    // clients that count characters land inside a surrogate pair: such an offset stands
    // for the character's start, so that no edit or caret ever splits a character.
    qsizetype resolve(int offset) const {
        if (offset == -1)
            return view()->model().length();
        if (offset == -2)
            return view()->caret();
        const qsizetype at = std::clamp<qsizetype>(offset, 0, view()->model().length());
        if (at > 0 && at < view()->model().length() && QChar::isLowSurrogate(text_tree().at(at)) &&
            QChar::isHighSurrogate(text_tree().at(at - 1)))
            return at - 1;
        return at;
    }
    // The offset a reader asks about, or -1 when it lies outside the text.
    qsizetype offset_in_text(int offset) const {
        const qsizetype length = view()->model().length();
        if (offset == -1 || offset == -2)
            return resolve(offset);
        return offset >= 0 && offset <= length ? offset : -1;
    }
    std::pair<qsizetype, qsizetype> ordered(int start, int end) const {
        const qsizetype a = resolve(start);
        const qsizetype b = resolve(end);
        return {std::min(a, b), std::max(a, b)};
    }
};

QAccessibleInterface* text_view_factory(const QString& class_name, QObject* object) {
    if (class_name != QLatin1String(TextView::staticMetaObject.className()))
        return nullptr;
    auto* view = qobject_cast<TextView*>(object);
    return view ? new TextViewAccessible(view) : nullptr;
}

// A removal the view announced, with its text read while it was still there, until the
// change that carries it out is reported.
struct AnnouncedRemoval {
    const TextView* view = nullptr;
    qsizetype from = 0;
    qsizetype to = 0;
    QString text;
};

AnnouncedRemoval& announced_removal() {
    static AnnouncedRemoval removal;
    return removal;
}

AccessibleEventSink event_sink = nullptr;

bool reporting() {
    return event_sink || QAccessible::isActive();
}

void send(QAccessibleEvent& event) {
    if (event_sink)
        event_sink(&event);
    else
        QAccessible::updateAccessibility(&event);
}

TextViewAccessible* accessible_of(TextView* view) {
    return dynamic_cast<TextViewAccessible*>(QAccessible::queryAccessibleInterface(view));
}

} // namespace

void install_text_view_accessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(text_view_factory);
        return true;
    }();
    Q_UNUSED(installed);
}

void set_text_view_event_sink(AccessibleEventSink sink) {
    event_sink = sink;
}

void report_text_removal(TextView* view, qsizetype from, qsizetype to) {
    AnnouncedRemoval& removal = announced_removal();
    removal = AnnouncedRemoval{};
    if (!reporting() || to - from > accessible_event_text_limit || from >= to)
        return;
    removal = AnnouncedRemoval{view, from, to, view->model().text().text(from, to - from)};
}

void report_text_change(TextView* view, qsizetype offset, qsizetype removed, qsizetype inserted) {
    const AnnouncedRemoval announced = std::exchange(announced_removal(), AnnouncedRemoval{});
    if (!reporting() || (removed == 0 && inserted == 0))
        return;
    // The removed text is known only when the view announced it (undo, redo, New and Open
    // do not) and it was small enough to read; the inserted text when it is small enough.
    const bool removed_known =
        removed == 0 || (announced.view == view && announced.from == offset &&
                         announced.to - announced.from == removed);
    const bool inserted_known = inserted <= accessible_event_text_limit;
    const QString removed_text = removed > 0 && removed_known ? announced.text : QString();
    const QString inserted_text =
        inserted > 0 && inserted_known ? view->model().text().text(offset, inserted) : QString();
    const int at = as_int(offset);
    if (inserted == 0 && removed_known) {
        QAccessibleTextRemoveEvent event(view, at, removed_text);
        send(event);
    } else if (removed == 0 && inserted_known) {
        QAccessibleTextInsertEvent event(view, at, inserted_text);
        send(event);
    } else {
        // What is not known goes as an empty text: Qt's AT-SPI bridge sends only the parts
        // it is given, the Windows one tells readers of the change all the same. Not a bare
        // TextUpdated event: the AT-SPI bridge takes every text event for one of these.
        QAccessibleTextUpdateEvent event(view, at, removed_text, inserted_text);
        send(event);
    }
    if (TextViewAccessible* accessible = accessible_of(view)) {
        const TextViewAccessible::Told told = accessible->told();
        const TextSpan selection = selected_span(view);
        if (told.selection.start != selection.start || told.selection.end != selection.end)
            report_selection(view);
        if (told.caret != view->caret())
            report_caret(view);
    }
}

void report_caret(TextView* view) {
    if (!reporting())
        return;
    QAccessibleTextCursorEvent event(view, as_int(view->caret()));
    send(event);
    if (TextViewAccessible* accessible = accessible_of(view))
        accessible->told().caret = view->caret();
}

void report_selection(TextView* view) {
    if (!reporting())
        return;
    QAccessibleTextSelectionEvent event(view, as_int(view->selection_start()),
                                        as_int(view->selection_end()));
    event.setCursorPosition(as_int(view->caret()));
    send(event);
    if (TextViewAccessible* accessible = accessible_of(view))
        accessible->told().selection = selected_span(view);
}

} // namespace quorlin
