#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The program with a real screen reader, Orca, as a blind user hears it: what Orca would
# speak is read from its debug file (speech goes to speech-dispatcher's silent dummy
# module). Orca hears of the first edit's new title for the window it takes for the
# active one; Up and Down speak the line, Left and Right the character; Orca takes the
# program's real window for the window (not a container inside it), and plain caret
# moves send it no selection change; after Save As's and Open's dialogs (Open's closed
# by Return while its completion list is open) Orca is back in the text area and speaks
# its lines.
# Arguments: the executable, the folder for screenshots (Orca's debug file is kept there
# too, as screen-reader-orca.debug).
source "$(dirname "$0")/lib.sh"
EXECUTABLE=$(realpath "$1")
E2E_ARTIFACTS=$2

# Orca and the client below are Debian's Python programs: they need Debian's own python3.
PYTHON=/usr/bin/python3
[ -x /usr/bin/orca ] || e2e_fail "orca is missing (scripts/packages.sh lists it)"
"$PYTHON" -c 'import pyatspi, speechd' 2>/dev/null ||
    e2e_fail "python3-pyatspi or speech-dispatcher's python3-speechd is missing (scripts/packages.sh)"
[ -x /usr/lib/speech-dispatcher-modules/sd_dummy ] ||
    e2e_fail "speech-dispatcher's dummy module is missing (scripts/packages.sh lists speech-dispatcher)"
e2e_start_display
e2e_start_session_bus
e2e_cleanup_orca() {
    [ -n "${ORCA_PID:-}" ] && kill "$ORCA_PID" 2>/dev/null || true
    if [ -n "${E2E_WORK:-}" ] && [ -s "$E2E_WORK/orca.debug" ]; then
        mkdir -p "$E2E_ARTIFACTS"
        cp "$E2E_WORK/orca.debug" "$E2E_ARTIFACTS/screen-reader-orca.debug"
        cp "$E2E_WORK/orca.log" "$E2E_ARTIFACTS/screen-reader-orca.log"
    fi
    e2e_cleanup
}
trap e2e_cleanup_orca EXIT
e2e_start_atspi_bus

# Speech-dispatcher, which Orca starts on demand in the test's runtime folder, speaks
# through its dummy module: no sound device is needed, and Orca says the same.
mkdir -p "$XDG_CONFIG_HOME/speech-dispatcher" "$E2E_WORK/orca"
cat >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf" <<'CONF'
AddModule "dummy" "sd_dummy" ""
DefaultModule dummy
CONF
DEBUG=$E2E_WORK/orca.debug
# Orca writes its debug file in blocks, and what it said would come only when it ends: a
# line at a time instead, so that each check can wait for its words as they come.
mkdir -p "$E2E_WORK/python"
cat >"$E2E_WORK/python/sitecustomize.py" <<'PYTHON'
import builtins
import os

_open = builtins.open
_debug = os.environ.get("QUORLIN_ORCA_DEBUG")


def _line_buffered(file, mode="r", buffering=-1, *args, **kwargs):
    if file == _debug and "w" in mode:
        buffering = 1
    return _open(file, mode, buffering, *args, **kwargs)


builtins.open = _line_buffered
PYTHON
PYTHONPATH="$E2E_WORK/python" QUORLIN_ORCA_DEBUG=$DEBUG \
    "$PYTHON" /usr/bin/orca --user-prefs "$E2E_WORK/orca" --debug-file "$DEBUG" \
    >"$E2E_WORK/orca.log" 2>&1 &
ORCA_PID=$!

# What Orca has spoken from line FROM of its debug file on, one utterance a line.
spoken_since() {
    tail -n "+$1" "$DEBUG" 2>/dev/null | sed -n "s/^.* - SPEECH OUTPUT: '\([^']*\)'.*$/\1/p"
}
# Waits until Orca speaks TEXT (the whole utterance, or its start with a trailing *)
# after line FROM of its debug file.
expect_speech() {
    local from=$1 expected=$2 what=$3
    for _ in $(seq 100); do
        if spoken_since "$from" | grep -q -- "$expected"; then
            return 0
        fi
        sleep 0.1
    done
    echo "Orca spoke, after $what:" >&2
    spoken_since "$from" | sed 's/^/  /' >&2
    e2e_fail "Orca did not say '$expected' after $what"
}
lines() { wc -l <"$DEBUG"; }
# A key in the program's window; then what Orca should say, as a pattern for grep.
key_says() {
    local key=$1 expected=$2 from
    from=$(($(lines) + 1))
    e2e_key "$E2E_WINDOW" "$key"
    expect_speech "$from" "$expected" "the key $key"
}

e2e_wait_for_line "$DEBUG" "SPEECH OUTPUT: 'Screen reader on.'" "$ORCA_PID" ||
    { sed 's/^/orca: /' "$E2E_WORK/orca.log" >&2; e2e_fail "Orca did not start"; }

# Qt's bridge would start once Orca says it runs; the variable starts it at once.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
e2e_start_app "$EXECUTABLE"
eval "$(xdotool getwindowgeometry --shell "$E2E_WINDOW")"
xdotool mousemove --window "$E2E_WINDOW" $((WIDTH / 2)) $((HEIGHT / 2)) click 1
expect_speech 1 "^text\.$" "a click in the text area"

