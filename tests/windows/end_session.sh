#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The end of a Windows session under Wine, as a user meets it: with unsaved changes the
# program asks before the session may end. Cancel keeps the program and its text (the
# session does not end); Yes saves and ends; No ends without writing.
# Arguments: quorlin.exe, the folder for screenshots. Needs QUORLIN_WINEPREFIX.
source "$(dirname "$0")/wine_lib.sh" "$1" "$2"

e2e_start_display

# Starts the program, opens note.txt (so that Yes saves without a dialog) and types a
# line into it; sets E2E_APP_PID and E2E_WINDOW.
start_with_unsaved_note() {
    printf 'saved line' >"$E2E_WORK/note.txt"
    wine_start_program
    local dialog
    e2e_menu "$E2E_WINDOW" 1 # 開く
    dialog=$(wine_dialog) || e2e_fail "the open dialog did not open"
    xdotool type --window "$dialog" --delay 20 "$(windows_path "$E2E_WORK/note.txt")"
    e2e_key "$dialog" Return
    e2e_expect_title "$E2E_WINDOW" "Quorlin (note.txt)"
    e2e_key "$E2E_WINDOW" ctrl+End
    xdotool type --window "$E2E_WINDOW" --delay 40 " typed"
    e2e_expect_title "$E2E_WINDOW" "Quorlin (note.txt) (未保存)"
}

# Asks Wine to end the session in the background, as Windows does at shutdown: each
# program is asked, and ended once all have agreed (--kill); sets END_PID.
end_session() {
    wineboot --end-session --kill >"$E2E_WORK/wineboot.out" 2>&1 &
    END_PID=$!
}

# Waits up to 30 s for that request to finish; fails with MESSAGE if it does not. Its
# status is that of wineboot: 0 once the session ended, otherwise it was cancelled.
wait_end_session() {
    for _ in $(seq 300); do
        kill -0 "$END_PID" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$END_PID" 2>/dev/null; then
        e2e_screenshot "wine-end-session-stuck"
        e2e_fail "$1"
    fi
    wait "$END_PID"
}

# Cancel: the session does not end, the program stays with its text.
start_with_unsaved_note
end_session
question=$(e2e_wait_window '^確認$') || e2e_fail "the end of the session asked nothing"
# Answered at once: after a few seconds without an answer Wine puts its own window
# ("Waiting for Program") over the question, as Windows shows its shutdown screen.
e2e_key "$question" Escape
wait_end_session "the end of the session did not finish after Cancel" &&
    e2e_fail "the session ended although Cancel was chosen"
e2e_screenshot "wine-end-session-cancelled"
sleep 1
kill -0 "$E2E_APP_PID" 2>/dev/null || e2e_fail "Cancel ended the program"
e2e_expect_title "$E2E_WINDOW" "Quorlin (note.txt) (未保存)"
[ "$(cat "$E2E_WORK/note.txt")" = "saved line" ] || e2e_fail "Cancel wrote the file"

# Yes: the text is saved, then the program ends with the session.
end_session
question=$(e2e_wait_window '^確認$') || e2e_fail "the second end of the session asked nothing"
e2e_key "$question" y
wait_end_session "the end of the session did not finish after Yes" ||
    e2e_fail "the session did not end after Yes: $(cat "$E2E_WORK/wineboot.out")"
e2e_wait_exit || e2e_fail "the program did not end after Yes"
[ "$(cat "$E2E_WORK/note.txt")" = "saved line typed" ] ||
    e2e_fail "Yes saved: $(od -An -c "$E2E_WORK/note.txt")"

# No: the program ends and the file stays as it was.
start_with_unsaved_note
end_session
question=$(e2e_wait_window '^確認$') || e2e_fail "the third end of the session asked nothing"
e2e_key "$question" n
wait_end_session "the end of the session did not finish after No (asked again?)" ||
    e2e_fail "the session did not end after No: $(cat "$E2E_WORK/wineboot.out")"
e2e_wait_exit || e2e_fail "the program did not end after No"
[ "$(cat "$E2E_WORK/note.txt")" = "saved line" ] || e2e_fail "No wrote the file"
echo "wine_end_session: 3 passed, 0 failed"
