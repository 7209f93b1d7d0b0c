#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Quorlin beside Mousepad and FeatherPad on the 50 MB fixture, in one X session (Xvfb and
# openbox). Each round starts each editor on the file and times, from the launch, until
# the window's title names the file, then from one typed key until the title shows the
# unsaved mark; the peak memory is the process's VmHWM read then. Once the editor is at
# rest (under a tenth of a core), 20 more keys are each timed from the key until the X
# server reports the window's first drawing after it (bench/key_repaint.py, X DAMAGE).
# Prints the medians of the rounds and Quorlin's share of the others' figures.
#   bash bench/versus.sh [ROUNDS]   (5 by default; run.sh runs it as "versus")
# With --1gb the three open the ~1 GB fixture instead, each given a time limit (300 s; or
# --limit SECONDS) and a memory limit (12 GiB; or --memory GIB) to name the file in the
# title; no key is typed. An editor that misses a limit is not launched again in later
# rounds. run.sh runs it as "versus-1gb".
#   bash bench/versus.sh --1gb [--limit SECONDS] [--memory GIB] [ROUNDS]
# QUORLIN_VERSUS_EDITORS="quorlin mousepad" runs only the editors named;
# QUORLIN_VERSUS_DEBUG=1 shows the windows and titles seen.
set -euo pipefail
cd "$(dirname "$0")/.."
big=""
limit=300
memory_gib=12
while [ $# -gt 0 ]; do
    case "$1" in
    --1gb) big=1 ;;
    --limit)
        limit=$2
        shift
        ;;
    --memory)
        memory_gib=$2
        shift
        ;;
    *) break ;;
    esac
    shift
done
rounds=${1:-5}
source bench/common.sh
if [ -z "${QUORLIN_BENCH_READY:-}" ]; then
    build_benchmarks
else # run.sh has built and started all this
    build=build/benchmarks
    bench="$build/bench/quorlin_bench"
    fixtures="$build/fixtures-v1"
fi
if [ -n "$big" ]; then
    file="$fixtures/log-1gb.txt"
    # Written on first use by the figures that open it; made here when none has yet.
    [ -f "$file" ] || QT_QPA_PLATFORM=offscreen "$bench" read-document-1gb "$fixtures" >/dev/null
else
    file="$fixtures/log-50mb.txt"
fi
name=$(basename "$file")

work=$(mktemp -d)
cleanup() {
    stop_x_session
    rm -rf "$work"
}
trap cleanup EXIT
[ -n "${QUORLIN_BENCH_READY:-}" ] || start_x_session

ms_between() { # FROM TO: the milliseconds between two $EPOCHREALTIME readings
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", (b - a) * 1000 }'
}

# Each line read, after the time it came ($EPOCHREALTIME): a spy's lines are stamped as
# they come, whatever the script is doing then (say, waiting for xdotool).
stamped() {
    local line
    while IFS= read -r line; do
        printf '%s %s\n' "$EPOCHREALTIME" "$line"
    done
}

