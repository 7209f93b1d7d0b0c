// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace quorlin::bench {

namespace {

constexpr qsizetype MB = qsizetype(1) << 20;

// splitmix64: tiny, and the same sequence everywhere.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int bound) { return static_cast<int>(next() % static_cast<std::uint64_t>(bound)); }

private:
    std::uint64_t state_;
};

constexpr std::array<std::string_view, 16> ascii_words = {
    "INFO",    "WARN",  "ERROR", "request", "response", "worker", "session", "cache",
    "timeout", "retry", "user",  "id=",     "status",   "ok",     "done",    "GET /api/v1/items"};

constexpr std::array<std::string_view, 24> japanese_words = {
    "日本語", "テキスト", "エディタ",   "ファイル",   "保存",     "開く",
    "ログ",   "エラー",   "警告",       "情報",       "処理",     "完了",
    "接続",   "サーバー", "ユーザー",   "設定",       "読み込み", "書き込み",
    "東京",   "大阪",     "こんにちは", "ありがとう", "です。",   "、"};

template <std::size_t N>
void append_word(QByteArray& out, Random& random, const std::array<std::string_view, N>& words) {
    const std::string_view word = words[static_cast<std::size_t>(random.below(int(N)))];
    out.append(word.data(), qsizetype(word.size()));
}

void append_number(QByteArray& out, Random& random, int digits) {
    for (int i = 0; i < digits; ++i)
        out.append(char('0' + random.below(10)));
}

// One line of a log: a time stamp and a level, then ASCII words or a Japanese message.
void append_log_line(QByteArray& out, Random& random) {
    const int kind = random.below(10);
    if (kind == 0)
        return; // a blank line now and then
    out.append("2024-05-");
    append_number(out, random, 2);
    out.append(' ');
    append_number(out, random, 2);
    out.append(':');
    append_number(out, random, 2);
    out.append(':');
    append_number(out, random, 2);
    out.append(' ');
    const int words = 2 + random.below(5);
    for (int i = 0; i < words; ++i) {
        if (kind < 7)
            append_word(out, random, ascii_words);
        else
            append_word(out, random, japanese_words);
        if (kind < 7 || random.below(3) == 0)
            out.append(' ');
    }
    if (random.below(4) == 0)
        append_number(out, random, 6);
}

QByteArray lines(qsizetype size, std::uint64_t seed, bool short_lines) {
    Random random(seed);
    QByteArray out;
    out.reserve(size + 256);
    while (out.size() < size) {
        if (short_lines) {
            const int words = random.below(3);
            for (int i = 0; i < words; ++i) {
                append_word(out, random, ascii_words);
                out.append(' ');
            }
            if (random.below(4) == 0)
                append_word(out, random, japanese_words);
        } else {
            append_log_line(out, random);
        }
        out.append('\n');
    }
    // Cut to the size and back to an ASCII character that is no line feed, so that no
    // character is cut in half and a save writes the file back byte for byte.
    out.truncate(size);
    while (!out.isEmpty() &&
           (out.back() == '\n' || (out.back() & 0xC0) == 0x80 || (out.back() & 0x80) != 0))
        out.chop(1);
    return out;
}

// Japanese prose: sentences of Japanese words (three bytes a character), a line break
// after one to four of them.
QByteArray japanese_lines(qsizetype size, std::uint64_t seed) {
    Random random(seed);
    QByteArray out;
    out.reserve(size + 256);
    while (out.size() < size) {
        for (int sentences = 1 + random.below(4); sentences > 0; --sentences) {
            for (int words = 4 + random.below(12); words > 0; --words)
                append_word(out, random, japanese_words);
            out.append("。");
        }
        out.append('\n');
    }
    // Back to the end of a whole line, so that a save writes the file back byte for byte.
    out.truncate(size);
    while (!out.isEmpty() && out.back() != '\n')
        out.chop(1);
    out.chop(1);
    return out;
}

// How many times a big fixture repeats its 50 MB part, and which part.
std::pair<Fixture, int> repeated_part(Fixture fixture) {
    switch (fixture) {
    case Fixture::Log1GB:
        return {Fixture::Log50MB, 20};
    case Fixture::Log5GB:
        return {Fixture::Log50MB, 100};
    case Fixture::Log10GB:
        return {Fixture::Log50MB, 200};
    case Fixture::Japanese1GB:
        return {Fixture::Japanese50MB, 20};
    default:
        return {fixture, 0};
    }
}

