// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// libFuzzer target for the text model. The input is a script of at most 64 operations
// (edits anywhere or at a caret, typing, Backspace and Delete, end_step, undo, redo, New
// and Open, the opened text held as UTF-8) run both on a TextModel and on a plain std::u16string
// whose history keeps whole-text snapshots, grouped by the same rules. After every operation both
// agree on the text, its length, every line start and length, what undo and redo report, and what
// the change listener was told.

#include "text_model.h"
#include "utf8_buffer.h"

#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using quorlin::TextModel;
using quorlin::TextPosition;

namespace {

// Decodes one operation at a time from the fuzz bytes, applies it to the model, then to the
// reference, and hands both to check_agreement(). Change reports take two paths that meet there:
// the listener appends what the model says to one list, the reference appends what it worked out
// to another. Both lists grow for the whole run and are compared in full, so a missing, extra or
// reordered report fails. A failed check goes to fault(), which finds the two texts through
// pointers set for the length of one input, prints them and aborts.
struct Change {
    qsizetype offset = 0;
    qsizetype removed = 0;
    qsizetype inserted = 0;
    friend bool operator==(const Change&, const Change&) = default;
};

// The string the model should hold, and its history as snapshots.
struct Reference {
    enum class Kind { Other, Typing, Erasing };
    // Going from before to after replaces `removed` units at `offset` with `inserted` units.
    // Joining a later edit must keep that true for the combined change, while before and caret
    // stay those of the first edit, so one undo takes back the whole run.
    struct Step {
        std::u16string before;
        std::u16string after;
        qsizetype offset = 0;
        qsizetype removed = 0;
        qsizetype inserted = 0;
        Kind kind = Kind::Other;
        qsizetype caret = 0; // before the step: where undo puts the caret back
    };

    std::u16string text;
    std::vector<Step> undo_steps;
    std::vector<Step> redo_steps;
    // True after a typing or erasing edit that changed the text. Ungrouped edits, clear(), undo,
    // redo and end_step turn it off; an edit that changes nothing leaves it as it was.
    bool may_join = false;
    std::vector<Change> changes;

    qsizetype length() const { return static_cast<qsizetype>(text.size()); }

    // Call it after editing the text: the step's after is copied from the current text.
    void push(const std::u16string& before, qsizetype offset, qsizetype removed, qsizetype inserted,
              Kind kind, qsizetype caret) {
        undo_steps.push_back({before, text, offset, removed, inserted, kind, caret});
    }

    void insert(qsizetype offset, const std::u16string& more, bool typing) {
        // Returning this early keeps the redo history and lets the next typed text still join the
        // last step.
        if (more.empty())
            return;
        offset = std::clamp<qsizetype>(offset, 0, length());
        const qsizetype count = static_cast<qsizetype>(more.size());
        redo_steps.clear();
        const std::u16string before = text;
        text.insert(static_cast<std::size_t>(offset), more);
        Step* last = undo_steps.empty() ? nullptr : &undo_steps.back();
        // Typed text joins when it starts where the last typed run ends: "a" at 3 leaves offset 3
        // and inserted 1, so "b" at 4 joins and inserted becomes 2. Text holding a line break
        // starts a step of its own, but that step is Typing too, so what is typed right after it
        // joins it.
        if (typing && may_join && last && last->kind == Kind::Typing &&
            last->offset + last->inserted == offset && more.find(u'\n') == std::u16string::npos) {
            last->after = text;
            last->inserted += count;
        } else {
            push(before, offset, 0, count, typing ? Kind::Typing : Kind::Other, offset);
        }
        may_join = typing;
        // Reported for this edit alone, even when the history merged it into an earlier step.
        changes.push_back({offset, 0, count});
    }

