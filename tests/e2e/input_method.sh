#!/usr/bin/env bash
# Japanese typed through a real input method (IBus with the Anthy engine in hiragana
# mode), as most of our users type: clicking into the text area, composing a reading and
# cancelling it leave the document as it was; committing 日本語 marks it unsaved, and the
# committed word is what the text area holds.
# Arguments: the executable, the folder for screenshots.
source "$(dirname "$0")/lib.sh"
EXECUTABLE=$(realpath "$1")
E2E_ARTIFACTS=$2

e2e_start_display

# A session bus, a home and a configuration folder of the test's own, shared by the
# daemon, the Anthy engine (which reads its settings through dconf) and the program.
export HOME="$E2E_WORK/home" XDG_CONFIG_HOME="$E2E_WORK/home/.config"
export XDG_CACHE_HOME="$E2E_WORK/home/.cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
eval "$(dbus-launch --sh-syntax)"
e2e_cleanup_ibus() {
    [ -n "${IBUS_PID:-}" ] && kill "$IBUS_PID" 2>/dev/null || true
    [ -n "${DBUS_SESSION_BUS_PID:-}" ] && kill "$DBUS_SESSION_BUS_PID" 2>/dev/null || true
    e2e_cleanup
}
trap e2e_cleanup_ibus EXIT

# The engine is a Python program of Debian's: it needs Debian's own python3 first on PATH.
IBUS_PATH=/usr/bin:/bin:/usr/sbin:/sbin
PATH=$IBUS_PATH gsettings set org.freedesktop.ibus.engine.anthy.common input-mode 0 # hiragana
PATH=$IBUS_PATH ibus-daemon --panel disable --replace --single --cache refresh \
    >"$E2E_WORK/ibus.log" 2>&1 &
IBUS_PID=$!

display_number=${DISPLAY#:}
address_file=""
for _ in $(seq 100); do
    address_file=$(ls "$XDG_CONFIG_HOME"/ibus/bus/*-unix-"$display_number" 2>/dev/null | head -n 1 || true)
    [ -n "$address_file" ] && break
    sleep 0.1
done
[ -n "$address_file" ] || { cat "$E2E_WORK/ibus.log" >&2; e2e_fail "ibus-daemon wrote no address"; }
export IBUS_ADDRESS_FILE=$address_file

select_engine() {
    local engine=$1
    for _ in $(seq 100); do
        PATH=$IBUS_PATH ibus engine "$engine" >/dev/null 2>&1 || true
        [ "$(PATH=$IBUS_PATH ibus engine 2>/dev/null)" = "$engine" ] && return 0
        sleep 0.2
    done
    cat "$E2E_WORK/ibus.log" >&2
    e2e_fail "IBus could not switch to the $engine engine"
}
select_engine anthy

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

# Closing asks about the unsaved text; No ends the program.
wmctrl -i -c "$E2E_WINDOW"
question=$(e2e_wait_window '^確認$') || e2e_fail "closing with unsaved changes asked nothing"
e2e_key "$question" n
e2e_wait_exit || e2e_fail "the program did not end after No"
[ "$E2E_APP_STATUS" = 0 ] || e2e_fail "exit status $E2E_APP_STATUS"
[ ! -s "$E2E_WORK/app.err" ] || e2e_fail "the program reported: $(cat "$E2E_WORK/app.err")"
echo "e2e_input_method: 1 passed, 0 failed"
