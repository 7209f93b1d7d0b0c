#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The X11 primary selection in a real X server, where there is one: selecting text in
# the program (Ctrl+A, a double-click) offers it as the primary selection; a middle-click
# pastes what another program offers there at the clicked place, not at the caret, and
# marks the document unsaved; a middle-click while nothing is offered, or an empty text,
# changes nothing.
# Arguments: the executable, the folder for screenshots.
source "$(dirname "$0")/lib.sh"
EXECUTABLE=$(realpath "$1")
E2E_ARTIFACTS=$2

e2e_start_display
e2e_start_app "$EXECUTABLE"

# The document comes from a file, so that the title shows whether anything changed it.
printf 'alpha beta gamma\nsecond line' >"$E2E_WORK/note.txt"
e2e_menu "$E2E_WINDOW" 1 # 開く
dialog=$(e2e_wait_window '^開く$') || e2e_fail "the open dialog did not open"
xdotool type --window "$dialog" --delay 10 "$E2E_WORK/note.txt"
e2e_key "$dialog" Return
e2e_expect_title "$E2E_WINDOW" "Quorlin (note.txt)"

# The whole text, copied with Ctrl+A, Ctrl+C and read back from the clipboard. Ctrl+A
# also makes the program the owner of the primary selection.
text_of_document() {
    local copied=""
    printf 'stale' | xclip -selection clipboard
    e2e_key "$E2E_WINDOW" ctrl+a ctrl+c
    for _ in $(seq 50); do
        copied=$(xclip -o -selection clipboard 2>/dev/null || true)
        [ "$copied" != "stale" ] && break
        sleep 0.1
    done
    [ "$copied" != "stale" ] || e2e_fail "Ctrl+A, Ctrl+C copied nothing"
    printf '%s' "$copied"
}

e2e_key "$E2E_WINDOW" ctrl+a
e2e_expect_selection primary "$(printf 'alpha beta gamma\nsecond line')" "Ctrl+A did not offer the text"
# Where the text lies on the screen, found from the selection: the block of the
# selection's colour spans the first line with its line break (16 characters and one
# more cell) and the second: at least 4 pixels a cell wide and 8 a line high, or there
# is no telling where a character is.
block=$(e2e_selection_block ctrl+End block $((17 * 4)) $((2 * 8))) || block=""
mkdir -p "$E2E_ARTIFACTS"
convert "$E2E_WORK/selected.ppm" "$E2E_ARTIFACTS/primary-selection-selected.png"
[ -n "$block" ] || e2e_fail "the selection cannot be found on the screen: $(cat "$E2E_WORK/screen.err")"
read -r left top right bottom <<<"$block"
advance=$(((right - left + 1) / 17))
line_height=$(((bottom - top + 1) / 2))
# The middle of the first line, and the left edge of column N in it.
line1_y=$((top + line_height / 2))
column_x() { echo $((left + $1 * advance)); }

# A middle-click before "beta" (WHEN: what is offered) leaves the text and the title as
# they were.
expect_middle_click_changes_nothing() {
    local when=$1 text
    xdotool mousemove "$(column_x 6)" "$line1_y" click 2
    # The copy after it is handled after the click: once it is read back, the click is done.
    text=$(text_of_document)
    [ "$text" = "$(printf 'alpha beta gamma\nsecond line')" ] ||
        e2e_fail "a middle-click $when changed the text to '$text'"
    [ "$(e2e_title "$E2E_WINDOW")" = "Quorlin (note.txt)" ] ||
        e2e_fail "a middle-click $when made the title '$(e2e_title "$E2E_WINDOW")'"
}

# A double-click on a word selects it, and offers that word.
e2e_key "$E2E_WINDOW" ctrl+End
xdotool mousemove "$(column_x 13)" "$line1_y" click --repeat 2 --delay 80 1
e2e_expect_selection primary "gamma" "a double-click on 'gamma' did not offer it"

# Nobody offers a primary selection (its owner went away): a middle-click changes
# nothing. xclip in the foreground owns it until it is stopped.
printf 'gone' | xclip -quiet -selection primary >/dev/null 2>&1 &
owner=$!
e2e_expect_selection primary "gone" "xclip did not take the primary selection"
kill "$owner" 2>/dev/null || true
wait "$owner" 2>/dev/null || true
for _ in $(seq 50); do
    xclip -o -selection primary >/dev/null 2>&1 || break
    sleep 0.1
done
! xclip -o -selection primary >/dev/null 2>&1 || e2e_fail "the primary selection still has an owner"
expect_middle_click_changes_nothing "without a primary selection"

# An empty text offered: nothing changes either.
printf '' | xclip -selection primary
offered=$(xclip -o -selection primary 2>/dev/null) && [ -z "$offered" ] ||
    e2e_fail "xclip does not offer an empty primary selection"
e2e_key "$E2E_WINDOW" ctrl+End
expect_middle_click_changes_nothing "on an empty primary selection"

# Another program offers "PASTED": a middle-click before "beta" puts it there, though
# the caret was at the end of the document.
printf 'PASTED' | xclip -selection primary
e2e_expect_selection primary "PASTED" "xclip did not take the primary selection"
e2e_key "$E2E_WINDOW" ctrl+End
xdotool mousemove "$(column_x 6)" "$line1_y" click 2
e2e_expect_title "$E2E_WINDOW" "Quorlin (note.txt) (未保存)"
e2e_screenshot "primary-selection-pasted"
# The caret follows the pasted text: typing goes on right after it.
xdotool type --window "$E2E_WINDOW" --delay 20 "+"
text=$(text_of_document)
[ "$text" = "$(printf 'alpha PASTED+beta gamma\nsecond line')" ] ||
    e2e_fail "after the middle-click before 'beta' and typing '+' the text is '$text'"

# Closing asks about the unsaved text; No ends the program and leaves the file alone.
e2e_close_discarding
[ "$(cat "$E2E_WORK/note.txt")" = "$(printf 'alpha beta gamma\nsecond line')" ] ||
    e2e_fail "note.txt changed: '$(cat "$E2E_WORK/note.txt")'"
[ ! -s "$E2E_WORK/app.err" ] || e2e_fail "the program reported: $(cat "$E2E_WORK/app.err")"
echo "e2e_primary_selection: 1 passed, 0 failed"
