#!/usr/bin/env bash
# The X11 primary selection in a real X server, where there is one: selecting text in
# the program (Ctrl+A, a double-click) offers it as the primary selection; a middle-click
# pastes what another program offers there at the clicked place, not at the caret, and
# marks the document unsaved; a middle-click while nothing is offered, or an empty text,
# changes nothing.
# Arguments: the executable, the folder for screenshots.
source "$(dirname "$0")/lib.sh"
EXECUTABLE=$(realpath "$1")
E2E_ARTIFACTS=$2

e2e_start_display
e2e_start_app "$EXECUTABLE"

# The document comes from a file, so that the title shows whether anything changed it.
printf 'alpha beta gamma\nsecond line' >"$E2E_WORK/note.txt"
e2e_menu "$E2E_WINDOW" 1 # 開く
dialog=$(e2e_wait_window '^開く$') || e2e_fail "the open dialog did not open"
xdotool type --window "$dialog" --delay 10 "$E2E_WORK/note.txt"
e2e_key "$dialog" Return
e2e_expect_title "$E2E_WINDOW" "Quorlin (note.txt)"

# The whole text, copied with Ctrl+A, Ctrl+C and read back from the clipboard. Ctrl+A
# also makes the program the owner of the primary selection.
text_of_document() {
    local copied=""
    printf 'stale' | xclip -selection clipboard
    e2e_key "$E2E_WINDOW" ctrl+a ctrl+c
    for _ in $(seq 50); do
        copied=$(xclip -o -selection clipboard 2>/dev/null || true)
        [ "$copied" != "stale" ] && break
        sleep 0.1
    done
    [ "$copied" != "stale" ] || e2e_fail "Ctrl+A, Ctrl+C copied nothing"
    printf '%s' "$copied"
}

# Waits until the primary selection holds the text.
expect_primary() {
    local expected=$1 primary=""
    for _ in $(seq 50); do
        primary=$(xclip -o -selection primary 2>/dev/null || true)
        [ "$primary" = "$expected" ] && return 0
        sleep 0.1
    done
    e2e_fail "the primary selection holds '$primary', expected '$expected'"
}

# Where the text lies on the screen, found from the selection: the block of the
# selection's colour (the one colour most pixels differ in between the screen with both
# lines selected and without) spans the first line with its line break (16 characters
# and one more cell) and the second. Arguments: the screenshot without the selection,
# the one with it. Prints LEFT TOP RIGHT BOTTOM of that block on the screen.
cat >"$E2E_WORK/block.py" <<'PYTHON'
import collections
import sys


def read_ppm(path):
    data = open(path, "rb").read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    if fields[0] != b"P6" or fields[3] != b"255":
        sys.exit("%s is no 8-bit PPM" % path)
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[at + 1:]


width, height, before = read_ppm(sys.argv[1])
_, _, after = read_ppm(sys.argv[2])
stride = width * 3
changed = collections.Counter()
for y in range(height):
    row = slice(y * stride, (y + 1) * stride)
    if before[row] == after[row]:
        continue
    for x in range(width):
        at = y * stride + x * 3
        if before[at:at + 3] != after[at:at + 3]:
            changed[after[at:at + 3]] += 1
if not changed:
    sys.exit("nothing changed on the screen")
colour, count = changed.most_common(1)[0]
if count < 200:
    sys.exit("too little changed on the screen (%d pixels)" % count)
