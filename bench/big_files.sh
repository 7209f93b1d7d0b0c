#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The ~5 and ~10 GB logs through the real program, as a user meets them: the release
# program in an X window (Xvfb with openbox) opens the file from 開く's dialog, a word is
# typed at the end and another at the start, and 名前を付けて保存 writes it beside the
# fixture. The saved file must be exactly the fixture with the two words around it. Prints,
# for each file, the seconds from Return in the dialog to the title naming the file, the
# same for the save, the program's peak memory (VmHWM) against the file's size, and the
# disk's own time for as many bytes (dd with fsync, as bench/run.sh's Save targets).
#   bash bench/big_files.sh [5gb] [10gb]     (both when none is named)
# The fixtures take 15 GB of disk (written once, by quorlin_bench, in
# build/benchmarks/fixtures-v1); the saved copy and dd's file are removed after each file.
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(5gb 10gb)
source bench/common.sh
build_benchmarks
cmake --build "$build" --target quorlin -j"${QUORLIN_BENCH_JOBS:-2}" >/dev/null
program=$(realpath "$build/src/quorlin")
start_x_session
app=""
cleanup() {
    [ -z "$app" ] || kill "$app" 2>/dev/null || true
    stop_x_session
}
trap cleanup EXIT

fail() {
    echo "big_files: $*" >&2
    exit 1
}

# The first visible window whose title matches the pattern, waited for up to `tries`
# tenths of a second.
wait_window() {
    local pattern=$1 tries=${2:-100} id
    for _ in $(seq "$tries"); do
        id=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1 || true)
        [ -z "$id" ] || {
            echo "$id"
            return 0
        }
        sleep 0.1
    done
    return 1
}

# Waits (up to `seconds`) until the window's title is the text; prints the seconds taken.
wait_title() {
    local window=$1 expected=$2 seconds=$3 since=$EPOCHREALTIME
    while [ "$(xdotool getwindowname "$window" 2>/dev/null || true)" != "$expected" ]; do
        awk -v a="$since" -v b="$EPOCHREALTIME" -v s="$seconds" 'BEGIN { exit !(b - a > s) }' &&
            fail "the title is '$(xdotool getwindowname "$window")', not '$expected'"
        sleep 0.05
    done
    awk -v a="$since" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }'
}

keys() { # WINDOW KEY...: real key events to the focused window
    local window=$1
    shift
    xdotool windowactivate --sync "$window"
    xdotool key --delay 30 "$@"
}

menu() { # WINDOW N: the menu bar's entry N from the keyboard (Alt, then Right N times)
    local window=$1 rights=()
    for _ in $(seq "$2"); do rights+=(Right); done
    keys "$window" alt
    sleep 0.2
    xdotool key --delay 30 "${rights[@]}" Return
}

# Puts the path into the file dialog titled `title` and accepts it.
through_dialog() {
    local title=$1 path=$2 dialog
    dialog=$(wait_window "^$title\$") || fail "no $title dialog"
    sleep 0.5
    keys "$dialog" ctrl+a BackSpace
    xdotool type --window "$dialog" --delay 5 "$path"
    sleep 0.3
    keys "$dialog" Return
}

for size in "${sizes[@]}"; do
    case $size in
    5gb | 10gb) ;;
    *) fail "unknown size $size (5gb or 10gb)" ;;
    esac
    fixture=$(realpath -m "$fixtures/log-$size.txt")
    # Written on first use by the figures on it.
    [ -f "$fixture" ] || QT_QPA_PLATFORM=offscreen "$bench" \
        "$("$bench" list | grep -- "-$size\$" | head -n 1)" "$fixtures" >/dev/null
    saved="$(dirname "$fixture")/saved-log-$size.txt"
    rm -f "$saved"
    bytes=$(stat -c %s "$fixture")
    cat "$fixture" >/dev/null # in the page cache, as the other figures have it

    (cd "$(dirname "$fixture")" && exec "$program" >/dev/null 2>&1) &
    app=$!
    window=$(wait_window '^Quorlin$') || fail "the window did not appear"
    sleep 0.5
    menu "$window" 1 # 開く
    through_dialog 開く "$fixture"
    open_s=$(wait_title "$window" "Quorlin ($(basename "$fixture"))" 600)

    keys "$window" ctrl+End
    xdotool type --delay 30 "END"
    keys "$window" ctrl+Home
    xdotool type --delay 30 "START"
    wait_title "$window" "Quorlin ($(basename "$fixture")) (未保存)" 60 >/dev/null

    menu "$window" 3 # 名前を付けて保存
    through_dialog 名前を付けて保存 "$saved"
    save_s=$(wait_title "$window" "Quorlin ($(basename "$saved"))" 900)
    peak_kib=$(awk '/^VmHWM:/ { print $2 }' "/proc/$app/status")

    # Saved: the words around the fixture's bytes, nothing else.
    cmp <(printf START; cat "$fixture"; printf END) "$saved" ||
        fail "the saved file is not the fixture with START before it and END after it"
    wmctrl -i -c "$window"
    for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$app" 2>/dev/null && fail "the program did not end after its window was closed"
    wait "$app" || fail "the program ended with status $?"
    app=""

    disk=$(dirname "$fixture")/dd-$size.bin
    since=$EPOCHREALTIME
    dd if=/dev/zero of="$disk" bs=1M count=$((bytes >> 20)) conv=fsync status=none
    dd_s=$(awk -v a="$since" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
    rm -f "$disk" "$saved"
    awk -v s="$size" -v b="$bytes" -v o="$open_s" -v w="$save_s" -v d="$dd_s" -v p="$peak_kib" \
        'BEGIN { printf "%s: %.0f MiB; Open %s s; Save As %s s (dd %s s, %.2f x); peak %.0f MiB (%.2f x the file); saved bytes exact\n",
                 s, b / 1048576, o, w, d, w / d, p / 1024, p * 1024 / b }'
done