    // `caret_at_start`: the caret stood before the removed text (Delete), not after it.
    void remove(qsizetype offset, qsizetype length_asked, bool typing, bool caret_at_start) {
        // Both ends are clamped from the offset as asked, so the part before the text is lost:
        // offset -1 with length 3 removes units 0 and 1. A negative length puts the end below
        // `from`, is raised to it and removes nothing.
        const qsizetype from = std::clamp<qsizetype>(offset, 0, length());
        const qsizetype to = std::clamp<qsizetype>(offset + length_asked, from, length());
        const qsizetype count = to - from;
        if (count == 0)
            return;
        redo_steps.clear();
        const std::u16string before = text;
        text.erase(static_cast<std::size_t>(from), static_cast<std::size_t>(count));
        Step* last = undo_steps.empty() ? nullptr : &undo_steps.back();
        // The first test fits Backspace, the second Delete. With the caret at 3, Backspace removes
        // unit 2 (offset 2); another ends at 2, so it joins and the offset becomes 1. A Delete at
        // 1 then starts at that offset and joins as well, making removed 3.
        if (typing && may_join && last && last->kind == Kind::Erasing &&
            (to == last->offset || from == last->offset)) {
            last->after = text;
            last->offset = from;
            last->removed += count;
        } else {
            push(before, from, count, 0, typing ? Kind::Erasing : Kind::Other,
                 caret_at_start ? from : to);
        }
        may_join = typing;
        changes.push_back({from, count, 0});
    }

    void clear() {
        // Set before the empty test, so clearing an empty text still ends a typing run, though it
        // keeps the redo history.
        may_join = false;
        if (text.empty())
            return;
        redo_steps.clear();
        const std::u16string before = text;
        text.clear();
        push(before, 0, length_of(before), 0, Kind::Other, length_of(before));
        changes.push_back({0, length_of(before), 0});
    }

    // Opening over existing text makes two steps and two changes: "ab" over "xyz" reports (0, 3,
    // 0), then (0, 0, 2). The first undo therefore gives an empty text and the second brings "xyz"
    // back.
    void replace_all(const std::u16string& opened) {
        clear();
        if (opened.empty())
            return;
        // Needed when the text was already empty: clear() then returned before dropping the redo
        // steps.
        redo_steps.clear();
        text = opened;
        push({}, 0, 0, length(), Kind::Other, 0);
        changes.push_back({0, 0, length()});
    }

    // Reports the step backwards, with removed and inserted swapped, and returns the stretch that
    // came back. Undoing "ab" typed at 3 reports (3, 2, 0) and returns an empty range at 3 with
    // the caret at 3.
    std::optional<TextModel::Range> undo() {
        if (undo_steps.empty())
            return std::nullopt;
        may_join = false;
        Step step = std::move(undo_steps.back());
        undo_steps.pop_back();
        text = step.before;
        changes.push_back({step.offset, step.inserted, step.removed});
        const TextModel::Range range{step.offset, step.removed, step.caret};
        redo_steps.push_back(std::move(step));
        return range;
    }

    // The caret goes after the text put back: redoing "ab" at 3 gives offset 3, length 2, caret 5.
    // The step returns to the undo list with its kind unchanged, so only may_join being false
    // stops later typing from growing it.
    std::optional<TextModel::Range> redo() {
        if (redo_steps.empty())
            return std::nullopt;
        may_join = false;
        Step step = std::move(redo_steps.back());
        redo_steps.pop_back();
        text = step.after;
        changes.push_back({step.offset, step.removed, step.inserted});
        const TextModel::Range range{step.offset, step.inserted, step.offset + step.inserted};
        undo_steps.push_back(std::move(step));
        return range;
    }

    static qsizetype length_of(const std::u16string& s) { return static_cast<qsizetype>(s.size()); }
};

// Borrowed pointers to locals of the running input, read by fault() alone; they must be null again
// before those locals go.
const TextModel* current_model = nullptr;
const Reference* current_reference = nullptr;

std::string escaped(QStringView text) {
    std::string out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u < 0x7F) {
            out += static_cast<char>(u);
        } else {
            char hex[12];
            std::snprintf(hex, sizeof hex, "\\u%04X", unsigned(u));
            out += hex;
        }
    }
    return out;
}

// Aborting is what makes libFuzzer report the input as a crash and save it.
[[noreturn]] void fault(const char* what, int line) {
    std::fprintf(stderr, "text model fault at line %d: %s\n", line, what);
    if (current_model && current_reference) {
        std::fprintf(stderr, "  model:     \"%s\"\n  reference: \"%s\"\n",
                     escaped(current_model->text().text()).c_str(),
                     escaped(QString::fromStdU16String(current_reference->text)).c_str());
    }
    std::abort();
}