// A minified-looking single line: ASCII code with a Japanese string now and then.
QByteArray single_line(qsizetype size, std::uint64_t seed) {
    Random random(seed);
    QByteArray out;
    out.reserve(size + 64);
    static constexpr std::string_view code[] = {"function(a,b){return a+b}",
                                                ";",
                                                "var x=",
                                                "{\"key\":\"value\",\"n\":",
                                                "}",
                                                "[1,2,3]",
                                                "if(x){",
                                                "else{",
                                                "==",
                                                "&&"};
    while (out.size() < size) {
        if (random.below(16) == 0) {
            out.append("\"");
            append_word(out, random, japanese_words);
            out.append("\"");
        } else {
            const std::string_view piece = code[random.below(10)];
            out.append(piece.data(), qsizetype(piece.size()));
        }
    }
    out.truncate(size);
    while (!out.isEmpty() && (out.back() & 0x80) != 0)
        out.chop(1);
    return out;
}

} // namespace

QByteArray generate_fixture(Fixture fixture) {
    switch (fixture) {
    case Fixture::Log50MB:
        return lines(50 * MB, 1, false);
    case Fixture::Lines5MB:
        return lines(5 * MB, 2, true);
    case Fixture::Line100KB:
        return single_line(100 * 1024, 3);
    case Fixture::Line1MB:
        return single_line(MB, 4);
    case Fixture::Line5MB:
        return single_line(5 * MB, 5);
    case Fixture::Codec200MB:
        return lines(200 * MB, 6, false);
    case Fixture::Japanese50MB:
        return japanese_lines(50 * MB, 7);
    case Fixture::Log1GB:
    case Fixture::Log5GB:
    case Fixture::Log10GB:
    case Fixture::Japanese1GB: {
        const auto [part, repeats] = repeated_part(fixture);
        return generate_fixture(part).repeated(repeats);
    }
    }
    return {};
}

QString fixture_file_name(Fixture fixture) {
    switch (fixture) {
    case Fixture::Log50MB:
        return QStringLiteral("log-50mb.txt");
    case Fixture::Lines5MB:
        return QStringLiteral("lines-5mb.txt");
    case Fixture::Line100KB:
        return QStringLiteral("line-100kb.txt");
    case Fixture::Line1MB:
        return QStringLiteral("line-1mb.txt");
    case Fixture::Line5MB:
        return QStringLiteral("line-5mb.txt");
    case Fixture::Codec200MB:
        return QStringLiteral("codec-200mb.txt");
    case Fixture::Log1GB:
        return QStringLiteral("log-1gb.txt");
    case Fixture::Log5GB:
        return QStringLiteral("log-5gb.txt");
    case Fixture::Log10GB:
        return QStringLiteral("log-10gb.txt");
    case Fixture::Japanese50MB:
        return QStringLiteral("japanese-50mb.txt");
    case Fixture::Japanese1GB:
        return QStringLiteral("japanese-1gb.txt");
    }
    return {};
}

QString ensure_fixture(const QString& dir, Fixture fixture) {
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(fixture_file_name(fixture));
    // The generator is deterministic, so a file already there is this fixture (the
    // folder's name carries the generator's version).
    if (QFileInfo::exists(path))
        return path;
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly);
    if (const auto [part_fixture, repeats] = repeated_part(fixture); repeats > 0) {
        // Copied from the 50 MB file, so that the gigabytes are never in memory at once.
        QFile part(ensure_fixture(dir, part_fixture));
        written = written && part.open(QIODevice::ReadOnly);
        const QByteArray bytes = written ? part.readAll() : QByteArray();
        for (int i = 0; written && i < repeats; ++i)
            written = file.write(bytes) == bytes.size();
    } else {
        const QByteArray bytes = generate_fixture(fixture);
        written = written && file.write(bytes) == bytes.size();
    }
    if (!written || !file.commit())
        qFatal("cannot write the fixture %s", qPrintable(path));
    return path;
}

} // namespace quorlin::bench
