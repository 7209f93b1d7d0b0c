#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Painting at fractional scales (125 % and 150 %, QT_SCALE_FACTOR): the text area paints
# line by line, and a selection over several lines must still be one solid block on the
# screen, with no row or column of the background between two selected lines, neither
# where the text's own selection lies (the layout's) nor in the selected line-break
# cells (filled by the view). The view paints nothing else per line (no band behind the
# current line), so the selection is the only fill to check.
# Arguments: the executable, the folder for screenshots.
source "$(dirname "$0")/lib.sh"
EXECUTABLE=$(realpath "$1")
E2E_ARTIFACTS=$2

# Large enough that the window opens at its full 1280x720, scaled, at both scales.
E2E_SCREEN=2560x1440x24 e2e_start_display

# Eight lines of 32 characters each, all ending in a line break: Ctrl+A selects a
# rectangle of 33 character cells by 8 lines. Columns 14 to 19 are spaces in every line,
# so that part of the rectangle has no glyph in it: only the selection's colour.
TEXT_LINES=8
TEXT_COLUMNS=32
SPACE_FROM=14
SPACE_TO=20
: >"$E2E_WORK/lines.txt"
for words in "Quorlin paints|each line" "lines of text|one by one" "a selection|over several" \
    "lines should|look as one" "solid block,|with no seam" "between lines|at 125 %" \
    "and at 150 %|scaling too." "(the last one|ends here)"; do
    printf '%-14s      %-12s\n' "${words%|*}" "${words#*|}" >>"$E2E_WORK/lines.txt"
done
awk -v n="$TEXT_COLUMNS" 'length($0) != n { exit 1 }' "$E2E_WORK/lines.txt" ||
    e2e_fail "the test's own lines are not $TEXT_COLUMNS characters long"

passed=0
for scale in 1.25 1.5; do
    name="fractional-scale-${scale/./}"
    export QT_SCALE_FACTOR=$scale
    e2e_start_app "$EXECUTABLE"
    # The window's 1280x720 device-independent pixels, scaled: the factor took effect.
    expected_size="$(awk -v s="$scale" 'BEGIN { printf "%dx%d", 1280 * s, 720 * s }')"
    size=$(e2e_size "$E2E_WINDOW")
    [ "$size" = "$expected_size" ] ||
        e2e_fail "at $scale the window is $size, expected $expected_size"

    e2e_menu "$E2E_WINDOW" 1 # 開く
    dialog=$(e2e_wait_window '^開く$') || e2e_fail "the open dialog did not open at $scale"
    xdotool type --window "$dialog" --delay 10 "$E2E_WORK/lines.txt"
    e2e_key "$dialog" Return
    e2e_expect_title "$E2E_WINDOW" "Quorlin (lines.txt)"

    # The selection's block, found on the screen and checked for seams by screen.py.
    block=$(e2e_selection_block ctrl+Home seams \
        "$TEXT_LINES" "$TEXT_COLUMNS" "$SPACE_FROM" "$SPACE_TO") || block=""
    mkdir -p "$E2E_ARTIFACTS"
    convert "$E2E_WORK/selected.ppm" "$E2E_ARTIFACTS/$name.png"
    [ -n "$block" ] ||
        e2e_fail "at $scale ($E2E_ARTIFACTS/$name.png): $(cat "$E2E_WORK/screen.err")"
    echo "at $scale the selection is one block (left top right bottom: $block)"
    passed=$((passed + 1))

    # Opened and not changed: closing asks nothing.
    wmctrl -i -c "$E2E_WINDOW"
    e2e_wait_exit || e2e_fail "the program did not end at $scale"
    [ "$E2E_APP_STATUS" = 0 ] || e2e_fail "exit status $E2E_APP_STATUS at $scale"
    [ ! -s "$E2E_WORK/app.err" ] ||
        e2e_fail "the program reported at $scale: $(cat "$E2E_WORK/app.err")"
done
echo "e2e_fractional_scale: $passed passed, 0 failed"