xs, ys = [], []
for y in range(height):
    row = after[y * stride:(y + 1) * stride]
    at = row.find(colour)
    while at >= 0:
        if at % 3 == 0:
            xs.append(at // 3)
            ys.append(y)
        at = row.find(colour, at + 1)
left, top, right, bottom = min(xs), min(ys), max(xs), max(ys)
# Two lines of selection fill most of their bounding box; anything else that changed
# (a window painted late) would not.
if len(xs) < 0.5 * (right - left + 1) * (bottom - top + 1):
    sys.exit("the colour that changed most is no block: %s at %d,%d-%d,%d"
             % (colour.hex(), left, top, right, bottom))
print(left, top, right, bottom)
PYTHON

e2e_key "$E2E_WINDOW" ctrl+a
# Selecting the text offered it as the primary selection.
expect_primary "$(printf 'alpha beta gamma\nsecond line')"
block=""
for _ in $(seq 10); do
    sleep 0.3
    e2e_key "$E2E_WINDOW" ctrl+a
    sleep 0.3
    import -window root -depth 8 "$E2E_WORK/selected.ppm"
    e2e_key "$E2E_WINDOW" ctrl+End
    sleep 0.3
    import -window root -depth 8 "$E2E_WORK/unselected.ppm"
    block=$(/usr/bin/python3 "$E2E_WORK/block.py" "$E2E_WORK/unselected.ppm" \
        "$E2E_WORK/selected.ppm" 2>"$E2E_WORK/block.err") && break
    block=""
done
[ -n "$block" ] || e2e_fail "the selection cannot be found on the screen: $(cat "$E2E_WORK/block.err")"
mkdir -p "$E2E_ARTIFACTS"
convert "$E2E_WORK/selected.ppm" "$E2E_ARTIFACTS/primary-selection-selected.png"
read -r left top right bottom <<<"$block"
advance=$(((right - left + 1) / 17))
line_height=$(((bottom - top + 1) / 2))
[ "$advance" -ge 4 ] && [ "$line_height" -ge 8 ] || e2e_fail \
    "the selection, $((right - left + 1))x$((bottom - top + 1)) at $left,$top, is too small for two lines"
# The middle of the first line, and the left edge of column N in it.
line1_y=$((top + line_height / 2))
column_x() { echo $((left + $1 * advance)); }

# A double-click on a word selects it, and offers that word.
e2e_key "$E2E_WINDOW" ctrl+End
xdotool mousemove "$(column_x 13)" "$line1_y" click --repeat 2 --delay 80 1
expect_primary "gamma"

# Nobody offers a primary selection (its owner went away): a middle-click changes
# nothing. xclip in the foreground owns it until it is stopped.
printf 'gone' | xclip -quiet -selection primary >/dev/null 2>&1 &
owner=$!
expect_primary "gone"
kill "$owner" 2>/dev/null || true
wait "$owner" 2>/dev/null || true
for _ in $(seq 50); do
    xclip -o -selection primary >/dev/null 2>&1 || break
    sleep 0.1
done
! xclip -o -selection primary >/dev/null 2>&1 || e2e_fail "the primary selection still has an owner"
xdotool mousemove "$(column_x 6)" "$line1_y" click 2
# The copy after it is handled after the click: once it is read back, the click is done.
text=$(text_of_document)
[ "$text" = "$(printf 'alpha beta gamma\nsecond line')" ] ||
    e2e_fail "a middle-click without a primary selection changed the text to '$text'"
[ "$(e2e_title "$E2E_WINDOW")" = "Quorlin (note.txt)" ] ||
    e2e_fail "a middle-click without a primary selection made the title '$(e2e_title "$E2E_WINDOW")'"

# An empty text offered: nothing changes either.
printf '' | xclip -selection primary
offered=$(xclip -o -selection primary 2>/dev/null) && [ -z "$offered" ] ||
    e2e_fail "xclip does not offer an empty primary selection"
e2e_key "$E2E_WINDOW" ctrl+End
xdotool mousemove "$(column_x 6)" "$line1_y" click 2
text=$(text_of_document)
[ "$text" = "$(printf 'alpha beta gamma\nsecond line')" ] ||
    e2e_fail "a middle-click on an empty primary selection changed the text to '$text'"
[ "$(e2e_title "$E2E_WINDOW")" = "Quorlin (note.txt)" ] ||
    e2e_fail "a middle-click on an empty primary selection made the title '$(e2e_title "$E2E_WINDOW")'"

# Another program offers "PASTED": a middle-click before "beta" puts it there, though
# the caret was at the end of the document.
printf 'PASTED' | xclip -selection primary
expect_primary "PASTED"
e2e_key "$E2E_WINDOW" ctrl+End
xdotool mousemove "$(column_x 6)" "$line1_y" click 2
e2e_expect_title "$E2E_WINDOW" "Quorlin (note.txt) (未保存)"
e2e_screenshot "primary-selection-pasted"
# The caret follows the pasted text: typing goes on right after it.
xdotool type --window "$E2E_WINDOW" --delay 20 "+"
text=$(text_of_document)
[ "$text" = "$(printf 'alpha PASTED+beta gamma\nsecond line')" ] ||
    e2e_fail "after the middle-click before 'beta' and typing '+' the text is '$text'"

# Closing asks about the unsaved text; No ends the program and leaves the file alone.
wmctrl -i -c "$E2E_WINDOW"
question=$(e2e_wait_window '^確認$') || e2e_fail "closing with unsaved changes asked nothing"
e2e_key "$question" n
e2e_wait_exit || e2e_fail "the program did not end after No"
[ "$E2E_APP_STATUS" = 0 ] || e2e_fail "exit status $E2E_APP_STATUS"
[ "$(cat "$E2E_WORK/note.txt")" = "$(printf 'alpha beta gamma\nsecond line')" ] ||
    e2e_fail "note.txt changed: '$(cat "$E2E_WORK/note.txt")'"
[ ! -s "$E2E_WORK/app.err" ] || e2e_fail "the program reported: $(cat "$E2E_WORK/app.err")"
echo "e2e_primary_selection: 1 passed, 0 failed"
