#!/usr/bin/env bash
# Builds the benchmarks (release) and prints the table of figures, then the codec's
# throughput. Each figure runs in a fresh process; with -r N each runs N times and the
# median is shown. Naming figures runs only those.
#   bash bench/run.sh [-r N] [FIGURE...]   ("model": only the text model's table)
set -euo pipefail
cd "$(dirname "$0")/.."
repeat=1
if [ "${1:-}" = "-r" ]; then
    repeat=$2
    shift 2
fi
source scripts/packages.sh
ensure_packages "${QUORLIN_BUILD_PACKAGES[@]}" libbenchmark-dev xvfb xauth
build=build/benchmarks # not build/bench: that is where a build in build/ keeps this folder
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target quorlin_bench quorlin_codec_bench quorlin_model_bench -j2 >/dev/null
bench="$build/bench/quorlin_bench"
fixtures="$build/fixtures-v1"
export QT_QPA_PLATFORM=offscreen
"$bench" fixtures "$fixtures"

# "model" names the text model's table below, not a figure of the table above.
figures=()
for figure in "$@"; do [ "$figure" = model ] || figures+=("$figure"); done
[ $# -gt 0 ] || mapfile -t figures < <("$bench" list)

results=$(mktemp)
trap 'rm -f "$results"' EXIT
for figure in "${figures[@]+"${figures[@]}"}"; do
    for _ in $(seq "$repeat"); do
        if [ "$figure" = startup ]; then
            "$bench" startup
            # The same in a real X server, where there is one to start.
            if command -v xvfb-run >/dev/null; then
                QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24" "$bench" startup
            fi
        else
            "$bench" "$figure" "$fixtures"
        fi | grep '^RESULT' >>"$results"
    done
done

echo
echo "| Figure | Time (ms) | Peak RSS (MiB) | Peak above start (MiB) | Note |"
echo "|---|--:|--:|--:|---|"
# The median run of each figure by time, in the order they ran.
awk -F'\t' '
    { n[$2]++; t[$2, n[$2]] = $3; line[$2, n[$2]] = $0; if (!($2 in seen)) { seen[$2]; order[++k] = $2 } }
    END {
        for (i = 1; i <= k; i++) {
            f = order[i]; m = n[f]
            for (a = 1; a <= m; a++) idx[a] = a
            for (a = 1; a <= m; a++) for (b = a + 1; b <= m; b++)
                if (t[f, idx[b]] + 0 < t[f, idx[a]] + 0) { x = idx[a]; idx[a] = idx[b]; idx[b] = x }
            split(line[f, idx[int((m + 1) / 2)]], r, "\t")
            printf "| %s | %s | %s | %s | %s |\n", r[2], r[3], r[4], r[5], r[6]
        }
    }' "$results"

# The text model beside Qt's text document, from the same run (medians of the runs).
if [ $# -eq 0 ] || [[ " $* " == *" model "* ]]; then
    model_results=$(mktemp)
    for fixture in log-50mb line-5mb; do
        for subject in model qt; do
            for _ in $(seq "$repeat"); do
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
