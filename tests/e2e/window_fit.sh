#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

# At 150 % scaling on a 1600x1000 screen, 1280x720 device-independent pixels would be
# 1920x1080 on screen: the window opens fitted into the screen instead, its frame, the
# version strip and the horizontal scroll bar all visible.
# Arguments: the executable, the folder for screenshots.
source "$(dirname "$0")/lib.sh"
EXECUTABLE=$(realpath "$1")
E2E_ARTIFACTS=$2

E2E_SCREEN=1600x1000x24 e2e_start_display
export QT_SCALE_FACTOR=1.5
e2e_start_app "$EXECUTABLE"
sleep 0.5

# The whole frame, decorations included, lies on the screen.
read -r left right top bottom < <(xprop -id "$E2E_WINDOW" _NET_FRAME_EXTENTS \
    | sed 's/.*= //; s/,//g')
eval "$(xdotool getwindowgeometry --shell "$E2E_WINDOW")"
outer_width=$((WIDTH + left + right))
outer_height=$((HEIGHT + top + bottom))
[ "$outer_width" -le 1600 ] && [ "$outer_height" -le 1000 ] \
    || e2e_fail "the window with its frame is ${outer_width}x${outer_height} on a 1600x1000 screen"
[ $((X - left)) -ge 0 ] && [ $((Y - top)) -ge 0 ] \
    && [ $((X + WIDTH + right)) -le 1600 ] && [ $((Y + HEIGHT + bottom)) -le 1000 ] \
    || e2e_fail "the window reaches off the screen: ${WIDTH}x${HEIGHT} at $X,$Y"
# It still takes most of the screen, not some minimum size.
[ "$WIDTH" -ge 1400 ] && [ "$HEIGHT" -ge 800 ] \
    || e2e_fail "the window shrank further than it had to: ${WIDTH}x${HEIGHT}"
e2e_screenshot "window-fit-150"
echo "e2e_window_fit: 1 passed, 0 failed"
