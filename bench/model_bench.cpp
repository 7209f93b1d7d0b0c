// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The text model beside Qt's text document, on the same big fixtures, one subject and
// fixture per process so that peaks do not mix:
//
//   quorlin_model_bench SUBJECT FIXTURE DIR   SUBJECT: model | qt; FIXTURE: log-50mb | line-5mb
//
// prints "MODEL" lines: subject, fixture, figure, value, unit. bench/run.sh makes the table.

#include "document_codec.h"
#include "document_file.h"
#include "fixtures.h"
#include "model_file.h"
#include "process_memory.h"
#include "text_model.h"

#include <QFile>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

using quorlin::bench::Fixture;
using quorlin::bench::reset_peak;
using quorlin::bench::status_mib;
using Clock = std::chrono::steady_clock;

namespace {

// main sets both names before measure runs. put prints them on each line, and measure compares
// them to choose the number of edits.
const char* subject_name = "";
const char* fixture_name = "";

// Flushing after each line gets the figures already measured out even if a later step ends the
// process through qFatal.
void put(const char* figure, double value, const char* unit) {
    std::printf("MODEL\t%s\t%s\t%s\t%.3f\t%s\n", subject_name, fixture_name, figure, value, unit);
    std::fflush(stdout);
}

// The double count keeps fractions of a microsecond: 1500 ns gives 1.5.
double us(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

struct Percentiles {
    double median;
    double p99;
};

// Takes the samples by value, so sorting leaves the caller's order alone. There must be at least
// one sample. With 100000 samples the picks are indexes 50000 and 99000; with 20 they are 10 and
// 19, so p99 is then simply the slowest.
Percentiles percentiles(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[samples.size() * 99 / 100]};
}

// What both subjects offer the measurements.
struct Subject {
    virtual ~Subject() = default;
    virtual void open(const QString& path) = 0;
    virtual qsizetype length() const = 0;
    virtual qsizetype lines() const = 0;
    virtual void insert(qsizetype offset, const QString& text) = 0;
    virtual void remove(qsizetype offset, qsizetype length) = 0;
    // Lines count from 0. measure asks for offsets from 0 up to and including length(), and for
    // lines from 0 to lines() - 1.
    virtual qsizetype line_of(qsizetype offset) const = 0;
    virtual qsizetype start_of(qsizetype line) const = 0;
    // Open over the open document: replace the whole text (as Open does), then undo and
    // redo that replacement.
    virtual void replace_all(const QString& path) = 0;
    virtual void undo() = 0;
    virtual void redo() = 0;
    virtual void save(const QString& path) = 0;
};

struct ModelSubject final : Subject {
    quorlin::TextModel model;
    void open(const QString& path) override {
        const quorlin::OpenedText opened = quorlin::read_document(path);
        // qFatal ends the process, so a failed read can't leave a timing that looks like a result.
        if (!opened.ok)
            qFatal("open: %s", qPrintable(opened.error));
        model.replace_all(opened.buffer);
    }
    qsizetype length() const override { return model.length(); }
    qsizetype lines() const override { return model.text().line_count(); }
    void insert(qsizetype offset, const QString& text) override { model.insert(offset, text); }
    void remove(qsizetype offset, qsizetype length) override { model.remove(offset, length); }
    qsizetype line_of(qsizetype offset) const override {
        return model.text().position_of(offset).line;
    }
    qsizetype start_of(qsizetype line) const override { return model.text().line_start(line); }
    void replace_all(const QString& path) override { open(path); }
    void undo() override { model.undo(); }
    void redo() override { model.redo(); }
    void save(const QString& path) override {
        const quorlin::WriteResult written =
            quorlin::save_text(path, model.text(), quorlin::LineEnding::Lf);
        if (!written.ok)
            qFatal("save: %s", qPrintable(written.error));
    }
};

struct QtSubject final : Subject {
    QTextDocument document;
    // The undo history has to be on for undo and redo to have anything to replay, and its memory
    // counts in the figures.
    QtSubject() { document.setUndoRedoEnabled(true); }
    void open(const QString& path) override {
        // As the editor's Open fills its text area: the file decoded, then inserted.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("open");
        const std::optional<QString> text = quorlin::decode_document(file.readAll());
        // On the first open the selection is empty and the removal does nothing. Over an open
        // document, the removal and the insertion are two separate edits with no shared edit
        // block, so taking back the replacement needs two undo calls.
        QTextCursor cursor(&document);
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
        cursor.insertText(*text);
    }
    // characterCount includes the final paragraph separator that even an empty document has, so an
    // empty document gives 0 here.
    qsizetype length() const override { return document.characterCount() - 1; }
    qsizetype lines() const override { return document.blockCount(); }
    void insert(qsizetype offset, const QString& text) override {
        QTextCursor cursor(&document);
        cursor.setPosition(int(offset));
        cursor.insertText(text);
    }
    void remove(qsizetype offset, qsizetype length) override {
        QTextCursor cursor(&document);
        cursor.setPosition(int(offset));
        // KeepAnchor leaves the anchor at offset while the position moves, which selects the range
        // to remove.
        cursor.setPosition(int(offset + length), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    qsizetype line_of(qsizetype offset) const override {
        return document.findBlock(int(offset)).blockNumber();
    }
    qsizetype start_of(qsizetype line) const override {
        return document.findBlockByNumber(int(line)).position();
    }
    void replace_all(const QString& path) override { open(path); }
    void undo() override { document.undo(); }
    void redo() override { document.redo(); }
    void save(const QString& path) override {
        // Qt's document hands out its text whole: encoded and written in one piece.
        const quorlin::WriteResult written = quorlin::write_whole_file(
            path, quorlin::encode_document(document.toPlainText(), quorlin::LineEnding::Lf));
        if (!written.ok)
            qFatal("save");
    }
};

// The steps build on each other: memory is read before anything is loaded, line queries run on the
// text as opened, and the edits come before the replacement that undo, redo and save then work on.
// The subject must arrive empty, or the open figures would include a replacement.
void measure(Subject& subject, const QString& path, const QString& out) {
    // Open to a ready model (or text document), and what it holds.
    const double before = status_mib("VmRSS");
    // Without this, a higher peak from earlier work in the process, such as preparing the fixture
    // in main, would be charged to the open.
    reset_peak();
    auto start = Clock::now();
    subject.open(path);
    put("open", us(Clock::now() - start) / 1000, "ms");
    put("open-peak-above-start", status_mib("VmHWM") - before, "MiB");
    put("held-after-open", status_mib("VmRSS") - before, "MiB");

    // Line queries at random places.
    std::mt19937_64 random(42);
    std::vector<double> to_line;
    std::vector<double> to_offset;
    // Summing the answers and testing the sum at the end gives the queries a visible use, so the
    // compiler can't drop them.
    qsizetype sink = 0;
    for (int i = 0; i < 100000; ++i) {
        // The + 1 lets the end of the text be drawn too: a length of 10 gives 0 to 10. The seed is
        // fixed, so runs over the same text ask for the same places.
        const qsizetype offset = qsizetype(random() % quint64(subject.length() + 1));
        // The clock starts after the offset is drawn, which keeps the generator and length() out
        // of the sample.
        start = Clock::now();
        sink += subject.line_of(offset);
        to_line.push_back(us(Clock::now() - start));
        const qsizetype line = qsizetype(random() % quint64(subject.lines()));
        start = Clock::now();
        sink += subject.start_of(line);
        to_offset.push_back(us(Clock::now() - start));
    }
    const Percentiles line_time = percentiles(to_line);
    const Percentiles offset_time = percentiles(to_offset);
    put("offset-to-line-median", line_time.median, "us");
    put("offset-to-line-p99", line_time.p99, "us");
    put("line-to-offset-median", offset_time.median, "us");
    put("line-to-offset-p99", offset_time.p99, "us");

    // Inserts and removes at random places, alternating.
    // Qt's document lays a long line out again on every edit (seconds on the 5 MB
    // line): it gets fewer edits there.
    int edits = 100000;
    // Wrapping in string_view compares the characters; two plain char pointers would compare
    // addresses.
    if (subject_name == std::string_view("qt"))
        edits = fixture_name == std::string_view("line-5mb") ? 20 : 20000;
    std::vector<double> edit_times;
    edit_times.reserve(size_t(edits));
    for (int i = 0; i < edits; ++i) {
        // Even rounds add two characters and odd rounds remove two elsewhere, so the length stays
        // near its start however many edits run. The modulo needs a text that isn't empty.
        const qsizetype offset = qsizetype(random() % quint64(subject.length()));
        start = Clock::now();
        if (i % 2 == 0)
            subject.insert(offset, QStringLiteral("ab"));
        else
            subject.remove(offset, 2);
        edit_times.push_back(us(Clock::now() - start));
    }
    const Percentiles edit = percentiles(edit_times);
    put("edit-median", edit.median, "us");
    put("edit-p99", edit.p99, "us");

    // The whole-document replacement, undone and redone.
    subject.replace_all(path);
    // The clock starts only now, so reading and decoding the file again isn't counted as undo
    // time.
    start = Clock::now();
    subject.undo();
    subject.undo();
    put("undo-replacement", us(Clock::now() - start) / 1000, "ms");
    start = Clock::now();
    // As many redos as undos, so the save below writes the replaced text.
    subject.redo();
    subject.redo();
    put("redo-replacement", us(Clock::now() - start) / 1000, "ms");

    // Save.
    const double held = status_mib("VmRSS");
    reset_peak();
    start = Clock::now();
    subject.save(out);
    put("save", us(Clock::now() - start) / 1000, "ms");
    put("save-peak-above-start", status_mib("VmHWM") - held, "MiB");
    if (sink == 42)
        std::puts("");
    QFile::remove(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: quorlin_model_bench model|qt log-50mb|line-5mb DIR\n", stderr);
        return 2;
    }
    // Qt sees just the program name and doesn't read the benchmark's words as its own options.
    // QGuiApplication keeps a reference to this count, so it must live as long as app.
    int qt_argc = 1;
    QGuiApplication app(qt_argc, argv);
    subject_name = argv[1];
    fixture_name = argv[2];
    // Any word other than line-5mb selects the log fixture, and below any word other than qt
    // selects the model; the output still shows the words as typed.
    const Fixture fixture =
        std::string_view(argv[2]) == "line-5mb" ? Fixture::Line5MB : Fixture::Log50MB;
    const QString dir = QString::fromLocal8Bit(argv[3]);
    const QString path = quorlin::bench::ensure_fixture(dir, fixture);
    const QString out = dir + QStringLiteral("/model-bench-save.txt");
    if (std::string_view(argv[1]) == "qt") {
        // Declared inside the block, the document is destroyed before app.
        QtSubject subject;
        measure(subject, path, out);
    } else {
        ModelSubject subject;
        measure(subject, path, out);
    }
    return 0;
}
