// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "line_layout.h"
#include "text_model.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QPoint>
#include <map>
#include <memory>
#include <optional>

class QInputMethodEvent;
class QMimeData;
class QMenu;

namespace quorlin {

// The text area: draws a TextModel and edits it, as a non-wrapping view with the caret,
// a selection, the keyboard, the mouse, the clipboard, drag and drop, input methods and
// assistive technology. Only the lines on screen are laid out (LineLayout, cached while
// they stay near the screen). The vertical scroll bar counts lines, the horizontal one
// pixels. Offsets are UTF-16 code units into the model's text.
//
// Undo and redo are not keys of the view: the window binds them (undo(), redo()).
class TextView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TextView(QWidget* parent = nullptr);
    ~TextView() override;

    const TextModel& model() const { return model_; }
    // The whole text (a copy: for tests and small documents).
    QString plain_text() const { return model_.text().text(); }

    // --- caret and selection (the selection runs from the anchor to the caret)
    qsizetype caret() const { return caret_; }
    qsizetype anchor() const { return anchor_; }
    bool has_selection() const { return caret_ != anchor_; }
    qsizetype selection_start() const { return std::min(caret_, anchor_); }
    qsizetype selection_end() const { return std::max(caret_, anchor_); }
    QString selected_text() const;
    void set_caret(qsizetype offset);
    void select(qsizetype anchor, qsizetype caret);
    void select_all();

    // --- editing, as the user does it: the selection is replaced; each call one step.
    // Line breaks come in as the text has them (CR LF and CR become LF).
    void insert_text(const QString& text);
    void delete_selection();
    void cut();
    void copy() const;
    void paste();
    void undo();
    void redo();
    // New: the whole text removed (one step). Open: removed, then `buffer` put in (two
    // steps). The caret goes to the start, the view to the top left.
    void clear_text();
    void replace_text(std::shared_ptr<const TextBuffer> buffer);
    // The next edit starts a step of its own (after a save).
    void end_step() { model_.end_step(); }

    // --- geometry, in viewport coordinates
    int line_height() const;
    // Where the character at `offset` is drawn (its cell; at a line's end, a space's
    // width), and the caret's rectangle.
    QRect character_rect(qsizetype offset);
    QRect caret_rect();
    // The offset nearest to a point.
    qsizetype offset_at(QPoint point);
    // The line shown at the top, and the first column's distance from the left edge.
    qsizetype first_visible_line() const;
    // The stretch of the caret's line around the caret that input methods are shown (and
    // assistive technology as the value): at most surrounding_reach units either side.
    static constexpr qsizetype surrounding_reach = 512;
    std::pair<qsizetype, qsizetype> caret_surroundings() const;
    // The input method's pre-edit, drawn at the caret; never part of the text.
    QString preedit_text() const { return preedit_ ? preedit_->text : QString(); }

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    Q_INVOKABLE QVariant inputMethodQuery(Qt::InputMethodQuery query, QVariant argument) const;

signals:
    // Characters were inserted or removed (typed, pasted, dropped, committed by an input
    // method, undone, redone, New, Open): `removed` units went at `offset`, `inserted`
    // came. Nothing else is ever reported here.
    void text_changed(qsizetype offset, qsizetype removed, qsizetype inserted);
    void caret_moved(qsizetype caret);
    void selection_changed();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    enum class Move { Jump, Extend };
    void on_text_changed(qsizetype offset, qsizetype removed, qsizetype inserted);
    void restyle();
    LineLayout& layout_of(qsizetype line);
    void drop_far_layouts();
    void update_scroll_ranges();
    // The horizontal position, in pixels from the lines' left edge.
    void set_scroll_x(qint64 x);
    // Moves what is on screen by (dx pixels, dy lines), or draws it all again.
    void scrolled_by(int dx, int dy);
    static QRect on_screen_scale(const QRectF& rect);
    // Draws again the rows of lines from_line…to_line that are on screen.
    void update_lines(qsizetype from_line, qsizetype to_line);
    // …and those of the lines that hold the offsets from…to.
    void update_between(qsizetype from, qsizetype to);
    void widen_to(qreal width);
    void estimate_width();
    void move_caret(qsizetype offset, Move move, bool keep_preferred_x = false);
    void set_selection(qsizetype anchor, qsizetype caret, bool keep_preferred_x);
    void caret_changed(bool keep_preferred_x);
    void ensure_caret_visible();
    void replace_selection(const QString& text, TextModel::Grouping grouping);
    void remove_range(qsizetype from, qsizetype to, TextModel::Grouping grouping);
    bool handle_standard_key(QKeyEvent* event);
    void move_vertically(qsizetype lines, Move move);
    qsizetype visual_neighbour(bool rightwards);
    // Inserts the text of `mime` at `at`: our own data as its pieces, other programs'
    // text with its line breaks made '\n'. Returns how long it was.
    qsizetype insert_from_mime(const QMimeData* mime, qsizetype at);
    // The selection replaced by the text of `mime`, as one step.
    void paste_over_selection(const QMimeData* mime);
    // A snapshot of the selection, for the clipboard and drags.
    QMimeData* selection_data() const;
    void paste_primary_selection(QPoint at);
    void publish_primary_selection();
    void start_drag();
    void autoscroll_towards(QPoint viewport_point);
    int full_rows() const;
    QPointF origin_of_line(qsizetype line) const;
    void restart_blinking();
    // Asks the input method to finish the reading. What it commits comes back as an event,
    // at once or later; the reading stays on screen until the input method says otherwise.
    void commit_preedit();
    // The reading goes without becoming text, and the input method starts afresh.
    void cancel_preedit();
    void drop_preedit();
    // The reading drawn at preedit_at_, in the layout of that line.
    void place_preedit();
    bool caret_in_preedit() const { return preedit_ && preedit_at_ == caret_; }
    // Whether an input method's commit repeats a reading already committed or cancelled.
    bool repeats_finished_reading(const QInputMethodEvent* event);
    Preedit preedit_for_layout() const;
    static QString with_line_feeds(QString text);
    std::unique_ptr<QMenu> context_menu();

