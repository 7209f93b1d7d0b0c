#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Japanese typed through Mozc, the engine most of our Linux users run, through IBus or
# fcitx5: a reading composed and cancelled (Escape, or Ctrl+Z) leaves the document as it
# was; composed, converted with Space and committed with Return it is the text. A click
# elsewhere while a reading is composed leaves the reading in the text once, where it was
# composed, and Mozc holds nothing of it afterwards.
# Arguments: the executable, the folder for screenshots, the framework (ibus or fcitx5).
source "$(dirname "$0")/lib.sh"
e2e_as_test_user "$0" "$@"
EXECUTABLE=$(realpath "$1")
E2E_ARTIFACTS=$2/input-method-mozc-$3
FRAMEWORK=$3

e2e_start_display
e2e_start_session_bus
case $FRAMEWORK in
ibus)
    e2e_start_ibus_mozc
    e2e_ibus_engine mozc-jp
    export QT_IM_MODULE=ibus
    ;;
fcitx5)
    e2e_start_fcitx5_mozc
    export QT_IM_MODULE=fcitx
    ;;
*) e2e_fail "unknown framework '$FRAMEWORK'" ;;
esac
e2e_start_app "$EXECUTABLE"

eval "$(xdotool getwindowgeometry --shell "$E2E_WINDOW")"
xdotool mousemove --window "$E2E_WINDOW" $((WIDTH / 2)) $((HEIGHT / 2)) click 1
sleep 0.5
if [ "$FRAMEWORK" = fcitx5 ]; then
    for _ in $(seq 50); do
        [ "$(fcitx5-remote -n 2>/dev/null)" = mozc ] && break
        sleep 0.1
    done
    [ "$(fcitx5-remote -n 2>/dev/null)" = mozc ] || e2e_fail "fcitx5 does not use Mozc in the window"
fi

# Typed with real key events to the focused window (Mozc takes no synthetic ones).
type_romaji() {
    xdotool type --delay 60 "$1"
    sleep 0.4
}

# A reading composed, then cancelled: nothing was written.
type_romaji nihongo
e2e_screenshot "pre-edit"
e2e_key "$E2E_WINDOW" Escape Escape
sleep 0.5
[ "$(e2e_title "$E2E_WINDOW")" = "Quorlin" ] || e2e_fail "cancelling the reading marked the document unsaved"

# Ctrl+Z while composing drops the reading (it was never typed) and undoes the step
# before it, here none: whatever Mozc answers the reset with, the document stays as it was.
type_romaji kana
e2e_key "$E2E_WINDOW" ctrl+z
sleep 0.5
[ "$(e2e_title "$E2E_WINDOW")" = "Quorlin" ] ||
    e2e_fail "Ctrl+Z while composing changed the document: title '$(e2e_title "$E2E_WINDOW")'"

# Composed, converted and committed, then a line break (Mozc composes nothing then).
type_romaji nihongo
e2e_key "$E2E_WINDOW" space
sleep 0.4
[ "$(e2e_title "$E2E_WINDOW")" = "Quorlin" ] || e2e_fail "converting the reading marked the document unsaved"
e2e_screenshot "conversion"
e2e_key "$E2E_WINDOW" Return
e2e_expect_title "$E2E_WINDOW" "Quorlin (未保存)"
e2e_key "$E2E_WINDOW" Return
text=$(e2e_text)
[ "$text" = "日本語" ] || e2e_fail "after the commit the text is '$text', expected 日本語 and a line break"

# A reading at the end of the first line, then a click below the text, which puts the
# caret at the start of the empty second line: the reading is committed once, where it
# was composed, and Mozc starts afresh where the click put the caret.
e2e_key "$E2E_WINDOW" Up End
type_romaji nihongo
xdotool mousemove --window "$E2E_WINDOW" $((WIDTH / 2)) $((HEIGHT * 3 / 4)) click 1
sleep 1
e2e_screenshot "after-click"
type_romaji ka
e2e_key "$E2E_WINDOW" Return
sleep 0.3
e2e_expect_text $'日本語にほんご\nか' "after a click while composing, and か typed"

e2e_close_discarding
[ ! -s "$E2E_WORK/app.err" ] || e2e_fail "the program reported: $(cat "$E2E_WORK/app.err")"
echo "e2e_input_method_mozc_$FRAMEWORK: 1 passed, 0 failed"
