#!/usr/bin/env bash
# Quorlin beside Mousepad on the 50 MB fixture, in one X session (Xvfb and openbox). Each
# round starts each editor on the file and times, from the launch, until the window's
# title names the file, then from one typed key until the title shows the unsaved mark;
# the peak memory is the process's VmHWM read just before it is ended. Prints the medians
# of the rounds and Quorlin's share of Mousepad's figures.
#   bash bench/versus.sh [ROUNDS]   (5 by default; run.sh runs it as the figure "versus")
# QUORLIN_VERSUS_EDITORS="quorlin" runs only the editors named; QUORLIN_VERSUS_DEBUG=1
# shows the windows and titles seen.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
source bench/common.sh
if [ -z "${QUORLIN_BENCH_READY:-}" ]; then
    build_benchmarks
else # run.sh has built and started all this
    build=build/benchmarks
    bench="$build/bench/quorlin_bench"
    fixtures="$build/fixtures-v1"
fi
file="$fixtures/log-50mb.txt"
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
# regex); the time it came goes to $arrived, the line to $matched. Fails after `seconds`.
await_line() { # FD PATTERN SECONDS
    local line deadline=$((SECONDS + $3))
    while [ "$SECONDS" -lt "$deadline" ]; do
        IFS= read -r -t 1 -u "$1" line || continue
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

# One launch of an editor: prints "OPEN_MS KEY_MS PEAK_KIB", or fails.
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
    local appeared
    while [ -z "$window" ]; do
        await_line "$clients" '_NET_CLIENT_LIST' 300 || fail "no window"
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
    await_line "$title" '' 300 || fail "no title"
    local titled=$arrived
    if [[ $matched =~ $name ]]; then
        # Named already when the window came: it had the name when it appeared (to within
        # the few milliseconds xprop takes to start).
        titled=$appeared
    else
        await_line "$title" "$name" 300 || fail "no title with the file name"
        titled=$arrived
    fi
    [ -z "${QUORLIN_VERSUS_DEBUG:-}" ] || echo "window $window titled: $matched" >&2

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
    end_launch
    echo "$(ms_between "$started" "$titled") $(ms_between "$typed" "$marked") $peak"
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
mousepad_version=$(dpkg-query -W -f='${Version}' mousepad 2>/dev/null || echo '?')
for round in $(seq "$rounds"); do
    for editor in ${QUORLIN_VERSUS_EDITORS:-quorlin mousepad}; do
        home=$(mktemp -d -p "$work")
        # shellcheck disable=SC2046 # launch_env's words are the command's
        if [ "$editor" = quorlin ]; then
            line=$(measure '未保存' $(launch_env "$home") "$PWD/$bench" window-open "$file")
        else
            line=$(measure '= "\*' $(launch_env "$home") mousepad "$file")
        fi
        echo "VERSUS	$editor	$round	${line// /	}" | tee -a "$results" >&2
        rm -rf "$home"
        sleep 1 # the next launch on a machine at rest
    done
done

file_mib=$(awk -v b="$(stat -c %s "$file")" 'BEGIN { printf "%.0f", b / 1048576 }')
echo
echo "Open + one key on $name ($file_mib MiB), medians of $rounds rounds in Xvfb with openbox"
echo
echo "| Editor | Launch to the file's name in the title (ms) | Key to the unsaved mark (ms) | Open + key (ms) | Peak memory, VmHWM (MiB) |"
echo "|---|--:|--:|--:|--:|"
awk -F'\t' -v version="$mousepad_version" -v file_mib="$file_mib" '
    function median(editor, column,   m, a, b, x, vals) {
        m = n[editor]
        for (a = 1; a <= m; a++) vals[a] = v[editor, a, column] + 0
        for (a = 1; a <= m; a++) for (b = a + 1; b <= m; b++)
            if (vals[b] < vals[a]) { x = vals[a]; vals[a] = vals[b]; vals[b] = x }
        return vals[int((m + 1) / 2)]
    }
    { r = ++n[$2]; v[$2, r, 1] = $4; v[$2, r, 2] = $5; v[$2, r, 3] = $4 + $5; v[$2, r, 4] = $6 / 1024 }
    END {
        for (i = 1; i <= 2; i++) {
            e = i == 1 ? "quorlin" : "mousepad"
            if (!n[e]) continue
            for (c = 1; c <= 4; c++) m[e, c] = median(e, c)
            printf "| %s | %d | %d | %d | %.0f |\n", i == 1 ? "Quorlin" : "Mousepad " version,
                   m[e, 1], m[e, 2], m[e, 3], m[e, 4]
        }
        if (n["quorlin"] && n["mousepad"]) {
            printf "| Quorlin / Mousepad | %.3f | %.3f | %.3f | %.2f |\n",
                   m["quorlin", 1] / m["mousepad", 1], m["quorlin", 2] / m["mousepad", 2],
                   m["quorlin", 3] / m["mousepad", 3], m["quorlin", 4] / m["mousepad", 4]
            ratio = m["quorlin", 3] / m["mousepad", 3]
            printf "\nOpen + key within a third of Mousepad'\''s: %s (%.3f)\n",
                   ratio <= 1 / 3 ? "met" : "missed", ratio
        }
        if (n["quorlin"])
            printf "Quorlin'\''s peak within 3x the file (%d MiB): %s (%.0f MiB)\n", 3 * file_mib,
                   m["quorlin", 4] <= 3 * file_mib ? "met" : "missed", m["quorlin", 4]
    }' "$results"
