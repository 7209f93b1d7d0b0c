# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

# shellcheck shell=bash
# What the benchmark scripts share; sourced by run.sh and versus.sh.
#   build_benchmarks  installs what is missing, builds the benchmarks (release) in
#                     build/benchmarks and writes the fixtures; sets bench, fixtures, build
#   start_x_session   one X server for the figures that show a window: Xvfb at
#                     1920x1080x24 with openbox (when installed) managing the windows, so
#                     that they are mapped, focused and titled as on a desktop; sets
#                     DISPLAY and QT_QPA_PLATFORM=xcb
#   stop_x_session    ends what start_x_session started

source "$(dirname "${BASH_SOURCE[0]}")/../scripts/packages.sh"

# mousepad, featherpad: the editors bench/versus.sh runs beside ours; dbus-daemon runs
# them with a bus; python3-xlib times keys to the repaint (bench/key_repaint.py).
QUORLIN_BENCH_PACKAGES=(
    libbenchmark-dev xvfb xauth x11-utils xdotool openbox mousepad featherpad dbus-daemon
    python3-xlib
)

build_benchmarks() {
    ensure_packages "${QUORLIN_BUILD_PACKAGES[@]}" "${QUORLIN_BENCH_PACKAGES[@]}"
    build=build/benchmarks # not build/bench: that is where a build in build/ keeps this folder
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$build" --target quorlin_bench quorlin_codec_bench quorlin_model_bench \
        -j"${QUORLIN_BENCH_JOBS:-2}" >/dev/null
    bench="$build/bench/quorlin_bench"
    fixtures="$build/fixtures-v1"
    "$bench" fixtures "$fixtures"
}

x_session_pids=()

start_x_session() {
    local display_file
    display_file=$(mktemp)
    # -displayfd: Xvfb picks a free display and writes its number once it accepts clients.
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
    x_session_pids+=($!)
    local tries=0
    while [ ! -s "$display_file" ]; do
        sleep 0.05
        tries=$((tries + 1))
        [ "$tries" -lt 200 ] || { echo "Xvfb did not start" >&2; return 1; }
    done
    DISPLAY=":$(tr -d '[:space:]' <"$display_file")"
    export DISPLAY
    rm -f "$display_file"
    if command -v openbox >/dev/null; then
        openbox >/dev/null 2>&1 &
        x_session_pids+=($!)
        # The window manager is up once it names itself on the root window.
        tries=0
        until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
            sleep 0.05
            tries=$((tries + 1))
            [ "$tries" -lt 200 ] || break
        done
    fi
    export QT_QPA_PLATFORM=xcb
}

stop_x_session() {
    local i
    # The window manager first, then the server.
    for ((i = ${#x_session_pids[@]} - 1; i >= 0; i--)); do
        kill "${x_session_pids[i]}" 2>/dev/null || true
        wait "${x_session_pids[i]}" 2>/dev/null || true
    done
    x_session_pids=()
}
