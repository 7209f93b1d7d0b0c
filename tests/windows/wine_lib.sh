# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

# What the tests of the Windows program under Wine share, on top of ../e2e/lib.sh.
# Usage: source wine_lib.sh QUORLIN_EXE ARTIFACT_DIR; sets EXECUTABLE, E2E_ARTIFACTS and
# Wine's environment (the prefix from QUORLIN_WINEPREFIX).
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
EXECUTABLE=$(realpath "$1")
E2E_ARTIFACTS=$2
export WINEPREFIX=${QUORLIN_WINEPREFIX:?set by scripts/windows-check.sh} WINEDEBUG=-all

# A Linux path as the program sees it through Wine's Z: drive.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# Starts the program under Wine in the test's folder, with the environment given as
# NAME=VALUE arguments, and waits for its main window (Wine's first start of a prefix can
# take several tries); sets E2E_APP_PID and E2E_WINDOW.
wine_start_program() {
    (cd "$E2E_WORK" && exec env "$@" wine "$EXECUTABLE" \
        >"$E2E_WORK/app.out" 2>"$E2E_WORK/app.err") &
    E2E_APP_PID=$!
    E2E_WINDOW=""
    for _ in $(seq 5); do
        E2E_WINDOW=$(e2e_wait_window "^Quorlin$") && break
    done
    [ -n "$E2E_WINDOW" ] || e2e_fail "the main window did not appear under Wine"
    sleep 1
}

# Prints the id of a window of the program's other than the main one (E2E_WINDOW): its
# file dialog.
wine_dialog() {
    local app_pid id
    app_pid=$(xdotool getwindowpid "$E2E_WINDOW")
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null |
            grep -v "^$E2E_WINDOW\$" | tail -n 1 || true)
        [ -n "$id" ] && { sleep 0.5; echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
