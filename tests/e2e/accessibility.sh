#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The text area as a screen reader on Linux reads it: the real program on a private
# session bus with the AT-SPI accessibility bus beside it, two lines typed, then read
# back by an AT-SPI client (pyatspi): its role and states, the text, the caret, the
# lines, where characters of either line are on the screen and which character is at a
# point; an edit and a caret move made through the bus; and the events a reader gets
# while the user types and erases.
# Arguments: the executable, the folder for screenshots.
source "$(dirname "$0")/lib.sh"
EXECUTABLE=$(realpath "$1")
E2E_ARTIFACTS=$2

# The client is Debian's python3-pyatspi: it needs Debian's own python3.
PYTHON=/usr/bin/python3
"$PYTHON" -c 'import pyatspi' 2>/dev/null ||
    e2e_fail "python3-pyatspi is missing (scripts/packages.sh lists it)"
e2e_start_display
# A session bus of the test's own; the AT-SPI bus launcher registers on it and starts
# the accessibility bus, where the program and the client meet.
e2e_start_session_bus
e2e_cleanup_listener() {
    [ -n "${LISTENER_PID:-}" ] && kill "$LISTENER_PID" 2>/dev/null || true
    e2e_cleanup
}
trap e2e_cleanup_listener EXIT
e2e_start_atspi_bus

# The client's part, one function per check; the first argument names it.
cat >"$E2E_WORK/client.py" <<'PYTHON'
import sys
import time

import pyatspi


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    names = []
    for _ in range(100):
        names = []
        for index in range(desktop.childCount):
            child = desktop.getChildAtIndex(index)
            if child is None:
                continue
            names.append(child.name)
            if child.name == "quorlin":
                return child
        time.sleep(0.1)
    fail("no application 'quorlin' on the accessibility bus, only %r" % names)


def text_area():
    app = application()
    for _ in range(100):
        found = pyatspi.findDescendant(
            app,
            lambda node: node is not None
            and node.getState().contains(pyatspi.STATE_EDITABLE)
            and node.getState().contains(pyatspi.STATE_MULTI_LINE),
        )
        if found is not None:
            return found
        time.sleep(0.1)
    fail("the program shows no editable multi-line text")


def wait_for_text(text, expected):
    actual = None
    for _ in range(100):
        actual = text.getText(0, -1)
        if actual == expected:
            return
        time.sleep(0.1)
    fail("the text is %r, expected %r" % (actual, expected))


