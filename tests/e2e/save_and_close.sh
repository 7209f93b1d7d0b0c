#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The real program as a user drives it: type, Save As through the real dialog, then
# close with unsaved changes and answer the question (Cancel, then Yes).
# Arguments: the executable, the folder for screenshots.
source "$(dirname "$0")/lib.sh"
EXECUTABLE=$(realpath "$1")
E2E_ARTIFACTS=$2

e2e_start_display
e2e_start_app "$EXECUTABLE"

xdotool type --window "$E2E_WINDOW" --delay 20 "hello world"
e2e_expect_title "$E2E_WINDOW" "Quorlin (未保存)"

e2e_menu "$E2E_WINDOW" 3 # 名前を付けて保存
dialog=$(e2e_wait_window '^名前を付けて保存$') || e2e_fail "the save dialog did not open"
e2e_screenshot "save-dialog"
# A name typed without an extension gets ".txt".
xdotool type --window "$dialog" --delay 10 "$E2E_WORK/note"
e2e_key "$dialog" Return
e2e_expect_title "$E2E_WINDOW" "Quorlin (note.txt)"
[ "$(cat "$E2E_WORK/note.txt")" = "hello world" ] || e2e_fail "note.txt holds '$(cat "$E2E_WORK/note.txt")'"
[ "$(stat -c %s "$E2E_WORK/note.txt")" = 11 ] || e2e_fail "note.txt has a line break at its end"

e2e_key "$E2E_WINDOW" Return
xdotool type --window "$E2E_WINDOW" --delay 20 "second"
e2e_expect_title "$E2E_WINDOW" "Quorlin (note.txt) (未保存)"

# A real close request from the window manager: the question comes up; Cancel keeps
# everything.
wmctrl -i -c "$E2E_WINDOW"
question=$(e2e_wait_window '^確認$') || e2e_fail "closing with unsaved changes asked nothing"
e2e_screenshot "question"
e2e_key "$question" Escape
sleep 0.5
kill -0 "$E2E_APP_PID" 2>/dev/null || e2e_fail "Cancel closed the program"
e2e_expect_title "$E2E_WINDOW" "Quorlin (note.txt) (未保存)"
[ "$(cat "$E2E_WORK/note.txt")" = "hello world" ] || e2e_fail "Cancel wrote the file"

# Close again and answer Yes (the default button): the file is saved, the program ends.
wmctrl -i -c "$E2E_WINDOW"
question=$(e2e_wait_window '^確認$') || e2e_fail "the second close asked nothing"
e2e_key "$question" Return
e2e_wait_exit || e2e_fail "the program did not end after Yes"
[ "$E2E_APP_STATUS" = 0 ] || e2e_fail "exit status $E2E_APP_STATUS"
[ "$(cat "$E2E_WORK/note.txt")" = "$(printf 'hello world\nsecond')" ] \
    || e2e_fail "note.txt holds '$(cat "$E2E_WORK/note.txt")'"
[ ! -s "$E2E_WORK/app.err" ] || e2e_fail "the program reported: $(cat "$E2E_WORK/app.err")"
# The save dialog was used, yet it left no history or last folder behind.
e2e_expect_no_state_left
echo "e2e_save_and_close: 1 passed, 0 failed"
