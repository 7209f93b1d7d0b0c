#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Builds the benchmarks (release) and prints the table of figures, Quorlin beside Mousepad
# and FeatherPad (bench/versus.sh: on the 50 MB file, then opening the ~1 GB file), then
# the text model's table and the codec's throughput. Each figure runs in a fresh process,
# those with a window in a shown window in one Xvfb session (with openbox); with -r N each
# runs N times and the medians are shown. Naming figures runs only those.
#   bash bench/run.sh [-r N] [FIGURE...]
#     "model": only the text model's table; "versus": only Quorlin beside Mousepad and
#     FeatherPad on the 50 MB file; "versus-1gb": the three opening the ~1 GB file;
#     "1gb": every figure on the ~1 GB files; "10gb": those on the ~5 and ~10 GB files
#     (left out unless named);
#     "screenshots": writes the docs' pictures of the window to docs/screenshots/
set -euo pipefail
cd "$(dirname "$0")/.."
repeat=1
if [ "${1:-}" = "-r" ]; then
    repeat=$2
    shift 2
fi
source bench/common.sh
build_benchmarks
start_x_session
trap stop_x_session EXIT
export QUORLIN_BENCH_READY=1 # for versus.sh: built, and in this X session

# "model", "versus", "versus-1gb" and "screenshots" name other tables or outputs, not
# figures of this one; "1gb" names the figures on the ~1 GB file.
figures=()
for figure in "$@"; do
    case "$figure" in
    model | versus | versus-1gb | screenshots) ;;
    1gb) mapfile -t -O "${#figures[@]}" figures < <("$bench" list | grep -- '-1gb$') ;;
    10gb) mapfile -t -O "${#figures[@]}" figures < <("$bench" list | grep -- '-\(5\|10\)gb$') ;;
    *) figures+=("$figure") ;;
    esac
done
# The figures on the 5 and 10 GB files (the files alone take 15 GB of disk, and a while
# to write) run only when named, or with "10gb".
[ $# -gt 0 ] || mapfile -t figures < <("$bench" list | grep -v -- '-\(5\|10\)gb$')
named() { [[ " ${*:2} " == *" $1 "* ]]; } # named WORD ARGS...

if [ $# -gt 0 ] && named screenshots "$@"; then
    "$bench" screenshots "$fixtures" docs/screenshots
fi

results=$(mktemp)
trap 'stop_x_session; rm -f "$results"' EXIT
for figure in "${figures[@]+"${figures[@]}"}"; do
    for _ in $(seq "$repeat"); do
        "$bench" "$figure" "$fixtures" | grep '^RESULT' >>"$results"
    done
done

if [ -s "$results" ]; then
    echo
    echo "| Figure | Time, median (ms) | p99 (ms) | Target | Met | Peak RSS (MiB) | Peak above start (MiB) | Note |"
    echo "|---|--:|--:|---|---|--:|--:|---|"
    # The median of each column over the runs of a figure (time: of the runs' medians), in
    # the order the figures ran; the note is the median run's by time.
    awk -F'\t' '
        function median(f, c,   m, a, b, x, vals) {
            m = n[f]
            if (v[f, 1, c] == "-") return "-"
            for (a = 1; a <= m; a++) vals[a] = v[f, a, c] + 0
            for (a = 1; a <= m; a++) for (b = a + 1; b <= m; b++)
                if (vals[b] < vals[a]) { x = vals[a]; vals[a] = vals[b]; vals[b] = x }
            return vals[int((m + 1) / 2)]
        }
        {
            f = $2; r = ++n[f]
            for (c = 3; c <= 6; c++) v[f, r, c] = $c
            target[f] = $7; note[f, r] = $8
            if (!(f in seen)) { seen[f]; order[++k] = f }
        }
        END {
            for (i = 1; i <= k; i++) {
                f = order[i]
                time = median(f, 3); p99 = median(f, 4); peak = median(f, 5); above = median(f, 6)
                for (r = 1; r <= n[f]; r++) if (v[f, r, 3] + 0 == time) chosen = r
                # Met: every limit of the target ("time<=50,above<=4"); a miss names its stat.
                met = "-"
                if (target[f] != "-") {
                    missed = ""
                    limits = split(target[f], list, ",")
                    for (l = 1; l <= limits; l++) {
                        split(list[l], t, "<=")
                        value = t[1] == "time" ? time : t[1] == "p99" ? p99 : \
                                t[1] == "peak" ? peak : above
                        if (value + 0 > t[2] + 0) missed = missed (missed == "" ? "" : ", ") t[1]
                    }
                    met = missed == "" ? "yes" : "**no** (" missed ")"
                }
                shown = target[f]
                gsub(/,/, ", ", shown)
                printf "| %s | %s | %s | %s | %s | %s | %s | %s |\n", f, time, p99,
                       shown, met, peak, above, note[f, chosen]
            }
        }' "$results"
fi

if [ $# -eq 0 ] || named versus "$@"; then
    echo
    bash bench/versus.sh "$([ "$repeat" -gt 1 ] && echo "$repeat" || echo 5)"
fi

# The three editors opening the ~1 GB file; QUORLIN_VERSUS_LIMIT changes the time limit.
if [ $# -eq 0 ] || named versus-1gb "$@"; then
    echo
    bash bench/versus.sh --1gb --limit "${QUORLIN_VERSUS_LIMIT:-300}" "$repeat"
fi

# The text model beside Qt's text document, from the same run (medians of the runs).
if [ $# -eq 0 ] || named model "$@"; then
    model_results=$(mktemp)
    for fixture in log-50mb line-5mb; do
        for subject in model qt; do
            for _ in $(seq "$repeat"); do
                QT_QPA_PLATFORM=offscreen \
                    "$build/bench/quorlin_model_bench" "$subject" "$fixture" "$fixtures" \
                    | grep '^MODEL' >>"$model_results"
            done
        done
    done
    echo
    echo "| Fixture | Figure | Text model | Qt's text document | Unit |"
    echo "|---|---|--:|--:|---|"
    awk -F'\t' '
        { key = $3 "\t" $4; v[$2, key, ++n[$2, key]] = $5; unit[key] = $6
          if (!(key in seen)) { seen[key]; order[++k] = key } }
        function median(s, key,   m, a, b, x, vals) {
            m = n[s, key]; if (m == 0) return "-"
            for (a = 1; a <= m; a++) vals[a] = v[s, key, a] + 0
            for (a = 1; a <= m; a++) for (b = a + 1; b <= m; b++)
                if (vals[b] < vals[a]) { x = vals[a]; vals[a] = vals[b]; vals[b] = x }
            return vals[int((m + 1) / 2)]
        }
        END {
            for (i = 1; i <= k; i++) {
                split(order[i], f, "\t")
                printf "| %s | %s | %s | %s | %s |\n", f[1], f[2], median("model", order[i]),
                       median("qt", order[i]), unit[order[i]]
            }
        }' "$model_results"
    rm -f "$model_results"
fi

if [ $# -eq 0 ]; then
    echo
    "$build/bench/quorlin_codec_bench" --benchmark_repetitions="$repeat" \
        --benchmark_report_aggregates_only="$([ "$repeat" -gt 1 ] && echo true || echo false)"
fi
