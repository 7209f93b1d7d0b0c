#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Builds the document codec's and the text model's fuzz targets with Clang in build/fuzz
# and runs them side by side, each on a core of its own, for a bounded time: bash
# scripts/fuzz.sh [SECONDS] (60 by default). The inputs they find go to temporary folders, never into fuzz/corpus
# or fuzz/corpus_text_model; an input that fails the codec is kept in build/fuzz/crashes/
# (replay it with: build/fuzz/fuzz/fuzz_document_codec FILE), one that fails the text
# model in build/fuzz/crashes/text_model/ (build/fuzz/fuzz/fuzz_text_model FILE).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
source scripts/packages.sh
ensure_packages "${QUORLIN_BUILD_PACKAGES[@]}" "${QUORLIN_FUZZ_PACKAGES[@]}"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DQUORLIN_SANITIZE=ON -DQUORLIN_FUZZ=ON

found=$(mktemp -d)
trap 'rm -rf "$found"' EXIT

# fuzz TARGET WHAT CORPUS CRASHES LOG [OPTION...]: builds and runs one target, fails the
# script on a failing input (kept in CRASHES), prints libFuzzer's totals otherwise.
# -timeout catches a hang on one input; -malloc_limit_mb a single allocation far beyond
# what an input of at most 4 KiB can need.
fuzz() {
    local target=$1 what=$2 corpus=$3 crashes=$4 log=$5
    shift 5
    mkdir -p "$crashes" "$found/$target"
    local status=0
    ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "build/fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -malloc_limit_mb=64 -print_final_stats=1 "$@" \
        -artifact_prefix="$crashes/" "$found/$target" "$corpus" >"$log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        tail -n 60 "$log"
        echo "fuzz: $what failed on an input kept in $crashes/ (log: $log)" >&2
        exit 1
    fi
    grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1
    grep -E '^(Done|stat::)' "$log"
}

cmake --build build/fuzz --target fuzz_document_codec fuzz_text_model
fuzz fuzz_document_codec "the codec" fuzz/corpus build/fuzz/crashes build/fuzz/fuzz.log \
    -dict=fuzz/utf8.dict >"$found/codec.out" 2>&1 &
codec=$!
# The text model against its reference: no dictionary, its scripts are not text.
fuzz fuzz_text_model "the text model" fuzz/corpus_text_model build/fuzz/crashes/text_model \
    build/fuzz/fuzz_text_model.log >"$found/text_model.out" 2>&1 &
text_model=$!
status=0
wait "$codec" || status=1
wait "$text_model" || status=1
cat "$found/codec.out" "$found/text_model.out"
exit "$status"