def check_typed():
    area = text_area()
    if area.getRole() != pyatspi.ROLE_TEXT:
        fail("the text area's role is %s, expected text" % area.getRoleName())
    # (Qt's bridge passes no "selectable text" state on.)
    state = area.getState()
    for wanted in (pyatspi.STATE_FOCUSABLE, pyatspi.STATE_FOCUSED):
        if not state.contains(wanted):
            fail("the text area is not %s" % pyatspi.stateToString(wanted))
    text = area.queryText()
    expected = "first line\nsecond"
    wait_for_text(text, expected)
    if text.characterCount != len(expected):
        fail("characterCount is %d, expected %d" % (text.characterCount, len(expected)))
    if text.caretOffset != len(expected):
        fail("the caret is at %d, expected %d" % (text.caretOffset, len(expected)))
    line, start, end = text.getTextAtOffset(13, pyatspi.TEXT_BOUNDARY_LINE_START)
    if (line, start, end) != ("second", 11, 17):
        fail("the line at 13 is %r %d-%d" % (line, start, end))
    line, start, end = text.getTextAtOffset(3, pyatspi.TEXT_BOUNDARY_LINE_START)
    if (line, start, end) != ("first line\n", 0, 11):
        fail("the line at 3 is %r %d-%d" % (line, start, end))

    # "s" below "f": one line lower, in the same column, both inside the text area.
    coords = pyatspi.DESKTOP_COORDS
    x1, y1, w1, h1 = text.getCharacterExtents(0, coords)
    x2, y2, w2, h2 = text.getCharacterExtents(11, coords)
    if w1 <= 0 or h1 <= 0 or h2 != h1:
        fail("character cells %r and %r" % ((x1, y1, w1, h1), (x2, y2, w2, h2)))
    if y2 - y1 != h1:
        fail("line 2 is %d px below line 1, the line height is %d" % (y2 - y1, h1))
    if x2 != x1:
        fail("column 0 is at x %d on line 1 and %d on line 2" % (x1, x2))
    ax, ay, aw, ah = area.queryComponent().getExtents(coords)
    for x, y, w, h in ((x1, y1, w1, h1), (x2, y2, w2, h2)):
        if not (ax <= x and x + w <= ax + aw and ay <= y and y + h <= ay + ah):
            fail("the cell %r lies outside the text area %r" % ((x, y, w, h), (ax, ay, aw, ah)))
    x3, y3, w3, h3 = text.getCharacterExtents(13, coords)
    at_point = text.getOffsetAtPoint(x3 + w3 // 2, y3 + h3 // 2, coords)
    if at_point != 13:
        fail("the character at the middle of offset 13's cell is %d" % at_point)


def check_edit_through_the_bus():
    area = text_area()
    text = area.queryText()
    if not area.queryEditableText().insertText(0, "> ", 2):
        fail("insertText was refused")
    wait_for_text(text, "> first line\nsecond")
    text.setCaretOffset(7)
    for _ in range(100):
        if text.caretOffset == 7:
            return
        time.sleep(0.1)
    fail("the caret is at %d after setCaretOffset(7)" % text.caretOffset)


def listen(path):
    # Every text change and caret move of a text object, one line each, as they come.
    # Started before the program, whose bridge then learns of it as it starts.
    out = open(path, "w", buffering=1)

    def on_event(event):
        if event.source is None or event.source.getRole() != pyatspi.ROLE_TEXT:
            return
        if event.type.startswith("object:text-changed"):
            out.write("%s %d %r\n" % (event.type.split(":")[-1], event.detail1, event.any_data))
        elif event.type == "object:text-caret-moved":
            out.write("caret %d\n" % event.detail1)

    pyatspi.Registry.registerEventListener(
        on_event, "object:text-changed", "object:text-caret-moved")
    out.write("listening\n")
    pyatspi.Registry.start()


globals()[sys.argv[1]](*sys.argv[2:])
PYTHON
client() { "$PYTHON" "$E2E_WORK/client.py" "$@"; }

# A reader listening while the user types and erases.
"$PYTHON" "$E2E_WORK/client.py" listen "$E2E_WORK/events.txt" 2>"$E2E_WORK/listener.err" &
LISTENER_PID=$!
e2e_wait_for_line "$E2E_WORK/events.txt" '^listening$' "$LISTENER_PID" ||
    { cat "$E2E_WORK/listener.err" >&2; e2e_fail "the event listener did not start"; }

# Qt's bridge starts once a screen reader says it runs; the variable starts it at once.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
e2e_start_app "$EXECUTABLE"

# Focus in the text area, as a user's click puts it there.
eval "$(xdotool getwindowgeometry --shell "$E2E_WINDOW")"
xdotool mousemove --window "$E2E_WINDOW" $((WIDTH / 2)) $((HEIGHT / 2)) click 1
sleep 0.3

xdotool type --window "$E2E_WINDOW" --delay 30 "first linx"
e2e_key "$E2E_WINDOW" BackSpace
xdotool type --window "$E2E_WINDOW" --delay 30 "e"
e2e_key "$E2E_WINDOW" Return
xdotool type --window "$E2E_WINDOW" --delay 30 "second"
e2e_expect_title "$E2E_WINDOW" "Quorlin (未保存)"
e2e_screenshot "accessibility-typed"

# The events come while the text is typed; the last one ("d") ends the wait.
for _ in $(seq 50); do
    grep -q "^insert 16 'd'$" "$E2E_WORK/events.txt" && break
    sleep 0.1
done
kill "$LISTENER_PID" 2>/dev/null || true
wait "$LISTENER_PID" 2>/dev/null || true
LISTENER_PID=
for expected in "insert 0 'f'" "insert 9 'x'" "delete 9 'x'" "insert 9 'e'" "insert 10 '\\n'" \
    "insert 16 'd'" "caret 17"; do
    grep -qxF "$expected" "$E2E_WORK/events.txt" || {
        sed 's/^/events: /' "$E2E_WORK/events.txt" >&2
        e2e_fail "a reader was not told: $expected"
    }
done

client check_typed || e2e_fail "the text area as read through AT-SPI"
client check_edit_through_the_bus || e2e_fail "editing through AT-SPI"
[ ! -s "$E2E_WORK/app.err" ] || e2e_fail "the program reported: $(cat "$E2E_WORK/app.err")"
echo "e2e_accessibility: 1 passed, 0 failed"
