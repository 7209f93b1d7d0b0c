// Whole-program measurements on big documents, one figure per process so that the
// peak memory of one cannot hide in another's. bench/run.sh runs them all.
//
//   quorlin_bench FIGURE DIR   prints one "RESULT" line; fixtures are cached in DIR
//   quorlin_bench list         names the figures

#include "dialogs.h"
#include "document_codec.h"
#include "document_file.h"
#include "dpi_awareness.h"
#include "fixtures.h"
#include "main_window.h"
#include "process_memory.h"
#include "text_view.h"
#include "textarea.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMainWindow>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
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

void report(const char* figure, double ms, const Step& step, const QString& note) {
    const double peak = status_mib("VmHWM");
    std::printf("RESULT\t%s\t%.1f\t%.0f\t%.0f\t%s\n", figure, ms, peak, peak - step.base_mib,
                qUtf8Printable(note));
    std::fflush(stdout);
}

double ms_since(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

class BenchDialogs final : public quorlin::Dialogs {
public:
    explicit BenchDialogs(QString path) : path_(std::move(path)) {}
    Answer ask_save_changes(QWidget*) override { return Answer::No; }
    std::optional<QString> ask_open_path(QWidget*) override { return path_; }
    std::optional<QString> ask_save_path(QWidget*) override { return path_; }

private:
    QString path_;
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
    while (counter.paints == before) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (timeout.elapsed() > 600000)
            qFatal("no paint within ten minutes");
    }
}

// A shown editor window whose dialogs answer with one file.
struct Editor {
    QMainWindow root;
    quorlin::Textarea* editor;
    PaintCounter counter;

    explicit Editor(const QString& path)
        : editor(new quorlin::Textarea(&root, std::make_unique<BenchDialogs>(path))) {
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

void open(const char* figure, const QString& dir, Fixture fixture) {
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
               .arg(editor.text()->model().text().line_count()));
}

enum class Where { Start, Middle, End };

void keystrokes(const char* figure, const QString& dir, Fixture fixture, Where where, int keys) {
    Editor editor(fixture_path(dir, fixture));
    editor.open();
    const quorlin::PieceTree& text = editor.text()->model().text();
    qsizetype at = 0;
    if (where == Where::End)
        at = text.length();
    else if (where == Where::Middle)
        at = text.line_count() > 1 ? text.line_start(text.line_count() / 2) : text.length() / 2;
    int before = editor.counter.paints;
    editor.text()->set_caret(at);
    wait_for_paint(editor.counter, before);

    const qsizetype characters_before = text.length();
    std::vector<double> times;
    Step step;
    step.start();
    for (int i = 0; i < keys; ++i) {
        QElapsedTimer timer;
        timer.start();
        before = editor.counter.paints;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(editor.text(), &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(editor.text(), &release);
        wait_for_paint(editor.counter, before);
        times.push_back(ms_since(timer));
    }
    if (text.length() != characters_before + keys)
        qFatal("the keys did not reach the text");
    std::sort(times.begin(), times.end());
    report(figure, times[times.size() / 2], step,
           QStringLiteral("median of %1 keys (%2 to %3 ms)")
               .arg(keys)
               .arg(times.front(), 0, 'f', 1)
               .arg(times.back(), 0, 'f', 1));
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
    report(figure, ms, step, QStringLiteral("back to the empty document"));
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
    std::printf("RESULT\tstartup-%s\t%.1f\t%.0f\t%.0f\t%s\n",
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

struct Figure {
    const char* name;
    std::function<void(const char*, const QString&)> run;
};

std::vector<Figure> figures() {
    using F = Fixture;
    return {
        {"decode-200mb", [](auto n, auto& d) { decode(n, d, F::Codec200MB); }},
        {"decode-50mb", [](auto n, auto& d) { decode(n, d, F::Log50MB); }},
        {"open-50mb", [](auto n, auto& d) { open(n, d, F::Log50MB); }},
        {"key-start-50mb", [](auto n, auto& d) { keystrokes(n, d, F::Log50MB, Where::Start, 20); }},
        {"key-middle-50mb",
         [](auto n, auto& d) { keystrokes(n, d, F::Log50MB, Where::Middle, 20); }},
        {"key-end-50mb", [](auto n, auto& d) { keystrokes(n, d, F::Log50MB, Where::End, 20); }},
        {"undo-open-50mb", [](auto n, auto& d) { undo_open(n, d, F::Log50MB); }},
        {"save-50mb", [](auto n, auto& d) { save(n, d, F::Log50MB); }},
        {"open-5mb-lines", [](auto n, auto& d) { open(n, d, F::Lines5MB); }},
        {"open-line-100kb", [](auto n, auto& d) { open(n, d, F::Line100KB); }},
        {"key-line-100kb",
         [](auto n, auto& d) { keystrokes(n, d, F::Line100KB, Where::Middle, 20); }},
        {"open-line-1mb", [](auto n, auto& d) { open(n, d, F::Line1MB); }},
        {"key-line-1mb", [](auto n, auto& d) { keystrokes(n, d, F::Line1MB, Where::Middle, 10); }},
        {"open-line-5mb", [](auto n, auto& d) { open(n, d, F::Line5MB); }},
        {"key-line-5mb", [](auto n, auto& d) { keystrokes(n, d, F::Line5MB, Where::Middle, 5); }},
        {"save-line-5mb", [](auto n, auto& d) { save(n, d, F::Line5MB); }},
    };
}

} // namespace

int main(int argc, char** argv) {
    const QByteArray command = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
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
    if (argc != 3) {
        std::fprintf(stderr, "usage: quorlin_bench FIGURE FIXTURE_DIR | list\n");
        return 2;
    }
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    const QString dir = QString::fromLocal8Bit(argv[2]);
    if (command == "fixtures") { // only writes the fixtures
        for (Fixture fixture : {Fixture::Log50MB, Fixture::Lines5MB, Fixture::Line100KB,
                                Fixture::Line1MB, Fixture::Line5MB, Fixture::Codec200MB})
            fixture_path(dir, fixture);
        return 0;
    }
    for (const Figure& figure : figures()) {
        if (command == figure.name) {
            figure.run(figure.name, dir);
            return 0;
        }
    }
    std::fprintf(stderr, "no figure named %s\n", command.constData());
    return 2;
}
