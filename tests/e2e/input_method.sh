#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Japanese typed through a real input method (IBus with the Anthy engine in hiragana
# mode), as most of our users type: clicking into the text area, composing a reading and
# cancelling it leave the document as it was; committing 日本語 marks it unsaved, and the
# committed word is what the text area holds; a click while composing commits the reading
# once, where it was composed.
# Arguments: the executable, the folder for screenshots.
source "$(dirname "$0")/lib.sh"
EXECUTABLE=$(realpath "$1")
E2E_ARTIFACTS=$2

e2e_start_display

e2e_start_session_bus
e2e_start_ibus
e2e_ibus_engine anthy

export QT_IM_MODULE=ibus
e2e_start_app "$EXECUTABLE"

# A click into the text area: focus goes there and the input method starts serving it.
eval "$(xdotool getwindowgeometry --shell "$E2E_WINDOW")"
xdotool mousemove --window "$E2E_WINDOW" $((WIDTH / 2)) $((HEIGHT / 2)) click 1
sleep 1
e2e_expect_title "$E2E_WINDOW" "Quorlin"

# A reading composed, then cancelled: nothing was written.
xdotool type --window "$E2E_WINDOW" --delay 80 nihongo
sleep 0.5
e2e_screenshot "input-method-pre-edit"
e2e_expect_title "$E2E_WINDOW" "Quorlin"
e2e_key "$E2E_WINDOW" Escape
sleep 0.5
e2e_expect_title "$E2E_WINDOW" "Quorlin"
sleep 0.5
[ "$(e2e_title "$E2E_WINDOW")" = "Quorlin" ] || e2e_fail "cancelling the reading marked the document unsaved"

# Ctrl+Z while a reading is composed drops the reading (it was never typed) and undoes
# the step before it: here there is none, so the document stays as it was.
xdotool type --window "$E2E_WINDOW" --delay 80 kana
sleep 0.5
e2e_key "$E2E_WINDOW" ctrl+z
sleep 0.5
[ "$(e2e_title "$E2E_WINDOW")" = "Quorlin" ] ||
    e2e_fail "Ctrl+Z while composing changed the document: title '$(e2e_title "$E2E_WINDOW")'"

# Composed, converted and committed: now the document has changed.
xdotool type --window "$E2E_WINDOW" --delay 80 nihongo
sleep 0.3
e2e_key "$E2E_WINDOW" space
sleep 0.5
[ "$(e2e_title "$E2E_WINDOW")" = "Quorlin" ] || e2e_fail "converting the reading marked the document unsaved"
e2e_screenshot "input-method-conversion"
e2e_screenshot_window "input-method-conversion-window" # the README's picture
e2e_key "$E2E_WINDOW" Return
e2e_expect_title "$E2E_WINDOW" "Quorlin (未保存)"

# The text itself is the committed word: copied to the clipboard and read back there.
e2e_key "$E2E_WINDOW" ctrl+a ctrl+c
e2e_expect_selection clipboard "日本語" "the text area does not hold the committed word"
# Selecting also filled the X11 primary selection, which a middle-click pastes elsewhere.
primary=$(xclip -o -selection primary 2>/dev/null || true)
[ "$primary" = "日本語" ] || e2e_fail "the primary selection holds '$primary', expected 日本語"

# Composing again, then Ctrl+Z: the reading goes and the committed word is undone;
# Ctrl+Y brings back the word alone.
printf 'stale' | xclip -selection clipboard
e2e_key "$E2E_WINDOW" End
xdotool type --window "$E2E_WINDOW" --delay 80 ka
sleep 0.5
e2e_key "$E2E_WINDOW" ctrl+z
sleep 0.3
e2e_key "$E2E_WINDOW" ctrl+y ctrl+a ctrl+c
e2e_expect_selection clipboard "日本語" "after Ctrl+Z while composing and Ctrl+Y the text is not the word alone"

# A reading at the end of the first line, then a click below the text, which puts the
# caret at the start of the second line: the reading is committed once, where it was
# composed, and what is typed next goes where the click put the caret.
e2e_key "$E2E_WINDOW" End Return Up End
xdotool type --window "$E2E_WINDOW" --delay 80 nihongo
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$E2E_WINDOW")"
xdotool mousemove --window "$E2E_WINDOW" $((WIDTH / 2)) $((HEIGHT * 3 / 4)) click 1
sleep 0.5
xdotool type --window "$E2E_WINDOW" --delay 80 ka
sleep 0.3
e2e_key "$E2E_WINDOW" Return
sleep 0.3
e2e_expect_text $'日本語にほんご\nか' "after a click while composing, and か typed"

# Closing asks about the unsaved text; No ends the program.
e2e_close_discarding
[ ! -s "$E2E_WORK/app.err" ] || e2e_fail "the program reported: $(cat "$E2E_WORK/app.err")"
echo "e2e_input_method: 1 passed, 0 failed"
