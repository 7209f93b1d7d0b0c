#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Japanese typed into the Windows program under Wine through an input method: Wine hands
# the X input method (IBus's, with the Anthy engine in hiragana mode) to Windows programs
# as IMM32 composition, which reaches the text area through Qt's Windows plugin.
#
# In Wine's default (here English) locale the reading is composed inside IBus and only
# the commit arrives, as the IME's result string: 日本語 is committed, marks the document
# unsaved and is saved as its UTF-8 bytes. In a Japanese locale Wine asks the input
# method for on-the-spot pre-edit: the reading is drawn in the window as the IME's
# composition, is not text, and goes again on Escape. (Committing there loses the word
# under Wine 8: see the README's Windows section.)
# Arguments: quorlin.exe, the folder for screenshots. Needs QUORLIN_WINEPREFIX.
source "$(dirname "$0")/wine_lib.sh" "$1" "$2"

e2e_start_display
e2e_start_session_bus
# --xim: IBus's X input method server, the one Wine talks to.
e2e_start_ibus --xim
export XMODIFIERS=@im=ibus

# Closes the window of a document without unsaved changes: the program ends at once.
close_program() {
    wmctrl -i -c "$E2E_WINDOW"
    e2e_wait_exit || e2e_fail "the program did not end when its window was closed"
    [ "$E2E_APP_STATUS" = 0 ] || e2e_fail "exit status $E2E_APP_STATUS"
}

# Real key events (XTEST) to the program's window, as a keyboard sends them. Events sent
# to one window (xdotool --window) lost Shift now and then on their way through the input
# method and back (a colon typed as a semicolon).
type_keys() {
    xdotool windowactivate --sync "$E2E_WINDOW"
    xdotool type --delay 80 "$@"
}

# Expects the title to stay TITLE for a moment (the input method had time to act).
expect_title_stays() {
    sleep 0.7
    local title
    title=$(e2e_title "$E2E_WINDOW")
    [ "$title" = "$1" ] || e2e_fail "$2: the title is '$title', expected '$1'"
}

# How many pixels of the main window differ between two screenshots (import -window).
changed_pixels() {
    local count
    # compare's status is 1 when the pictures differ; its count goes to standard error.
    count=$(compare -metric AE -fuzz 20% "$1" "$2" null: 2>&1 >/dev/null) || true
    [[ $count =~ ^[0-9]+$ ]] || e2e_fail "compare: $count"
    echo "$count"
}

# The word committed in the default locale and saved (保存) into a file opened first.
# Anthy is on from the start (switched on just before the typing, it once let the first
# key through as a plain letter, its engine still starting), so the path is pasted into
# Wine's dialog rather than typed: the shortcut passes the input method unchanged.
: >"$E2E_WORK/note.txt"
e2e_ibus_engine anthy
wine_start_program
e2e_menu "$E2E_WINDOW" 1 # 開く
dialog=$(wine_dialog) || e2e_fail "the open dialog did not open"
windows_path "$E2E_WORK/note.txt" | xclip -selection clipboard
e2e_key "$dialog" ctrl+v Return
e2e_expect_title "$E2E_WINDOW" "Quorlin (note.txt)"
type_keys nihongo
expect_title_stays "Quorlin (note.txt)" "the romaji reached the text as typed"
type_keys " "
expect_title_stays "Quorlin (note.txt)" "converting the reading changed the document"
e2e_key "$E2E_WINDOW" Return
e2e_expect_title "$E2E_WINDOW" "Quorlin (note.txt) (未保存)"
e2e_screenshot "wine-input-method-committed"
e2e_menu "$E2E_WINDOW" 2 # 保存
e2e_expect_title "$E2E_WINDOW" "Quorlin (note.txt)"
[ "$(od -An -tx1 "$E2E_WORK/note.txt" | tr -d ' \n')" = "e697a5e69cace8aa9e" ] ||
    e2e_fail "note.txt holds: $(od -An -tx1 "$E2E_WORK/note.txt"), expected 日本語 in UTF-8"
close_program

# The pre-edit in a Japanese locale (compiled into the test's folder: Debian's locales
# package has the sources, the machine need not have it generated).
mkdir -p "$E2E_WORK/locale"
localedef -i ja_JP -f UTF-8 "$E2E_WORK/locale/ja_JP.UTF-8" >"$E2E_WORK/localedef.log" 2>&1 ||
    e2e_fail "no ja_JP.UTF-8 locale: $(cat "$E2E_WORK/localedef.log")"
wine_start_program LOCPATH="$E2E_WORK/locale" LC_ALL=ja_JP.UTF-8
xdotool windowactivate --sync "$E2E_WINDOW"
sleep 0.5
import -window "$E2E_WINDOW" "$E2E_WORK/before.png"
type_keys nihongo
expect_title_stays "Quorlin" "the reading marked the document unsaved"
import -window "$E2E_WINDOW" "$E2E_WORK/pre-edit.png"
e2e_screenshot "wine-input-method-pre-edit"
# The four kana and their underline change some 350 pixels; the caret, which blinks and
# moves to the reading's end, 28 at either place.
shown=$(changed_pixels "$E2E_WORK/before.png" "$E2E_WORK/pre-edit.png")
[ "$shown" -ge 200 ] || e2e_fail "the reading is not drawn in the window ($shown pixels changed)"
e2e_key "$E2E_WINDOW" Escape
expect_title_stays "Quorlin" "cancelling the reading marked the document unsaved"
# Gone: the window is as before, but for the caret (taken again if it caught a blink).
left=""
for _ in $(seq 5); do
    import -window "$E2E_WINDOW" "$E2E_WORK/cancelled.png"
    left=$(changed_pixels "$E2E_WORK/before.png" "$E2E_WORK/cancelled.png")
    [ "$left" -le 100 ] && break
    sleep 0.3
done
[ "$left" -le 100 ] || e2e_fail "the cancelled reading is still drawn ($left pixels changed)"
echo "pixels changed: $shown by the reading, $left once it was cancelled"
close_program
echo "wine_input_method: 2 passed, 0 failed"