# Reads stamped lines from the descriptor until one matches the pattern (an extended
# regex); the time it came goes to $arrived, the line to $matched. Fails after `seconds`,
# or as soon as the command in $await_guard (when set) fails, checked every second.
await_guard=""
await_line() { # FD PATTERN SECONDS
    local line partial="" deadline=$((SECONDS + $3))
    while [ "$SECONDS" -lt "$deadline" ]; do
        if [ -n "$await_guard" ] && ! $await_guard; then
            return 1
        fi
        # A read that times out keeps what it read of a line that was still coming: that
        # part goes before the rest, or the line would lose its first characters.
        if ! IFS= read -r -t 1 -u "$1" line; then
            partial+=$line
            continue
        fi
        line=$partial$line
        partial=""
        arrived=${line%% *}
        line=${line#* }
        if [[ $line =~ $2 ]]; then
            matched=$line
            return 0
        fi
    done
    return 1
}

# Ends what measure started (the editor, its bus, the spies); reads measure's variables.
end_launch() {
    # The editor at once (one may finish its work before it obeys a polite request), then
    # whatever else the launch started (the bus).
    [ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null || true
    sleep 0.2
    kill -KILL -- "-$launched" 2>/dev/null || true
    wait "$launched" 2>/dev/null || true
    kill $title_spy "$clients_spy" 2>/dev/null || true
    wait $title_spy "$clients_spy" 2>/dev/null || true
}

fail() { # MESSAGE: the launch is ended, the round fails
    echo "versus: $1" >&2
    end_launch
    exit 1
}

# The processes the launch started (its session: the bus and the editor).
launched_pids() {
    ps -s "$launched" -o pid= 2>/dev/null || true
}

# The largest peak (VmHWM, KiB) among the launch's processes: the editor's.
launch_peak() {
    local p peak=0 hwm
    for p in $(launched_pids); do
        hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$p/status" 2>/dev/null || true)
        [ -z "$hwm" ] || [ "$hwm" -le "$peak" ] || peak=$hwm
    done
    echo "$peak"
}

# Fails once the launch's processes hold more than the memory limit together, so that an
# editor that keeps growing on the 1 GB file stops before the machine runs out.
within_memory() {
    local rss
    rss=$(ps -s "$launched" -o rss= 2>/dev/null | awk '{ s += $1 } END { print s + 0 }')
    if [ "$rss" -gt $((memory_gib * 1024 * 1024)) ]; then
        missed="memory"
        return 1
    fi
}

# The file did not open within a limit (--1gb): prints "- - PEAK_KIB WHY SECONDS" and ends
# the launch.
missed_open() {
    local peak
    peak=$(launch_peak)
    echo "- - $peak ${missed:-time} $(ms_between "$started" "$EPOCHREALTIME")"
    end_launch
}

# One launch of an editor: prints "OPEN_MS KEY_MS PEAK_KIB", or fails. With --1gb it
# types no key (KEY_MS is "-"), and a file not opened within the limits is a result.
#   measure MARK_PATTERN COMMAND...
measure() {
    local mark=$1
    shift
    local round_dir
    round_dir=$(mktemp -d -p "$work")
    mkfifo "$round_dir/clients" "$round_dir/title"
    # The window manager keeps the list of the windows it manages on the root window: the
    # editor's window is the one that joins it.
    xprop -root -spy _NET_CLIENT_LIST 2>/dev/null > >(stamped >"$round_dir/clients") &
    local clients_spy=$!
    local clients title
    exec {clients}<"$round_dir/clients"
    local arrived matched
    await_line "$clients" '_NET_CLIENT_LIST' 10
    local known=$matched

    local started=$EPOCHREALTIME
    setsid "$@" >"$round_dir/log" 2>&1 &
    local launched=$! title_spy="" pid=""
    local window=""
    local appeared missed=""
    local wait_limit=300 deadline
    if [ -n "$big" ]; then
        wait_limit=$limit
        await_guard=within_memory
    fi
    deadline=$((SECONDS + wait_limit))
    while [ -z "$window" ]; do
        if ! await_line "$clients" '_NET_CLIENT_LIST' $((deadline - SECONDS)); then
            [ -z "$big" ] || { missed_open && return 0; }
            fail "no window"
        fi
        appeared=$arrived
        [ -z "${QUORLIN_VERSUS_DEBUG:-}" ] || echo "clients: $matched" >&2
        local id ids
        mapfile -t ids < <(grep -o '0x[0-9a-f]*' <<<"$matched")
        for id in "${ids[@]+"${ids[@]}"}"; do
            [[ " ${known//,/ } " == *" $id "* ]] || window=$id
        done
    done

    # The title as it is, then each change of it.
    xprop -spy -id "$window" _NET_WM_NAME 2>/dev/null > >(stamped >"$round_dir/title") &
    local title_spy=$!
    exec {title}<"$round_dir/title"
    if ! await_line "$title" '' $((deadline - SECONDS)); then
        [ -z "$big" ] || { missed_open && return 0; }
        fail "no title"
    fi
    local titled=$arrived
    if [[ $matched =~ $name ]]; then
        # Named already when the window came: it had the name when it appeared (to within
        # the few milliseconds xprop takes to start).
        titled=$appeared
    elif ! await_line "$title" "$name" $((deadline - SECONDS)); then
        [ -z "$big" ] || { missed_open && return 0; }
        fail "no title with the file name"
    else
        titled=$arrived
    fi
    await_guard=""
    [ -z "${QUORLIN_VERSUS_DEBUG:-}" ] || echo "window $window titled: $matched" >&2
    if [ -n "$big" ]; then
        local peak
        pid=$(xprop -id "$window" _NET_WM_PID | grep -o '[0-9]*$')
        peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
        end_launch
        echo "$(ms_between "$started" "$titled") - $peak"
        return 0
    fi

    # A typed key goes to the focused window, as from the keyboard (a key sent to a window
    # by XSendEvent is ignored by GTK): openbox focuses a new window; asked again if not.
    local tries=0
    until [ "$(($(xprop -root _NET_ACTIVE_WINDOW | grep -o '0x[0-9a-f]*$')))" = "$((window))" ]; do
        [ $((tries % 20)) -ne 0 ] || xdotool windowactivate "$window" >/dev/null 2>&1 || true
        tries=$((tries + 1))
        [ "$tries" -lt 200 ] || fail "the window never got the focus"
        sleep 0.05
    done
    local typed=$EPOCHREALTIME
    xdotool key x
    await_line "$title" "$mark" 300 || fail "the key left no unsaved mark"
    local marked=$arrived

    local peak
    pid=$(xprop -id "$window" _NET_WM_PID | grep -o '[0-9]*$')
    peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")

    # Then keys at rest, timed to the window's repaint as the X server sees it: once the
    # editor has finished what it does after opening, each key typed through XTEST until
    # the first drawing into the window after it (X DAMAGE).
    local busy repaint
    busy=$(wait_until_at_rest "$pid")
    repaint=$(/usr/bin/python3 bench/key_repaint.py "$window" "$repaint_keys" \
        | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }') \
        || fail "the keys drew nothing"
    end_launch
    echo "$(ms_between "$started" "$titled") $(ms_between "$typed" "$marked") $peak $repaint $busy"
}

repaint_keys=20

# Waits until the process uses under a tenth of a core over half a second (at most a
# minute); prints the seconds it waited.
wait_until_at_rest() { # PID
    local ticks_per_second before after waited=0
    ticks_per_second=$(getconf CLK_TCK)
    cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
    before=$(cpu_ticks "$1")
    while [ "$waited" -lt 120 ]; do
        sleep 0.5
        waited=$((waited + 1))
        after=$(cpu_ticks "$1")
        [ $((after - before)) -ge $((ticks_per_second / 20)) ] || break
        before=$after
    done
    awk -v w="$waited" 'BEGIN { printf "%.1f", w / 2 }'
}

# A home of its own for each launch: no saved session, settings or recent files, and a
# bus of its own (dbus-run-session), as on a first login. GTK's accessibility bridge is
# left off, as Qt's is while no assistive technology asks for it.
launch_env() { # HOME_DIR
    mkdir -p "$1/run"
    chmod 700 "$1/run"
    echo env HOME="$1" XDG_CONFIG_HOME="$1/.config" XDG_DATA_HOME="$1/.local/share" \
        XDG_CACHE_HOME="$1/.cache" XDG_STATE_HOME="$1/.local/state" XDG_RUNTIME_DIR="$1/run" \
        NO_AT_BRIDGE=1 dbus-run-session --
}

results="$work/results"
: >"$results"
version_of() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo '?'; }
mousepad_version=$(version_of mousepad)
featherpad_version=$(version_of featherpad)
gave_up=" " # the editors that missed a limit on the 1 GB file: not launched again
for round in $(seq "$rounds"); do
    for editor in ${QUORLIN_VERSUS_EDITORS:-quorlin mousepad featherpad}; do
        [[ $gave_up != *" $editor "* ]] || continue
        home=$(mktemp -d -p "$work")
        # Both mark an unsaved document with a "*" before the title.
        # shellcheck disable=SC2046 # launch_env's words are the command's
        case "$editor" in
        quorlin) line=$(measure '未保存' $(launch_env "$home") "$PWD/$bench" window-open "$file") ;;
        *) line=$(measure '= "\*' $(launch_env "$home") "$editor" "$file") ;;
        esac
        echo "VERSUS	$editor	$round	${line// /	}" | tee -a "$results" >&2
        [[ $line != -* ]] || gave_up+="$editor "
        rm -rf "$home"
        sleep 1 # the next launch on a machine at rest
    done