TYPED=$(($(lines) + 1))
xdotool type --window "$E2E_WINDOW" --delay 50 "first line"
e2e_key "$E2E_WINDOW" Return
xdotool type --window "$E2E_WINDOW" --delay 50 "second"
e2e_expect_title "$E2E_WINDOW" "Quorlin (未保存)"
# The first edit's mark in the title is news to a listener: Orca hears of it, for the
# window it takes for the active one. (It says nothing yet: Qt 6.4's bridge sends the
# window itself where the new name belongs, which Orca 43 cannot speak.)
for _ in $(seq 100); do
    grep -q "EVENT MANAGER: object:property-change:accessible-name for \[frame | Quorlin (未保存)\]" \
        "$DEBUG" && break
    sleep 0.1
done
grep -q "EVENT MANAGER: object:property-change:accessible-name for \[frame | Quorlin (未保存)\]" \
    "$DEBUG" || e2e_fail "Orca was not told of the new title"
if grep -q "DEFAULT: Event is for frame other than the active window" "$DEBUG"; then
    e2e_fail "Orca dropped the new title: the window it takes for the active one is another"
fi
expect_speech "$TYPED" "^d $" "typing 'second'"

key_says Up "^first line$"
key_says Down "^second$"
key_says Left "^d$"
key_says Left "^n$"
key_says Right "^d$"

# Orca's window is the program's (named by its title), never a container inside it.
WINDOWS=$(tail -n "+$TYPED" "$DEBUG" | sed -n 's/^.* - WINDOW: *\(\[.*\]\)$/\1/p' | sort -u)
[ -n "$WINDOWS" ] || e2e_fail "Orca named no window while the user typed"
if echo "$WINDOWS" | grep -v -q '^\[frame | Quorlin'; then
    e2e_fail "Orca took for the window: $(echo "$WINDOWS" | tr '\n' ' ')"
fi
# Typing and moving the caret select nothing: no selection change is sent.
if tail -n "+$TYPED" "$DEBUG" | grep -q "EVENT MANAGER: object:text-selection-changed"; then
    tail -n "+$TYPED" "$DEBUG" | grep "EVENT MANAGER: object:text-selection-changed" |
        head -n 3 | sed 's/^/orca: /' >&2
    e2e_fail "a plain caret move or typing sent a selection change"
fi

# A menu command chosen as a screen reader user can: the menu item's action over AT-SPI.
cat >"$E2E_WORK/menu.py" <<'PYTHON'
import sys
import time

import pyatspi

desktop = pyatspi.Registry.getDesktop(0)
for _ in range(100):
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is None or app.name != "quorlin":
            continue
        item = pyatspi.findDescendant(
            app, lambda node: node is not None and node.name == sys.argv[1]
            and node.getRole() == pyatspi.ROLE_MENU_ITEM)
        if item is not None:
            item.queryAction().doAction(0)
            sys.exit(0)
    time.sleep(0.1)
sys.exit("no menu item " + sys.argv[1])
PYTHON
# Runs the menu command LABEL, types NAME into its file dialog (whose title is LABEL
# too) and presses Return; then the window's title must be TITLE, and Orca must be in
# the text area again: it says so, and it speaks the caret's moves (keys from the X
# server as they come, no window activated by hand first).
file_dialog() {
    local label=$1 name=$2 title=$3 dialog closed
    "$PYTHON" "$E2E_WORK/menu.py" "$label" || e2e_fail "the menu item $label could not be run"
    dialog=$(e2e_wait_window "^$label\$") || e2e_fail "the dialog $label did not appear"
    xdotool type --window "$dialog" --delay 50 "$name"
    sleep 0.5
    e2e_screenshot "screen-reader-$name"
    closed=$(($(lines) + 1))
    e2e_key "$dialog" Return
    e2e_expect_title "$E2E_WINDOW" "$title"
    expect_speech "$closed" "^text\.$" "$label's dialog closed"
}
key_after_dialog() {
    local key=$1 expected=$2 from
    from=$(($(lines) + 1))
    xdotool key "$key"
    expect_speech "$from" "$expected" "the key $key after a dialog"
}

file_dialog 名前を付けて保存 saved "Quorlin (saved.txt)"
[ "$(cat "$E2E_WORK/saved.txt")" = "$(printf 'first line\nsecond')" ] ||
    e2e_fail "saved.txt holds: $(cat "$E2E_WORK/saved.txt")"
key_after_dialog Up "^first line$"
key_after_dialog Down "^second$"

# Open, with the whole name typed: the dialog's completion list is open under it when
# Return takes the file, which at times left Qt without an active window afterwards.
printf 'alpha\nbeta\ngamma\n' >"$E2E_WORK/letters.txt"
file_dialog 開く letters.txt "Quorlin (letters.txt)"
key_after_dialog Down "^beta$"
key_after_dialog Down "^gamma$"
e2e_screenshot "screen-reader"
# Qt's bridge complains of two things Orca does, neither of them a fault of the program:
# a busy Orca (writing its debug file) that takes longer than the 100 ms the bridge gives
# it to take or pass on a key (the key then goes to the program all the same, and the
# late answer finds no key waiting), and Orca
# asking after a closed dialog's parts. Anything else the program reported is a fault.
REPORTED=$(grep -v -e '^QSpiApplication::keyEventError ' \
    -e '^QSpiApplication::notifyKeyboardListenerCallback with no queued key called' \
    -e '^qt.accessibility.atspi: WARNING Qt AtSpiAdaptor: Accessible invalid: ' \
    "$E2E_WORK/app.err" || true)
[ -z "$REPORTED" ] || e2e_fail "the program reported: $REPORTED"
echo "e2e_screen_reader: 1 passed, 0 failed"
