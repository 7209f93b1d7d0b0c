// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Whole-program measurements on big documents, one figure per process so that the
// peak memory of one cannot hide in another's. bench/run.sh runs them all, the window's
// figures in a shown window on an X server (Xvfb).
//
//   quorlin_bench FIGURE DIR              prints one "RESULT" line; fixtures are cached in DIR
//   quorlin_bench list                    names the figures
//   quorlin_bench window-open FILE        the window opening FILE at start (bench/versus.sh)
//   quorlin_bench screenshots DIR OUT     the docs' pictures of the window, into OUT

#include "dialogs.h"
#include "document_codec.h"
#include "document_file.h"
#include "dpi_awareness.h"
#include "fixtures.h"
#include "main_window.h"
#include "model_file.h"
#include "process_memory.h"
#include "progress_window.h"
#include "text_mime_data.h"
#include "text_view.h"
#include "textarea.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMainWindow>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using quorlin::bench::Fixture;
using quorlin::bench::reset_peak;
using quorlin::bench::status_mib;

namespace {

std::int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct Step {
    double base_mib = 0;
    QElapsedTimer timer;
    void start() {
        base_mib = status_mib("VmRSS");
        reset_peak();
        timer.start();
    }
};

// A limit a figure must keep, checked by bench/run.sh on the medians of its runs: `stat` is
// "time", "p99" (ms), "peak" (the process's peak RSS, MiB) or "above" (the peak above the
// resident size at the step's start, MiB).
struct Limit {
    const char* stat;
    double limit;
};

// What a figure must meet: every limit; none for a figure without one.
struct Target {
    std::vector<Limit> limits;
    Target() = default;
    Target(const char* stat, double limit) : limits{{stat, limit}} {}
    Target(std::initializer_list<Limit> all) : limits(all) {}
    QString text() const {
        QStringList parts;
        for (const Limit& limit : limits)
            parts << QStringLiteral("%1<=%2").arg(QLatin1String(limit.stat)).arg(limit.limit);
        return parts.isEmpty() ? QStringLiteral("-") : parts.join(u',');
    }
};

void report(const char* figure, double ms, double p99, const Step& step, Target target,
            const QString& note) {
    const double peak = status_mib("VmHWM");
    std::printf("RESULT\t%s\t%.1f\t%s\t%.0f\t%.0f\t%s\t%s\n", figure, ms,
                p99 >= 0 ? qPrintable(QString::number(p99, 'f', 1)) : "-", peak,
                peak - step.base_mib, qPrintable(target.text()), qUtf8Printable(note));
    std::fflush(stdout);
}

void report(const char* figure, double ms, const Step& step, const QString& note,
            Target target = {}) {
    report(figure, ms, -1, step, target, note);
}

double ms_since(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// Opens `path`; Save As writes to `save_path`, or to `path` when none is given.
class BenchDialogs final : public quorlin::Dialogs {
public:
    explicit BenchDialogs(QString path, QString save_path = {})
        : path_(std::move(path)), save_path_(std::move(save_path)) {}
    Answer ask_save_changes(QWidget*) override { return Answer::No; }
    std::optional<QString> ask_open_path(QWidget*) override { return path_; }
    std::optional<QString> ask_save_path(QWidget*) override {
        return save_path_.isEmpty() ? path_ : save_path_;
    }
    // Shown as the program shows it: the time it takes is part of the command's.
    void show_progress(QWidget* parent, const QString& label, quorlin::WorkProgress& progress,
                       const std::function<bool()>& finished) override {
        quorlin::ProgressWindow window(parent, label, progress);
        window.wait_for(finished);
    }

private:
    QString path_;
    QString save_path_;
};

// Counts the paint events of a widget: a step is over once the window shows it.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// Counts the paints of any text area's viewport, when the widget is not there yet to
// watch on its own.
class TextAreaPaints : public PaintCounter {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && qobject_cast<quorlin::TextView*>(watched->parent()))
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

void wait_for_paint(const PaintCounter& counter, int before) {
    QElapsedTimer timeout;
    timeout.start();
    // Sleeps until events come instead of spinning: on two cores a busy wait takes the
    // time of the X server and of Qt's X event thread. The timer only wakes it to check
    // the deadline.
    QTimer wake;
    wake.start(1000);
    while (counter.paints == before) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (timeout.elapsed() > 600000)
            qFatal("no paint within ten minutes");
    }
}

// A shown editor window whose dialogs answer with one file (and Save As with another).
struct Editor {
    QMainWindow root;
    quorlin::Textarea* editor;
    PaintCounter counter;