done

file_mib=$(awk -v b="$(stat -c %s "$file")" 'BEGIN { printf "%.0f", b / 1048576 }')
if [ -n "$big" ]; then
    echo
    echo "Open of $name ($file_mib MiB), medians of up to $rounds rounds in Xvfb with openbox;" \
        "limits $limit s and $memory_gib GiB"
    echo
    echo "| Editor | Launch to the file's name in the title | Peak memory, VmHWM (MiB) | Rounds |"
    echo "|---|--:|--:|--:|"
    awk -F'\t' -v mousepad="$mousepad_version" -v featherpad="$featherpad_version" \
        -v limit="$limit" -v memory="$memory_gib" '
        function median(editor, column,   m, a, b, x, vals) {
            m = n[editor]
            for (a = 1; a <= m; a++) vals[a] = v[editor, a, column] + 0
            for (a = 1; a <= m; a++) for (b = a + 1; b <= m; b++)
                if (vals[b] < vals[a]) { x = vals[a]; vals[a] = vals[b]; vals[b] = x }
            return vals[int((m + 1) / 2)]
        }
        $4 == "-" { missed[$2] = $7 == "memory" ? sprintf("stopped at %d GiB after %.0f s", memory, $8 / 1000) \
                                                : sprintf("did not open in %d s", limit)
                    missed_peak[$2] = $6 / 1024; next }
        { r = ++n[$2]; v[$2, r, 1] = $4; v[$2, r, 2] = $6 / 1024 }
        END {
            names["quorlin"] = "Quorlin"
            names["mousepad"] = "Mousepad " mousepad
            names["featherpad"] = "FeatherPad " featherpad
            split("quorlin mousepad featherpad", order, " ")
            for (i = 1; i <= 3; i++) {
                e = order[i]
                if (e in missed)
                    printf "| %s | %s | %.0f | %d |\n", names[e], missed[e], missed_peak[e], n[e] + 1
                else if (n[e])
                    printf "| %s | %d ms | %.0f | %d |\n", names[e], median(e, 1), median(e, 2), n[e]
            }
        }' "$results"
    exit 0
