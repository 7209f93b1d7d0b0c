#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Runs one cross-built Windows program under Wine, for CTest (its cross-compiling
# emulator). Needs QUORLIN_WINEPREFIX and DISPLAY, set by windows-check.sh.
set -uo pipefail
program=$1
shift
export WINEPREFIX=${QUORLIN_WINEPREFIX:?set by scripts/windows-check.sh}
export WINEDEBUG=${WINEDEBUG:--all}
# Wine keeps QT_* variables from Windows programs (they belong to the host's Qt);
# WINEQT_* ones reach the program as QT_*.
while IFS= read -r name; do
    export "WINE$name=${!name}"
done < <(compgen -e | grep '^QT_' || true)
# The offscreen platform finds fonts in one folder: the one with the Japanese monospace.
export WINEQT_QPA_FONTDIR='Z:\usr\share\fonts\opentype\noto'

to_windows_path() { printf 'Z:%s' "${1//\//\\}"; }

case $(basename "$program") in
tst_*)
    # A Qt Test program's output through Wine to a pipe comes out empty: have it write
    # a file and show that.
    result=$(mktemp --suffix=.txt)
    wine "$program" "$@" -o "$(to_windows_path "$result"),txt"
    status=$?
    tr -d '\r' <"$result"
    rm -f "$result"
    exit "$status"
    ;;
*)
    exec wine "$program" "$@"
    ;;
esac
