#!/usr/bin/env bash
# Painting at fractional scales (125 % and 150 %, QT_SCALE_FACTOR): the text area paints
# line by line, and a selection over several lines must still be one solid block on the
# screen, with no row or column of the background between two selected lines, neither
# where the text's own selection lies (the layout's) nor in the selected line-break
# cells (filled by the view). The view paints nothing else per line (no band behind the
# current line), so the selection is the only fill to check.
# Arguments: the executable, the folder for screenshots.
source "$(dirname "$0")/lib.sh"
EXECUTABLE=$(realpath "$1")
E2E_ARTIFACTS=$2

# Large enough that the window opens at its full 1280x720, scaled, at both scales.
E2E_SCREEN=2560x1440x24 e2e_start_display

# Eight lines of 32 characters each, all ending in a line break: Ctrl+A selects a
# rectangle of 33 character cells by 8 lines. Columns 14 to 19 are spaces in every line,
# so that part of the rectangle has no glyph in it: only the selection's colour.
TEXT_LINES=8
TEXT_COLUMNS=32
SPACE_FROM=14
SPACE_TO=20
: >"$E2E_WORK/lines.txt"
for words in "Quorlin paints|each line" "lines of text|one by one" "a selection|over several" \
    "lines should|look as one" "solid block,|with no seam" "between lines|at 125 %" \
    "and at 150 %|scaling too." "(the last one|ends here)"; do
    printf '%-14s      %-12s\n' "${words%|*}" "${words#*|}" >>"$E2E_WORK/lines.txt"
done
awk -v n="$TEXT_COLUMNS" 'length($0) != n { exit 1 }' "$E2E_WORK/lines.txt" ||
    e2e_fail "the test's own lines are not $TEXT_COLUMNS characters long"

# The selection block in a screenshot, found and checked. Arguments: the screenshot with
# the selection, the same screen without it (the selection's colour is the one most of
# the changed pixels changed to), then LINES COLUMNS SPACE_FROM SPACE_TO. Prints the
# block as LEFT TOP RIGHT BOTTOM; fails naming the screen rows and columns of any seam.
cat >"$E2E_WORK/seams.py" <<'PYTHON'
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
    return int(fields[1]), int(fields[2]), data[at + 1:]


def runs(numbers):
    """Consecutive numbers as "a-b" ranges."""
    out, start = [], None
    for i, n in enumerate(numbers):
        if start is None:
            start = n
        if i + 1 == len(numbers) or numbers[i + 1] != n + 1:
            out.append(str(start) if start == n else "%d-%d" % (start, n))
            start = None
    return ", ".join(out)


selected_path, unselected_path = sys.argv[1], sys.argv[2]
lines, columns, space_from, space_to = (int(a) for a in sys.argv[3:7])
width, height, selected = read_ppm(selected_path)
_, _, unselected = read_ppm(unselected_path)
stride = width * 3

changed = collections.Counter()
for y in range(height):
    row = slice(y * stride, (y + 1) * stride)
    if selected[row] == unselected[row]:
        continue
    for x in range(width):
        at = y * stride + x * 3
        if selected[at:at + 3] != unselected[at:at + 3]:
            changed[selected[at:at + 3]] += 1
if not changed:
    sys.exit("RETRY nothing changed when the text was selected")
colour, count = changed.most_common(1)[0]