fi

echo
echo "Open + one key on $name ($file_mib MiB), medians of $rounds rounds in Xvfb with openbox"
echo
echo "| Editor | Launch to the file's name in the title (ms) | Key to the unsaved mark (ms) | Open + key (ms) | Peak memory, VmHWM (MiB) | Busy after the key (s) | Key at rest to repaint, X DAMAGE (ms) |"
echo "|---|--:|--:|--:|--:|--:|--:|"
awk -F'\t' -v mousepad="$mousepad_version" -v featherpad="$featherpad_version" \
    -v file_mib="$file_mib" '
    function median(editor, column,   m, a, b, x, vals) {
        m = n[editor]
        for (a = 1; a <= m; a++) vals[a] = v[editor, a, column] + 0
        for (a = 1; a <= m; a++) for (b = a + 1; b <= m; b++)
            if (vals[b] < vals[a]) { x = vals[a]; vals[a] = vals[b]; vals[b] = x }
        return vals[int((m + 1) / 2)]
    }
    { r = ++n[$2]; v[$2, r, 1] = $4; v[$2, r, 2] = $5; v[$2, r, 3] = $4 + $5; v[$2, r, 4] = $6 / 1024
      v[$2, r, 5] = $8; v[$2, r, 6] = $7 }
    END {
        names["quorlin"] = "Quorlin"
        names["mousepad"] = "Mousepad " mousepad
        names["featherpad"] = "FeatherPad " featherpad
        split("quorlin mousepad featherpad", order, " ")
        for (i = 1; i <= 3; i++) {
            e = order[i]
            if (!n[e]) continue
            for (c = 1; c <= 6; c++) m[e, c] = median(e, c)
            printf "| %s | %d | %d | %d | %.0f | %.1f | %.1f |\n", names[e], m[e, 1], m[e, 2],
                   m[e, 3], m[e, 4], m[e, 5], m[e, 6]
        }
        for (i = 2; i <= 3; i++) {
            e = order[i]
            if (n["quorlin"] && n[e])
                printf "| Quorlin / %s | %.3f | %.3f | %.3f | %.2f | | %.2f |\n", names[e],
                       m["quorlin", 1] / m[e, 1], m["quorlin", 2] / m[e, 2],
                       m["quorlin", 3] / m[e, 3], m["quorlin", 4] / m[e, 4],
                       m["quorlin", 6] / m[e, 6]
        }
        if (n["quorlin"] && n["mousepad"]) {
            ratio = m["quorlin", 3] / m["mousepad", 3]
            printf "\nOpen + key within a third of Mousepad'\''s: %s (%.3f)\n",
                   ratio <= 1 / 3 ? "met" : "missed", ratio
        }
        if (n["quorlin"])
            printf "Quorlin'\''s peak within 3x the file (%d MiB): %s (%.0f MiB)\n", 3 * file_mib,
                   m["quorlin", 4] <= 3 * file_mib ? "met" : "missed", m["quorlin", 4]
    }' "$results"
