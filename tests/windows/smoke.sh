#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The Windows program under Wine, in a real X window, as a user drives it: the window,
# typing, Save As through the system's file dialog (CR LF line ends, ".txt" added),
# Open of the saved file, and the question when closing with unsaved changes.
# Arguments: quorlin.exe, the folder for screenshots. Needs QUORLIN_WINEPREFIX.
source "$(dirname "$0")/wine_lib.sh" "$1" "$2"

# The home the test sets is for the Linux program; Wine keeps its own in the prefix.
e2e_start_display

# As in the Linux tests, arguments must change nothing.
echo "not to be opened" >"$E2E_WORK/argument.txt"
(cd "$E2E_WORK" && exec wine "$EXECUTABLE" -platform offscreen argument.txt \
    >"$E2E_WORK/app.out" 2>"$E2E_WORK/app.err") &
E2E_APP_PID=$!
for _ in $(seq 5); do
    E2E_WINDOW=$(e2e_wait_window "^Quorlin$") && break
done
[ -n "${E2E_WINDOW:-}" ] || e2e_fail "the main window did not appear under Wine"
sleep 1
size=$(e2e_size "$E2E_WINDOW")
echo "window: $size"
[ "$size" = "1280x720" ] || e2e_fail "window is $size, expected 1280x720"
e2e_screenshot "wine-window"

xdotool type --window "$E2E_WINDOW" --delay 40 "one"
e2e_key "$E2E_WINDOW" Return
xdotool type --window "$E2E_WINDOW" --delay 40 "two"
e2e_expect_title "$E2E_WINDOW" "Quorlin (未保存)"

# Save As: the system's dialog (Wine's); a name without an extension gets ".txt".
e2e_menu "$E2E_WINDOW" 3 # 名前を付けて保存
dialog=$(wine_dialog) || e2e_fail "the save dialog did not open"
e2e_screenshot "wine-save-dialog"
xdotool type --window "$dialog" --delay 20 "$(windows_path "$E2E_WORK/note")"
e2e_key "$dialog" Return
e2e_expect_title "$E2E_WINDOW" "Quorlin (note.txt)"
[ "$(od -An -c "$E2E_WORK/note.txt" | tr -s ' ')" = " o n e \r \n t w o" ] \
    || e2e_fail "note.txt holds: $(od -An -c "$E2E_WORK/note.txt")"

# Open the file again and save it under another name: the same bytes come back.
e2e_menu "$E2E_WINDOW" 1 # 開く
dialog=$(wine_dialog) || e2e_fail "the open dialog did not open"
xdotool type --window "$dialog" --delay 20 "$(windows_path "$E2E_WORK/note.txt")"
e2e_key "$dialog" Return
sleep 1
e2e_expect_title "$E2E_WINDOW" "Quorlin (note.txt)"
e2e_menu "$E2E_WINDOW" 3
dialog=$(wine_dialog) || e2e_fail "the second save dialog did not open"
xdotool type --window "$dialog" --delay 20 "$(windows_path "$E2E_WORK/again.txt")"
e2e_key "$dialog" Return
e2e_expect_title "$E2E_WINDOW" "Quorlin (again.txt)"
cmp -s "$E2E_WORK/note.txt" "$E2E_WORK/again.txt" || e2e_fail "the reopened text saved differently"

# Closing with unsaved changes asks; Cancel keeps the program, No ends it.
xdotool type --window "$E2E_WINDOW" --delay 40 "x"
e2e_expect_title "$E2E_WINDOW" "Quorlin (again.txt) (未保存)"
wmctrl -i -c "$E2E_WINDOW"
question=$(e2e_wait_window '^確認$') || e2e_fail "closing with unsaved changes asked nothing"
e2e_screenshot "wine-question"
e2e_key "$question" Escape
sleep 1
kill -0 "$E2E_APP_PID" 2>/dev/null || e2e_fail "Cancel ended the program"
wmctrl -i -c "$E2E_WINDOW"
question=$(e2e_wait_window '^確認$') || e2e_fail "the second close asked nothing"
e2e_key "$question" n
e2e_wait_exit || e2e_fail "the program did not end after No"
[ "$E2E_APP_STATUS" = 0 ] || e2e_fail "exit status $E2E_APP_STATUS"
cmp -s "$E2E_WORK/note.txt" "$E2E_WORK/again.txt" || e2e_fail "No wrote the file"
echo "wine_smoke: 1 passed, 0 failed"
