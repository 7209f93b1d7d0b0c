#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The real program in a real X window: what the user sees right after start-up.
# Arguments: the executable, the folder for screenshots.
source "$(dirname "$0")/lib.sh"
EXECUTABLE=$(realpath "$1")
E2E_ARTIFACTS=$2

e2e_start_display
e2e_start_app "$EXECUTABLE"

e2e_expect_title "$E2E_WINDOW" "Quorlin"
size=$(e2e_size "$E2E_WINDOW")
[ "$size" = "1280x720" ] || e2e_fail "window is $size, expected 1280x720"
# The icon beside the executable became the window's icon.
icons=$(xprop -id "$E2E_WINDOW" _NET_WM_ICON)
case "$icons" in
    *"Icon (16 x 16)"*"Icon (64 x 64)"*) ;;
    *) e2e_fail "the window does not carry the sizes of quorlin.ico" ;;
esac
e2e_screenshot "window"

# Typing reaches the text area and marks the document unsaved; the argument given on
# the command line opened nothing.
xdotool type --window "$E2E_WINDOW" --delay 20 "hello"
e2e_expect_title "$E2E_WINDOW" "Quorlin (未保存)"
e2e_screenshot "window-typed"
echo "e2e_window: 1 passed, 0 failed"