xs, ys = [], []
for y in range(height):
    row = selected[y * stride:(y + 1) * stride]
    at = row.find(colour)
    while at >= 0:
        if at % 3 == 0:
            xs.append(at // 3)
            ys.append(y)
        at = row.find(colour, at + 1)
left, top, right, bottom = min(xs), min(ys), max(xs), max(ys)
block_width, block_height = right - left + 1, bottom - top + 1
# The whole selection: the selected text, one more cell per line, every line.
if count < 0.5 * block_width * block_height or block_width < (columns + 1) * 5 \
        or block_height < lines * 10:
    sys.exit("RETRY no selection block: colour %s, %d pixels, %dx%d at %d,%d"
             % (colour.hex(), count, block_width, block_height, left, top))
advance = block_width / (columns + 1)
print(left, top, right, bottom)


def is_selection(x, y):
    at = y * stride + x * 3
    return selected[at:at + 3] == colour


faults = []
# Where no glyph is (the spaces, the line-break cells), every pixel of the block is the
# selection's colour; two pixel columns at either side are left out, where a glyph's
# smoothed edge may reach and the cells' edges are only known to a pixel.
text_end = left + columns * advance
spaces = [x for x in range(left, right + 1)
          if left + space_from * advance + 2 < x < left + space_to * advance - 2]
line_breaks = [x for x in range(left, right + 1) if x > text_end + 2]
for name, xs_checked in (("spaces", spaces), ("line-break cells", line_breaks)):
    bad_rows = [y for y in range(top, bottom + 1)
                if not all(is_selection(x, y) for x in xs_checked)]
    if not xs_checked:
        faults.append("no pixel columns in the %s to check" % name)
    elif bad_rows:
        faults.append("rows %s (screen) are not the selection's colour in the %s, columns %d-%d"
                      % (runs(bad_rows), name, xs_checked[0], xs_checked[-1]))
# Across the text, glyphs cover part of every row and column, but never all: a row or a
# column with hardly any pixel of the selection's colour is a seam.
bad_rows = [y for y in range(top, bottom + 1)
            if sum(is_selection(x, y) for x in range(left, right + 1)) < 0.25 * block_width]
if bad_rows:
    faults.append("rows %s (screen) are hardly of the selection's colour" % runs(bad_rows))
# Nor does any row go three character cells without one: a seam under part of the text.
longest = {}
for y in range(top, bottom + 1):
    run = 0
    for x in range(left, right + 1):
        run = 0 if is_selection(x, y) else run + 1
        if run >= 3 * advance:
            longest[y] = x
            break
if longest:
    faults.append("rows %s (screen) run three cells without the selection's colour"
                  " (the first to column %d)" % (runs(sorted(longest)), min(longest.values())))
bad_columns = [x for x in range(left, right + 1)
               if sum(is_selection(x, y) for y in range(top, bottom + 1)) < 0.25 * block_height]
if bad_columns:
    faults.append("columns %s (screen) are hardly of the selection's colour" % runs(bad_columns))
if faults:
    sys.exit("SEAM in the %dx%d block at %d,%d (colour %s): %s"
             % (block_width, block_height, left, top, colour.hex(), "; ".join(faults)))
PYTHON

passed=0
for scale in 1.25 1.5; do
    name="fractional-scale-${scale/./}"
    export QT_SCALE_FACTOR=$scale
    e2e_start_app "$EXECUTABLE"
    # The window's 1280x720 device-independent pixels, scaled: the factor took effect.
    expected_size="$(awk -v s="$scale" 'BEGIN { printf "%dx%d", 1280 * s, 720 * s }')"
    size=$(e2e_size "$E2E_WINDOW")
    [ "$size" = "$expected_size" ] ||
        e2e_fail "at $scale the window is $size, expected $expected_size"

    e2e_menu "$E2E_WINDOW" 1 # 開く
    dialog=$(e2e_wait_window '^開く$') || e2e_fail "the open dialog did not open at $scale"
    xdotool type --window "$dialog" --delay 10 "$E2E_WORK/lines.txt"
    e2e_key "$dialog" Return
    e2e_expect_title "$E2E_WINDOW" "Quorlin (lines.txt)"

    # Selected and then not, each screenshot taken once the screen has had time to
    # follow; tried again if the two do not show the block (a window painted late).
    block=""
    for _ in $(seq 10); do
        sleep 0.3
        e2e_key "$E2E_WINDOW" ctrl+a
        sleep 0.3
        import -window root -depth 8 "$E2E_WORK/selected.ppm"
        e2e_key "$E2E_WINDOW" ctrl+Home
        sleep 0.3
        import -window root -depth 8 "$E2E_WORK/unselected.ppm"
        if block=$(/usr/bin/python3 "$E2E_WORK/seams.py" "$E2E_WORK/selected.ppm" \
            "$E2E_WORK/unselected.ppm" "$TEXT_LINES" "$TEXT_COLUMNS" "$SPACE_FROM" "$SPACE_TO" \
            2>"$E2E_WORK/seams.err"); then
            break
        fi
        block=""
        grep -q '^RETRY' "$E2E_WORK/seams.err" || break
    done
    mkdir -p "$E2E_ARTIFACTS"
    convert "$E2E_WORK/selected.ppm" "$E2E_ARTIFACTS/$name.png"
    [ -n "$block" ] ||
        e2e_fail "at $scale ($E2E_ARTIFACTS/$name.png): $(cat "$E2E_WORK/seams.err")"
    echo "at $scale the selection is one block (left top right bottom: $block)"
    passed=$((passed + 1))

    # Opened and not changed: closing asks nothing.
    wmctrl -i -c "$E2E_WINDOW"
    e2e_wait_exit || e2e_fail "the program did not end at $scale"
    [ "$E2E_APP_STATUS" = 0 ] || e2e_fail "exit status $E2E_APP_STATUS at $scale"
    [ ! -s "$E2E_WORK/app.err" ] ||
        e2e_fail "the program reported at $scale: $(cat "$E2E_WORK/app.err")"
done
echo "e2e_fractional_scale: $passed passed, 0 failed"