    explicit Editor(const QString& path, const QString& save_path = {})
        : editor(new quorlin::Textarea(&root, std::make_unique<BenchDialogs>(path, save_path))) {
        editor->text()->viewport()->installEventFilter(&counter);
        root.show();
        wait_for_paint(counter, 0);
        editor->text()->setFocus();
    }
    quorlin::TextView* text() const { return editor->text(); }
    void open() {
        const int before = counter.paints;
        editor->open();
        wait_for_paint(counter, before);
    }
};

QString fixture_path(const QString& dir, Fixture fixture) {
    return quorlin::bench::ensure_fixture(dir, fixture);
}

// A copy of the fixture that a save may overwrite.
QString scratch_copy(const QString& dir, Fixture fixture) {
    const QString source = fixture_path(dir, fixture);
    const QString scratch = QDir(dir).filePath(QStringLiteral("scratch"));
    QDir().mkpath(scratch);
    const QString copy = QDir(scratch).filePath(quorlin::bench::fixture_file_name(fixture));
    QFile::remove(copy);
    if (!QFile::copy(source, copy))
        qFatal("cannot copy %s", qPrintable(source));
    return copy;
}

QByteArray bytes_of(const QString& path) {
    const quorlin::ReadResult read = quorlin::read_whole_file(path);
    if (!read.ok)
        qFatal("cannot read %s", qPrintable(path));
    return read.bytes;
}

void decode(const char* figure, const QString& dir, Fixture fixture) {
    const QByteArray bytes = bytes_of(fixture_path(dir, fixture));
    Step step;
    step.start();
    const std::optional<QString> text = quorlin::decode_document(bytes);
    const double ms = ms_since(step.timer);
    if (!text)
        qFatal("the fixture does not decode");
    report(figure, ms, step,
           QStringLiteral("%1 MB in, %2 MB/s")
               .arg(double(bytes.size()) / 1e6, 0, 'f', 1)
               .arg(double(bytes.size()) / 1e3 / ms, 0, 'f', 0));
}

void open(const char* figure, const QString& dir, Fixture fixture, Target target = {}) {
    Editor editor(fixture_path(dir, fixture));
    Step step;
    step.start();
    const int before = editor.counter.paints;
    editor.editor->open();
    const double open_ms = ms_since(step.timer);
    wait_for_paint(editor.counter, before);
    const double ms = ms_since(step.timer);
    report(figure, ms, step,
           QStringLiteral("open() %1 ms, then first paint %2 ms; %3 lines")
               .arg(open_ms, 0, 'f', 0)
               .arg(ms - open_ms, 0, 'f', 0)
               .arg(editor.text()->model().text().line_count()),
           target);
}

// read_document() alone, in a process that holds nothing else: the peak is Open's own.
void read_document(const char* figure, const QString& dir, Fixture fixture, Target target) {
    const QString path = fixture_path(dir, fixture);
    const double file_mib = double(QFileInfo(path).size()) / (1 << 20);
    Step step;
    step.start();
    const quorlin::OpenedText opened = quorlin::read_document(path);
    const double ms = ms_since(step.timer);
    if (!opened.ok)
        qFatal("the fixture does not open: %s", qPrintable(opened.error));
    report(figure, ms, step,
           QStringLiteral("%1 MiB file, %2 lines; %3 MiB of text and its index")
               .arg(file_mib, 0, 'f', 0)
               .arg(opened.buffer->line_breaks() + 1)
               .arg(double(opened.buffer->memory_use()) / (1 << 20), 0, 'f', 1),
           target);
}

// A step of a figure timed from the event until the viewport has painted it.
double timed_step(Editor& editor, const std::function<void()>& step) {
    QElapsedTimer timer;
    timer.start();
    const int before = editor.counter.paints;
    step();
    wait_for_paint(editor.counter, before);
    return ms_since(timer);
}

void untimed_step(Editor& editor, const std::function<void()>& step) {
    const int before = editor.counter.paints;
    step();
    wait_for_paint(editor.counter, before);
}

void send_key(quorlin::TextView* view, Qt::Key key, Qt::KeyboardModifiers modifiers = {},
              const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(view, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(view, &release);
}

// Median and p99 of the steps' times: the p99 is what a user feels as a stutter.
void report_steps(const char* figure, std::vector<double> times, const Step& step,
                  const QString& what, const Target& target = {"p99", 16}) {
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    const double p99 = times[std::min(n - 1, std::size_t(std::ceil(0.99 * double(n))) - 1)];
    report(figure, times[n / 2], p99, step, target,
           QStringLiteral("%1 %2: median / p99, max %3 ms")
               .arg(n)
               .arg(what)
               .arg(times.back(), 0, 'f', 1));
}

constexpr int steps = 200;

enum class Where { Start, Middle, End };

// A shown window with the fixture open (or the empty document) and the caret at `where`.
std::unique_ptr<Editor> editor_at(const QString& dir, std::optional<Fixture> fixture, Where where) {
    auto editor = std::make_unique<Editor>(fixture ? fixture_path(dir, *fixture) : QString());
    if (fixture)
        editor->open();
    const quorlin::PieceTree& text = editor->text()->model().text();
    qsizetype at = 0;
    if (where == Where::End)
        at = text.length();
    else if (where == Where::Middle)
        at = text.line_count() > 1 ? text.line_start(text.line_count() / 2) : text.length() / 2;
    if (at != 0)
        untimed_step(*editor, [&] { editor->text()->set_caret(at); });
    return editor;
}

void keystrokes(const char* figure, const QString& dir, std::optional<Fixture> fixture, Where where,
                int keys = steps, const Target& target = {"p99", 16}) {
    const std::unique_ptr<Editor> editor = editor_at(dir, fixture, where);
    quorlin::TextView* view = editor->text();
    const qsizetype characters_before = view->model().length();
    std::vector<double> times;
    Step step;
    step.start();
    for (int i = 0; i < keys; ++i)
        times.push_back(timed_step(
            *editor, [&] { send_key(view, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")); }));
    if (view->model().length() != characters_before + keys)
        qFatal("the keys did not reach the text");
    report_steps(figure, times, step, QStringLiteral("keys"), target);
}

// The screen painted again with nothing changed: the floor under every other step.
void repaints(const char* figure, const QString& dir, Fixture fixture) {
    const std::unique_ptr<Editor> editor = editor_at(dir, fixture, Where::Middle);
    quorlin::TextView* view = editor->text();
    std::vector<double> times;
    Step step;
    step.start();
    for (int i = 0; i < steps; ++i)
        times.push_back(timed_step(*editor, [&] { view->viewport()->update(); }));
    report_steps(figure, times, step, QStringLiteral("repaints"));
}

// Page Down, again and again from the top of the document.
void page_down(const char* figure, const QString& dir, Fixture fixture) {
    const std::unique_ptr<Editor> editor = editor_at(dir, fixture, Where::Start);
    quorlin::TextView* view = editor->text();
    std::vector<double> times;
    Step step;
    step.start();
    for (int i = 0; i < steps; ++i)
        times.push_back(timed_step(*editor, [&] { send_key(view, Qt::Key_PageDown); }));
    if (view->first_visible_line() < steps)
        qFatal("Page Down did not move the view");
    report_steps(figure, times, step, QStringLiteral("Page Downs"));
}

// A jump far away and back, again and again: only the jump is timed. The lines it lands
// on have been dropped from the view's cache by the move back.
void jumps(const char* figure, const QString& dir, Fixture fixture,
           const std::function<void(quorlin::TextView*)>& jump,
           const std::function<void(quorlin::TextView*)>& back, const QString& what) {
    const std::unique_ptr<Editor> editor = editor_at(dir, fixture, Where::Start);
    quorlin::TextView* view = editor->text();
    std::vector<double> times;
    Step step;
    step.start();
    for (int i = 0; i < steps; ++i) {
        times.push_back(timed_step(*editor, [&] { jump(view); }));
        untimed_step(*editor, [&] { back(view); });
    }
    report_steps(figure, times, step, what);
}

void ctrl_end(const char* figure, const QString& dir, Fixture fixture) {
    jumps(
        figure, dir, fixture,
        [](quorlin::TextView* view) {
            send_key(view, Qt::Key_End, Qt::ControlModifier);
            if (view->caret() != view->model().length())
                qFatal("Ctrl+End did not reach the end");
        },
        [](quorlin::TextView* view) { send_key(view, Qt::Key_Home, Qt::ControlModifier); },
        QStringLiteral("Ctrl+Ends (after Ctrl+Home)"));
}

void end_of_line(const char* figure, const QString& dir, Fixture fixture) {
    jumps(
        figure, dir, fixture,
        [](quorlin::TextView* view) {
            send_key(view, Qt::Key_End);
            if (view->caret() != view->model().text().line_length(0))
                qFatal("End did not reach the line's end");
        },
        [](quorlin::TextView* view) { send_key(view, Qt::Key_Home); },
        QStringLiteral("Ends (after Home)"));
}

void scrollbar_jump(const char* figure, const QString& dir, Fixture fixture) {
    jumps(
        figure, dir, fixture,
        [](quorlin::TextView* view) {
            QScrollBar* bar = view->verticalScrollBar();
            bar->setValue(bar->maximum() / 2);
        },
        [](quorlin::TextView* view) { view->verticalScrollBar()->setValue(0); },
        QStringLiteral("jumps of the scroll bar to the middle (after the top)"));
}

void undo_open(const char* figure, const QString& dir, Fixture fixture) {
    Editor editor(fixture_path(dir, fixture));
    editor.open();
    Step step;
    step.start();
    const int before = editor.counter.paints;
    editor.editor->undo();
    wait_for_paint(editor.counter, before);
    const double ms = ms_since(step.timer);
    if (editor.text()->model().length() != 0)
        qFatal("the undo left text behind");
    report(figure, ms, step, QStringLiteral("back to the empty document"), Target{"time", 50});
}

void save(const char* figure, const QString& dir, Fixture fixture) {
    const QString copy = scratch_copy(dir, fixture);
    double file_mib = 0;
    {
        Editor editor(copy);
        editor.open();
        Step step;
        step.start();
        editor.editor->save();
        const double ms = ms_since(step.timer);
        file_mib = double(QFileInfo(copy).size()) / (1 << 20);
        report(figure, ms, step,
               QStringLiteral("%1 MiB written; target: peak above start <= %2 MiB")
                   .arg(file_mib, 0, 'f', 1)
                   .arg(file_mib + 10, 0, 'f', 0));
    }
    if (bytes_of(copy) != bytes_of(fixture_path(dir, fixture)))
        qFatal("the saved file differs from the one opened");
    QFile::remove(copy);
}

// Waits until the event loop has nothing left to do: a zero timer fires once the events
// already queued, and the timers already due (say, the one that publishes the X11
// selection), have been handled.
void wait_until_idle() {
    QTimer idle;
    idle.setSingleShot(true);
    bool fired = false;
    QObject::connect(&idle, &QTimer::timeout, [&] { fired = true; });
    idle.start(0);
    while (!fired)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// What an action costs on the open ~1 GB document: `prepare` runs untimed (each of its
// steps shown and the process idle after it), then `act` is timed from its event until the
// viewport has painted it (when `paints`) and the process is idle. `check` stops the figure
// when the action did not do its work. The note gives the resident size after the action.
struct Action {
    std::function<void(Editor&)> prepare = [](Editor&) {};
    std::function<void(Editor&)> act;
    bool paints = true;
    std::function<void(Editor&, qsizetype length)> check;
    QString what;
};

// The limits of every action on the ~1 GB document but Open and Save: no longer than a
// frame or three, and no copy of the text (it would be ~2 GiB).
const Target action_1gb{{"time", 50}, {"above", 4}};

void action_on(const char* figure, const QString& dir, Fixture fixture, const Action& action,
               const QString& save_path = {}, const Target& target = action_1gb) {
    Editor editor(fixture_path(dir, fixture), save_path);
    editor.open();
    const qsizetype length = editor.text()->model().length();
    action.prepare(editor);
    wait_until_idle();
    Step step;
    step.start();
    QElapsedTimer timer;
    timer.start();
    const int before = editor.counter.paints;
    action.act(editor);
    if (action.paints)
        wait_for_paint(editor.counter, before);
    wait_until_idle();
    const double ms = ms_since(timer);
    const double after = status_mib("VmRSS");
    action.check(editor, length);
    report(figure, ms, step,
           QStringLiteral("%1; RSS %2 MiB before, %3 MiB after")
               .arg(action.what)
               .arg(step.base_mib, 0, 'f', 0)
               .arg(after, 0, 'f', 0),
           target);
}

// One step of a preparation, shown and then idle.
void prepare_key(Editor& editor, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    untimed_step(editor, [&] { send_key(editor.text(), key, modifiers); });
    wait_until_idle();
}

void require(bool ok, const char* what) {
    if (!ok)
        qFatal("%s", what);
}

// The length of the text our clipboard holds as its pieces; -1 when it holds anything else.
qsizetype clipboard_length() {
    const auto* own =
        qobject_cast<const quorlin::TextMimeData*>(QGuiApplication::clipboard()->mimeData());
    return own ? own->snapshot().length() : -1;
}

bool same_files(const QString& a, const QString& b) {
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly) ||
        first.size() != second.size())
        return false;
    // In blocks: neither file is ever whole in memory.
    constexpr qint64 block = 16 << 20;
    while (!first.atEnd()) {
        if (first.read(block) != second.read(block))
            return false;
    }
    return true;
}

void select_all_1gb(const char* figure, const QString& dir) {
    action_on(figure, dir, Fixture::Log1GB,
              {.act = [](Editor& e) { send_key(e.text(), Qt::Key_A, Qt::ControlModifier); },
               .check =
                   [](Editor& e, qsizetype length) {
                       require(e.text()->selection_start() == 0 &&
                                   e.text()->selection_end() == length,
                               "Ctrl+A did not select the whole text");
                   },
               .what = QStringLiteral("Ctrl+A: the whole text selected, the view at its end")});
}

void shift_left_1gb(const char* figure, const QString& dir) {
    action_on(figure, dir, Fixture::Log1GB,
              {.prepare = [](Editor& e) { prepare_key(e, Qt::Key_A, Qt::ControlModifier); },
               .act = [](Editor& e) { send_key(e.text(), Qt::Key_Left, Qt::ShiftModifier); },
               .check =
                   [](Editor& e, qsizetype length) {
                       require(e.text()->selection_start() == 0 &&
                                   e.text()->selection_end() == length - 1,
                               "Shift+Left did not shorten the selection");
                   },
               .what = QStringLiteral("Shift+Left right after Ctrl+A")});
}

void copy_all(const char* figure, const QString& dir, Fixture fixture) {
    action_on(figure, dir, fixture,
              {.prepare = [](Editor& e) { prepare_key(e, Qt::Key_A, Qt::ControlModifier); },
               .act = [](Editor& e) { send_key(e.text(), Qt::Key_C, Qt::ControlModifier); },
               .paints = false,
               .check =
                   [](Editor&, qsizetype length) {
                       require(clipboard_length() == length,
                               "Ctrl+C did not put the text on the clipboard");
                   },
               .what = QStringLiteral("Ctrl+C of the whole text, until idle (nothing to paint); "
                                      "the X11 clipboard is ours")});
}

void cut_all_1gb(const char* figure, const QString& dir) {
    action_on(figure, dir, Fixture::Log1GB,
              {.prepare = [](Editor& e) { prepare_key(e, Qt::Key_A, Qt::ControlModifier); },
               .act = [](Editor& e) { send_key(e.text(), Qt::Key_X, Qt::ControlModifier); },
               .check =
                   [](Editor& e, qsizetype length) {
                       require(e.text()->model().length() == 0 && clipboard_length() == length,
                               "Ctrl+X did not move the text to the clipboard");
                   },
               .what = QStringLiteral("Ctrl+X of the whole text")});
}

// Ctrl+A, Ctrl+C, Ctrl+End: the whole text is on the clipboard and the caret at the end.
void copy_all_to_end(Editor& editor) {
    prepare_key(editor, Qt::Key_A, Qt::ControlModifier);
    prepare_key(editor, Qt::Key_C, Qt::ControlModifier);
    prepare_key(editor, Qt::Key_End, Qt::ControlModifier);
}

void paste_1gb(const char* figure, const QString& dir) {
    action_on(figure, dir, Fixture::Log1GB,
              {.prepare = copy_all_to_end,
               .act = [](Editor& e) { send_key(e.text(), Qt::Key_V, Qt::ControlModifier); },
               .check =
                   [](Editor& e, qsizetype length) {
                       require(e.text()->model().length() == 2 * length,
                               "Ctrl+V did not paste the whole text");
                   },
               .what = QStringLiteral("Ctrl+V of our own copy of the whole text, at its end "
                                      "(after Ctrl+A, Ctrl+C, Ctrl+End)")});
}

// Undo is what the window's Ctrl+Z runs (a shortcut of the window, which a key event sent
// to the text area would not reach).
void undo_paste_1gb(const char* figure, const QString& dir) {
    action_on(figure, dir, Fixture::Log1GB,
              {.prepare =
                   [](Editor& e) {
                       copy_all_to_end(e);
                       prepare_key(e, Qt::Key_V, Qt::ControlModifier);
                   },
               .act = [](Editor& e) { e.editor->undo(); },
               .check =
                   [](Editor& e, qsizetype length) {
                       require(e.text()->model().length() == length,
                               "the undo did not take the paste back");
                   },
               .what = QStringLiteral("Ctrl+Z of the paste of the whole text")});
}

void undo_open_1gb(const char* figure, const QString& dir) {
    action_on(figure, dir, Fixture::Log1GB,
              {.act = [](Editor& e) { e.editor->undo(); },
               .check =
                   [](Editor& e, qsizetype) {
                       require(e.text()->model().length() == 0, "the undo left text behind");
                   },
               .what = QStringLiteral("Ctrl+Z of Open: back to the empty document")});
}

void undo_new_1gb(const char* figure, const QString& dir) {
    action_on(figure, dir, Fixture::Log1GB,
              {.prepare =
                   [](Editor& e) {
                       untimed_step(e, [&] { e.editor->new_document(); });
                       wait_until_idle();
                   },
               .act = [](Editor& e) { e.editor->undo(); },
               .check =
                   [](Editor& e, qsizetype length) {
                       require(e.text()->model().length() == length,
                               "the undo did not bring the text back");
                   },
               .what = QStringLiteral("Ctrl+Z of New: the whole text back")});
}

// Save As to a fresh file beside the fixture: the file is written while the model holds
// the text, which it must not copy.
void save_as_1gb(const char* figure, const QString& dir) {
    const QString source = fixture_path(dir, Fixture::Log1GB);
    const QString copy = QDir(dir).filePath(QStringLiteral("saved-") +
                                            quorlin::bench::fixture_file_name(Fixture::Log1GB));
    QFile::remove(copy);
    action_on(
        figure, dir, Fixture::Log1GB,
        {.act = [](Editor& e) { require(e.editor->save_as(), "Save As did not save"); },
         .paints = false,
         .check = [](Editor&, qsizetype) {},
         .what = QStringLiteral("Save As to a fresh file in the fixture's folder, until idle")},
        copy, Target{{"time", 2000}, {"above", 4}});
    require(same_files(copy, source), "the saved file differs from the one opened");
    QFile::remove(copy);
}

// The program's own start-up, from before the exec of a fresh process to the first
// paint of its text area.
int startup_child(char** argv) {
    const std::int64_t started = qEnvironmentVariable("QUORLIN_BENCH_T0").toLongLong();
    const std::int64_t in_main = monotonic_ns();
    quorlin::prepare_dpi_awareness(quorlin::platform_dpi_entry_points());
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    // Watches the whole application, since the window is shown as it is built.
    TextAreaPaints counter;
    app.installEventFilter(&counter);
    QMainWindow* root = quorlin::show_main_window(app);
    wait_for_paint(counter, 0);
    const std::int64_t painted = monotonic_ns();
    // The peak of the whole process, which started from nothing.
    std::printf("RESULT\tstartup-%s\t%.1f\t-\t%.0f\t%.0f\t-\t%s\n",
                qUtf8Printable(QGuiApplication::platformName()), double(painted - started) / 1e6,
                status_mib("VmHWM"), status_mib("VmHWM"),
                qUtf8Printable(QStringLiteral("%1 ms of it in main()")
                                   .arg(double(painted - in_main) / 1e6, 0, 'f', 1)));
    std::fflush(stdout);
    delete root;
    return 0;
}

int startup() {
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        qFatal("cannot find the benchmark's own executable");
    self[length] = '\0';
    const QByteArray t0 = QByteArray::number(qlonglong(monotonic_ns()));
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("QUORLIN_BENCH_T0", t0.constData(), 1);
        char arg1[] = "startup-child";
        char* args[] = {self, arg1, nullptr};
        ::execv(self, args);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// The program's window opening FILE right at start, as a user's first look at it: used by
// bench/versus.sh, which watches the title from outside and types into the window.
int window_open(int argc, char** argv, const QString& path) {
    quorlin::prepare_dpi_awareness(quorlin::platform_dpi_entry_points());
    QApplication app(argc, argv);
    QMainWindow root;
    auto* editor = new quorlin::Textarea(&root, std::make_unique<BenchDialogs>(path));
    root.show();
    editor->text()->setFocus();
    editor->open();
    return QApplication::exec();
}

// The pictures of the window in the docs: the 50 MB file open, and the 5 MB line with
// the caret in its middle (the view scrolled there).
void screenshots(const QString& dir, const QString& out) {
    QDir().mkpath(out);
    const auto save = [](Editor& editor, const QString& path) {
        // The caret is drawn only in the active window.
        editor.root.activateWindow();
        QElapsedTimer waited;
        waited.start();
        while (!editor.root.isActiveWindow() && waited.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        untimed_step(editor, [&] { editor.text()->viewport()->update(); });
        if (!editor.root.grab().save(path))
            qFatal("cannot write %s", qPrintable(path));
        std::printf("%s\n", qPrintable(path));
    };
    {
        const std::unique_ptr<Editor> editor = editor_at(dir, Fixture::Log50MB, Where::Start);
        save(*editor, QDir(out).filePath(QStringLiteral("quorlin-50mb.png")));
    }
    {
        const std::unique_ptr<Editor> editor = editor_at(dir, Fixture::Line5MB, Where::Middle);
        save(*editor, QDir(out).filePath(QStringLiteral("quorlin-5mb-line.png")));
    }
}

struct Figure {
    const char* name;
    std::function<void(const char*, const QString&)> run;
    bool shows_window = true;
};

std::vector<Figure> figures() {
    using F = Fixture;
    // The process's peak while the 50 MB file is open: three times the file's size.
    const Target peak_50mb{"peak", 150};
    // Open of the ~1 GB files (1000 MiB): within half a second (0.8 s for Japanese), and
    // at most 1.15 times the file's size resident at its peak (the text is held as the
    // file's own bytes); ten times over for the ~10 GB file, in ten times the time.
    const Target time_1gb{{"time", 500}, {"peak", 1150}};
    const Target time_japanese_1gb{{"time", 800}, {"peak", 1150}};
    const Target time_10gb{{"time", 5000}, {"peak", 11500}};
    const Target peak_1gb{"peak", 1150};
    const Target peak_10gb{"peak", 11500};
    // A few dozen keys on the ~1 GB document: each in a frame, and no copy of the text.
    const Target keys_1gb{{"p99", 16}, {"above", 4}};
    constexpr int keys_1gb_count = 48;
    return {
        {"decode-200mb", [](auto n, auto& d) { decode(n, d, F::Codec200MB); }, false},
        {"decode-50mb", [](auto n, auto& d) { decode(n, d, F::Log50MB); }, false},
        {"open-50mb", [=](auto n, auto& d) { open(n, d, F::Log50MB, peak_50mb); }},
        {"read-document-1gb", [=](auto n, auto& d) { read_document(n, d, F::Log1GB, peak_1gb); },
         false},
        {"open-1gb", [=](auto n, auto& d) { open(n, d, F::Log1GB, time_1gb); }},
        {"key-start-1gb",
         [=](auto n, auto& d) {
             keystrokes(n, d, F::Log1GB, Where::Start, keys_1gb_count, keys_1gb);
         }},
        {"key-middle-1gb",
         [=](auto n, auto& d) {
             keystrokes(n, d, F::Log1GB, Where::Middle, keys_1gb_count, keys_1gb);
         }},
        {"key-end-1gb",
         [=](auto n, auto& d) {
             keystrokes(n, d, F::Log1GB, Where::End, keys_1gb_count, keys_1gb);
         }},
        {"select-all-1gb", select_all_1gb},
        {"shift-left-1gb", shift_left_1gb},
        {"copy-all-1gb", [](auto n, auto& d) { copy_all(n, d, F::Log1GB); }},
        {"cut-all-1gb", cut_all_1gb},
        {"paste-1gb", paste_1gb},
        {"undo-paste-1gb", undo_paste_1gb},
        {"undo-open-1gb", undo_open_1gb},
        {"undo-new-1gb", undo_new_1gb},
        {"save-as-1gb", save_as_1gb},
        {"save-1gb", [](auto n, auto& d) { save(n, d, F::Log1GB); }},
        {"ctrl-end-1gb", [](auto n, auto& d) { ctrl_end(n, d, F::Log1GB); }},
        {"read-document-japanese-1gb",
         [=](auto n, auto& d) { read_document(n, d, F::Japanese1GB, peak_1gb); }, false},
        {"open-japanese-1gb",
         [=](auto n, auto& d) { open(n, d, F::Japanese1GB, time_japanese_1gb); }},
        {"key-middle-japanese-1gb",
         [=](auto n, auto& d) {
             keystrokes(n, d, F::Japanese1GB, Where::Middle, keys_1gb_count, keys_1gb);
         }},
        {"ctrl-end-japanese-1gb", [](auto n, auto& d) { ctrl_end(n, d, F::Japanese1GB); }},
        {"copy-all-japanese-1gb", [](auto n, auto& d) { copy_all(n, d, F::Japanese1GB); }},
        {"save-japanese-1gb", [](auto n, auto& d) { save(n, d, F::Japanese1GB); }},
        {"open-5gb", [](auto n, auto& d) { open(n, d, F::Log5GB); }},
        {"save-5gb", [](auto n, auto& d) { save(n, d, F::Log5GB); }},
        {"read-document-10gb", [=](auto n, auto& d) { read_document(n, d, F::Log10GB, peak_10gb); },
         false},
        {"open-10gb", [=](auto n, auto& d) { open(n, d, F::Log10GB, time_10gb); }},
        {"key-middle-10gb",
         [=](auto n, auto& d) {
             keystrokes(n, d, F::Log10GB, Where::Middle, keys_1gb_count, keys_1gb);
         }},
        {"ctrl-end-10gb", [](auto n, auto& d) { ctrl_end(n, d, F::Log10GB); }},
        {"copy-all-10gb", [](auto n, auto& d) { copy_all(n, d, F::Log10GB); }},
        {"save-10gb", [](auto n, auto& d) { save(n, d, F::Log10GB); }},
        {"key-empty", [](auto n, auto& d) { keystrokes(n, d, std::nullopt, Where::Start); }},
        {"key-start-50mb", [](auto n, auto& d) { keystrokes(n, d, F::Log50MB, Where::Start); }},
        {"key-middle-50mb", [](auto n, auto& d) { keystrokes(n, d, F::Log50MB, Where::Middle); }},
        {"key-end-50mb", [](auto n, auto& d) { keystrokes(n, d, F::Log50MB, Where::End); }},
        {"repaint-50mb", [](auto n, auto& d) { repaints(n, d, F::Log50MB); }},
        {"page-down-50mb", [](auto n, auto& d) { page_down(n, d, F::Log50MB); }},
        {"ctrl-end-50mb", [](auto n, auto& d) { ctrl_end(n, d, F::Log50MB); }},
        {"scrollbar-jump-50mb", [](auto n, auto& d) { scrollbar_jump(n, d, F::Log50MB); }},
        {"undo-open-50mb", [](auto n, auto& d) { undo_open(n, d, F::Log50MB); }},
        {"save-50mb", [](auto n, auto& d) { save(n, d, F::Log50MB); }},
        {"open-5mb-lines", [](auto n, auto& d) { open(n, d, F::Lines5MB); }},
        {"open-line-100kb", [](auto n, auto& d) { open(n, d, F::Line100KB); }},
        {"key-line-100kb", [](auto n, auto& d) { keystrokes(n, d, F::Line100KB, Where::Middle); }},
        {"open-line-1mb", [](auto n, auto& d) { open(n, d, F::Line1MB); }},
        {"key-line-1mb", [](auto n, auto& d) { keystrokes(n, d, F::Line1MB, Where::Middle); }},
        {"open-line-5mb",
         [](auto n, auto& d) {
             open(n, d, F::Line5MB, Target{"time", 1000});
         }},
        {"key-start-line-5mb", [](auto n, auto& d) { keystrokes(n, d, F::Line5MB, Where::Start); }},
        {"key-middle-line-5mb",
         [](auto n, auto& d) { keystrokes(n, d, F::Line5MB, Where::Middle); }},
        {"key-end-line-5mb", [](auto n, auto& d) { keystrokes(n, d, F::Line5MB, Where::End); }},
        {"end-line-5mb", [](auto n, auto& d) { end_of_line(n, d, F::Line5MB); }},
        {"save-line-5mb", [](auto n, auto& d) { save(n, d, F::Line5MB); }},
    };
}

} // namespace

int main(int argc, char** argv) {
    const QByteArray command = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (command == "startup-child")
        return startup_child(argv);
    if (command == "startup")
        return startup();
    if (command == "list") {
        for (const Figure& figure : figures())
            std::printf("%s\n", figure.name);
        std::printf("startup\n");
        return 0;
    }
    if (argc != 3 && !(command == "screenshots" && argc == 4)) {
        std::fprintf(stderr, "usage: quorlin_bench FIGURE FIXTURE_DIR | list\n"
                             "       quorlin_bench window-open FILE\n"
                             "       quorlin_bench screenshots FIXTURE_DIR OUT_DIR\n");
        return 2;
    }
    // Run by hand without a display: the figures still run, off screen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    if (command == "window-open")
        return window_open(qt_argc, argv, QString::fromLocal8Bit(argv[2]));
    const std::vector<Figure> all = figures();
    const auto figure =
        std::find_if(all.begin(), all.end(), [&](const Figure& f) { return command == f.name; });
    // Figures without a window, and the fixtures, need no display.
    if (command == "fixtures" || (figure != all.end() && !figure->shows_window))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(qt_argc, argv);
    const QString dir = QString::fromLocal8Bit(argv[2]);
    if (command == "fixtures") { // only writes the fixtures
        for (Fixture fixture : {Fixture::Log50MB, Fixture::Lines5MB, Fixture::Line100KB,
                                Fixture::Line1MB, Fixture::Line5MB, Fixture::Codec200MB})
            fixture_path(dir, fixture);
        return 0;
    }
    if (command == "screenshots") {
        screenshots(dir, QString::fromLocal8Bit(argv[3]));
        return 0;
    }
    if (figure == all.end()) {
        std::fprintf(stderr, "no figure named %s\n", command.constData());
        return 2;
    }
    figure->run(figure->name, dir);
    return 0;
}