    TextModel model_;
    LineStyle style_;
    int line_height_ = 16;
    qsizetype line_count_ = 1;
    std::map<qsizetype, std::unique_ptr<LineLayout>> layouts_;
    qreal content_width_ = 0;
    // The largest int range the horizontal bar is given (its values are ints).
    static constexpr qint64 bar_limit = qint64(1) << 30;
    qint64 scroll_x_ = 0;
    qint64 max_scroll_x_ = 0;
    qint64 x_scale_ = 1; // pixels a step of the horizontal bar
    bool syncing_bar_ = false;
    qsizetype caret_ = 0;
    qsizetype anchor_ = 0;
    qreal preferred_x_ = -1; // for moves up and down; < 0: the caret's own x
    std::optional<Preedit> preedit_;
    // Where the reading is drawn and where what the input method commits lands: the caret
    // while the user composes; it stays put when the caret moves on before the input
    // method has answered a request to finish the reading.
    qsizetype preedit_at_ = 0;
    // The reading the input method was asked to finish, until it answers with a commit or
    // a new reading.
    std::optional<QString> finishing_;
    // A reading committed or cancelled at the view's request, which the input method may
    // send once more: IBus engines such as Mozc commit their reading when reset, after
    // Qt's IBus plugin has already committed it itself.
    QString finished_reading_;
    bool caret_visible_ = true;
    QBasicTimer blink_timer_;
    QBasicTimer autoscroll_timer_;
    QBasicTimer primary_timer_;
    QBasicTimer triple_click_timer_;
    QPoint triple_click_point_;
    QPoint press_point_;
    QPoint last_mouse_point_;
    QPoint wheel_rest_; // wheel movement not yet worth a line
    enum class Press { None, Select, SelectWords, MaybeDrag } press_ = Press::None;
    qsizetype word_anchor_start_ = 0;
    qsizetype word_anchor_end_ = 0;
    qsizetype drop_caret_ = -1; // where a drag over the view would drop, while it is over
    bool dragging_from_here_ = false;
    bool moved_by_drop_here_ = false;
    bool painting_ = false; // scrolling while drawing repaints instead of moving pixels
};

} // namespace quorlin