// A macro so that the condition's own text and line reach fault(). Unlike assert(), it also checks
// in builds that define NDEBUG.
#define EXPECT(condition)                                                                          \
    do {                                                                                           \
        if (!(condition))                                                                          \
            fault(#condition, __LINE__);                                                           \
    } while (false)

// Reads the script; past its end every byte reads as 0.
struct Script {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool done() const { return at >= size; }
    // An operation whose bytes run out is still carried out, with zeros for the rest.
    unsigned next() { return at < size ? data[at++] : 0u; }
};

// Up to four symbols: letters, a line break, a surrogate pair and the look-alikes that
// must stay ordinary characters. Zero symbols tries an insert of nothing.
std::u16string text_from(Script& script) {
    static const char16_t* const symbols[] = {u"a", u"b", u"\n", u"\U0001F600", u"\u2028", u"\r"};
    std::u16string out;
    // Bytes 7, 3, 8 give two symbols (7 % 5): the surrogate pair (3 % 6), then a line break (8 %
    // 6), three UTF-16 units in all.
    for (unsigned n = script.next() % 5; n > 0; --n)
        out += symbols[script.next() % std::size(symbols)];
    return out;
}

void check_agreement(const TextModel& model, const Reference& reference,
                     const std::vector<Change>& told, qsizetype caret) {
    const quorlin::PieceTree& tree = model.text();
    const QString expected = QString::fromStdU16String(reference.text);
    EXPECT(model.length() == expected.size());
    EXPECT(tree.text() == expected);
    EXPECT(told == reference.changes);
    EXPECT(model.can_undo() == !reference.undo_steps.empty());
    EXPECT(model.can_redo() == !reference.redo_steps.empty());

    qsizetype line = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= expected.size(); ++i) {
        if (i < expected.size() && expected[i] != u'\n')
            continue;
        EXPECT(tree.line_start(line) == start);
        EXPECT(tree.line_length(line) == i - start);
        ++line;
        start = i + 1;
    }
    EXPECT(tree.line_count() == line);
    qsizetype longest = 0;
    // The tree's own lengths can serve here, as the loop above has checked them against the
    // reference.
    for (qsizetype l = 0; l < line; ++l)
        longest = std::max(longest, tree.line_length(l));
    EXPECT(tree.longest_line() == longest);

    const qsizetype at = std::clamp<qsizetype>(caret, 0, expected.size());
    const TextPosition position = tree.position_of(at);
    EXPECT(position.line == expected.first(at).count(u'\n'));
    EXPECT(tree.line_start(position.line) + position.column == at);
    EXPECT(tree.offset_of(position) == at);
    // Reads across the caret, often past an end of the text. What falls before the start shortens
    // the result: with the caret at 1 the request is -1 for 5 units, and 4 units from 0 are
    // expected.
    EXPECT(tree.text(caret - 2, 5) ==
           expected.mid(std::max<qsizetype>(caret - 2, 0),
                        std::max<qsizetype>(0, 5 + std::min<qsizetype>(caret - 2, 0))));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TextModel model;
    Reference reference;
    std::vector<Change> told;
    model.set_change_listener([&told](qsizetype offset, qsizetype removed, qsizetype inserted) {
        told.push_back({offset, removed, inserted});
    });
    current_model = &model;
    current_reference = &reference;

    Script script{data, size};
    qsizetype caret = 0;
    // A copy taken along the way must still read as it did when taken, at the end.
    quorlin::PieceTree::Snapshot held;
    QString held_text;
    for (int op = 0; op < 64 && !script.done(); ++op) {
        // Taken before the edit, so the caret sums below clamp against the same length as the edit
        // itself. For length 3, offset() gives -1 to 4.
        const qsizetype length = reference.length();
        // Offsets from one before the start to one past the end, so clamping is tried.
        const auto offset = [&] { return qsizetype(script.next() % unsigned(length + 3)) - 1; };
        // The order in which bytes are read, and this modulus, give saved inputs their meaning;
        // changing either turns them into other scripts. Kind 11 falls to the default case.
        const unsigned kind = script.next() % 13;
        switch (kind) {
        case 0: {
            const qsizetype at = offset();
            const std::u16string more = text_from(script);
            model.insert(at, QString::fromStdU16String(more));
            reference.insert(at, more, false);
            caret = std::clamp<qsizetype>(at, 0, length) + qsizetype(more.size());
            break;
        }
        case 1:
        case 2: {
            const qsizetype at = kind == 1 ? caret : offset();
            const std::u16string more = text_from(script);
            model.insert(at, QString::fromStdU16String(more), TextModel::Grouping::Typing);
            reference.insert(at, more, true);
            caret = std::clamp<qsizetype>(at, 0, length) + qsizetype(more.size());
            break;
        }
        case 3:
        case 6: {
            const bool typing = kind == 6;
            const qsizetype at = offset();
            // From -1 to 6, so negative and zero lengths are tried too.
            const qsizetype count = qsizetype(script.next() % 8) - 1;
            const bool at_start = script.next() % 2 == 0;
            model.remove(at, count,
                         typing ? TextModel::Grouping::Typing : TextModel::Grouping::NewStep,
                         at_start ? TextModel::CaretSide::Start : TextModel::CaretSide::End);
            reference.remove(at, count, typing, at_start);
            caret = std::clamp<qsizetype>(at, 0, length);
            break;
        }
        case 4: {
            // Backspace: what lies before the caret, a code unit or a few.
            const qsizetype count = 1 + qsizetype(script.next() % 3);
            // The start may be negative: with the caret at 1 and count 3, the request runs from -2
            // to 1 and removes one unit.
            model.remove(caret - count, count, TextModel::Grouping::Typing);
            reference.remove(caret - count, count, true, false);
            caret = std::clamp<qsizetype>(caret - count, 0, length);
            break;
        }
        case 5: {
            // Delete: what lies after the caret.
            const qsizetype count = 1 + qsizetype(script.next() % 3);
            model.remove(caret, count, TextModel::Grouping::Typing, TextModel::CaretSide::Start);
            reference.remove(caret, count, true, true);
            break;
        }
        case 7:
            model.end_step();
            reference.may_join = false;
            // The caret moved, as end_step() is told when it does.
            caret = std::clamp<qsizetype>(offset(), 0, length);
            break;
        case 8:
        case 9: {
            const bool undoing = kind == 8;
            const std::optional<TextModel::Range> got = undoing ? model.undo() : model.redo();
            const std::optional<TextModel::Range> expected =
                undoing ? reference.undo() : reference.redo();
            // Also compares the case of nothing to undo or redo, where both must return no range;
            // the caret then stays put.
            EXPECT(got == expected);
            if (got)
                caret = got->caret;
            break;
        }
        case 10:
            model.clear();
            reference.clear();
            caret = 0;
            break;
        case 12: {
            // A copy of a stretch pasted back (as our own clipboard data is).
            const qsizetype from = offset();
            const qsizetype count = qsizetype(script.next() % 8) - 1;
            const quorlin::PieceTree::Snapshot copy = model.text().snapshot(from, count);
            const qsizetype first = std::clamp<qsizetype>(from, 0, length);
            const qsizetype last =
                std::clamp<qsizetype>(from + std::max<qsizetype>(count, 0), first, length);
            const std::u16string copied =
                reference.text.substr(std::size_t(first), std::size_t(last - first));
            EXPECT(copy.text() == QString::fromStdU16String(copied));
            if (script.next() % 4 == 0) {
                held = copy;
                held_text = copy.text();
            }
            const qsizetype at = offset();
            model.insert(at, copy);
            // An empty copy must change nothing in the model, so the reference is left alone and
            // the caret stays where it was.
            if (!copied.empty()) {
                reference.insert(at, copied, false);
                caret = std::clamp<qsizetype>(at, 0, length) + qsizetype(copied.size());
            }
            break;
        }
        default: {
            // Opened as a file's text is held: UTF-8 in blocks of a few bytes, so that
            // edits meet their edges and cut the pairs beyond U+FFFF held in them.
            const std::u16string opened = text_from(script);
            const QString text = QString::fromStdU16String(opened);
            // Block sizes run from 1 to 6, on both sides of the four bytes that U+1F600 takes in
            // UTF-8.
            model.replace_all(utf8_buffer_of(text, qsizetype(1 + script.next() % 6)));
            reference.replace_all(opened);
            caret = 0;
            break;
        }
        }
        check_agreement(model, reference, told, caret);
    }
    // Later edits, undo and New must not have reached the text this copy shares or holds.
    EXPECT(held.text() == held_text);
    current_model = nullptr;
    current_reference = nullptr;
    return 0;
}
