#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Takes the README's screenshots of the real program under Xvfb: the window with
# Japanese text, the open and save dialogs and the unsaved-changes question.
# Needs the test packages (scripts/test.sh installs them) and a built program.
# Usage: scripts/screenshots.sh [EXECUTABLE]  (default: build/test/src/quorlin)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tests/e2e/lib.sh"
E2E_ARTIFACTS="$root/docs"
e2e_start_display
e2e_start_app "$(realpath "${1:-$root/build/test/src/quorlin}")"

shoot_window() {
    e2e_screenshot_window "$1"
}

cat >"$E2E_WORK/memo.txt" <<'TEXT'
Quorlin — 小さく、速く、信頼できるテキストエディター
日本語のテキストも English text も、等幅フォントで表示します。
	タブも　全角スペースも、そのまま保存されます。
長い行は折り返さず、横スクロールバーで右端まで読めます。…………………………………………………………………………………………………………………………………………………………→
TEXT

e2e_menu "$E2E_WINDOW" 1 # 開く
dialog=$(e2e_wait_window '^開く$') || e2e_fail "no open dialog"
shoot_window open-dialog
xdotool type --delay 10 "$E2E_WORK/memo.txt"
e2e_key "$dialog" Return
e2e_expect_title "$E2E_WINDOW" "Quorlin (memo.txt)"
e2e_key "$E2E_WINDOW" ctrl+End Return
xdotool type --delay 20 "Quorlin 1.0.1"
e2e_expect_title "$E2E_WINDOW" "Quorlin (memo.txt) (未保存)"
shoot_window window

e2e_menu "$E2E_WINDOW" 3 # 名前を付けて保存
dialog=$(e2e_wait_window '^名前を付けて保存$') || e2e_fail "no save dialog"
shoot_window save-dialog
e2e_key "$dialog" Escape

wmctrl -i -c "$E2E_WINDOW"
question=$(e2e_wait_window '^確認$') || e2e_fail "no question"
shoot_window question
e2e_key "$question" Escape
echo "screenshots in $E2E_ARTIFACTS"
