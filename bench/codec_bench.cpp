// SPDX-FileCopyrightText: The Quorlin developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Throughput of the document codec on kinds of text that take different paths:
// plain ASCII, Japanese, a log mixing both, and CR LF line ends; and the check Open makes
// of a file's bytes (check_avx2, check_ssse3 and check_portable), a block of the size Open
// hands it at a time, on one core.
//   build/benchmarks/bench/quorlin_codec_bench

#include "document_codec.h"
#include "fixtures.h"
#include "utf8_blocks.h"
#include "utf8_normalize.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstring>

namespace {

constexpr qsizetype size = qsizetype(16) << 20;

QByteArray repeated(const QByteArray& unit) {
    QByteArray bytes;
    bytes.reserve(size + unit.size());
    while (bytes.size() < size)
        bytes += unit;
    return bytes;
}

QByteArray sample(int kind) {
    switch (kind) {
    case 0:
        return repeated("plain ASCII text of a source file, with {braces} and tabs\t;\n");
    case 1:
        return repeated("日本語のテキストを読み込み、保存します。\n");
    case 2: {
        QByteArray log = quorlin::bench::generate_fixture(quorlin::bench::Fixture::Log50MB);
        qsizetype cut = size;
        while ((log[cut] & 0xC0) == 0x80) // not inside a character
            --cut;
        return log.first(cut);
    }
    default:
        return repeated("line with a Windows line end\r\n");
    }
}

const char* const names[] = {"ascii", "japanese", "log", "crlf"};

void decode(benchmark::State& state) {
    const QByteArray bytes = sample(int(state.range(0)));
    state.SetLabel(names[state.range(0)]);
    for (auto _ : state) {
        std::optional<QString> text = quorlin::decode_document(bytes);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// As a save encodes: slices of the text into a buffer that is emptied at every megabyte,
// with LF line ends, except for "crlf", which is written back with CR LF.
void encode(benchmark::State& state) {
    const QString text = *quorlin::decode_document(sample(int(state.range(0))));
    const auto eol = state.range(0) == 3 ? quorlin::LineEnding::CrLf : quorlin::LineEnding::Lf;
    state.SetLabel(names[state.range(0)]);
    constexpr qsizetype slice = qsizetype(1) << 18;
    QByteArray out;
    qint64 bytes = 0;
    for (auto _ : state) {
        quorlin::DocumentEncoder encoder(eol);
        bytes = 0;
        for (qsizetype at = 0; at < text.size(); at += slice) {
            encoder.add(QStringView(text).sliced(at, std::min(slice, text.size() - at)), out);
            if (out.size() >= (qsizetype(1) << 20)) {
                bytes += out.size();
                benchmark::DoNotOptimize(out.constData());
                out.resize(0);
            }
        }
        encoder.finish(out);
        bytes += out.size();
        out.resize(0);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

// Open's check of the bytes, its line ends rewritten and its lines counted: on a copy, a
// block at a time, as the file's text is cut into them.
template <qsizetype (*check)(char*, qsizetype, quorlin::LineSummary&)>
void check_blocks(benchmark::State& state) {
    const QByteArray bytes = sample(int(state.range(0)));
    state.SetLabel(names[state.range(0)]);
    QByteArray copy = bytes;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(copy.data(), bytes.constData(), std::size_t(bytes.size()));
        state.ResumeTiming();
        for (qsizetype at = 0; at < copy.size();) {
            const qsizetype left = copy.size() - at;
            const qsizetype cut =
                left <= quorlin::utf8_block_size
                    ? left
                    : quorlin::utf8_cut(QByteArrayView(copy).sliced(at), quorlin::utf8_block_size);
            quorlin::LineSummary lines;
            if (check(copy.data() + at, cut, lines) < 0)
                state.SkipWithError("not UTF-8");
            at += cut;
        }
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void check_avx2(benchmark::State& state) {
    if (!quorlin::avx2_normalize_available()) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    check_blocks<quorlin::normalize_utf8_avx2>(state);
}

void check_ssse3(benchmark::State& state) {
    if (!quorlin::ssse3_normalize_available()) {
        state.SkipWithError("no SSSE3 on this processor");
        return;
    }
    check_blocks<quorlin::normalize_utf8_ssse3>(state);
}

void check_portable(benchmark::State& state) {
    check_blocks<quorlin::normalize_utf8_portable>(state);
}

BENCHMARK(check_avx2)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(check_ssse3)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(check_portable)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(decode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(encode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
