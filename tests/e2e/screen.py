# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""What the end-to-end tests look for on the screen, in screenshots taken as 8-bit PPM
(import -window root -depth 8 NAME.ppm). Debian's /usr/bin/python3, standard library only.

  screen.py block SELECTED UNSELECTED MIN_WIDTH MIN_HEIGHT
      The selection's block: SELECTED is the screen with a selection, UNSELECTED the
      same screen without it. Prints LEFT TOP RIGHT BOTTOM.
  screen.py seams SELECTED UNSELECTED LINES COLUMNS SPACE_FROM SPACE_TO
      The same for a selection of LINES lines of COLUMNS characters each, all ending in
      a line break, with only spaces in the columns SPACE_FROM to SPACE_TO (not
      included); prints the block, then fails naming the screen rows and columns of any
      seam (background between the selected lines).

Fails with a message starting with RETRY where the screenshots may only have been taken
too early (a window painted late), SEAM where the block has a seam.
"""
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


class Block:
    """The selection's block: its colour is the one most of the changed pixels changed
    to; the block is the box around every pixel of that colour on the selected screen,
    which they must fill at least half of (anything else that changed, such as a window
    painted late, would not), and be at least MIN_WIDTH x MIN_HEIGHT."""

    def __init__(self, selected_path, unselected_path, min_width, min_height):
        self.width, height, self.selected = read_ppm(selected_path)
        _, _, unselected = read_ppm(unselected_path)
        stride = self.width * 3
        changed = collections.Counter()
        for y in range(height):
            row = slice(y * stride, (y + 1) * stride)
            if self.selected[row] == unselected[row]:
                continue
            for x in range(self.width):
                at = y * stride + x * 3
                if self.selected[at:at + 3] != unselected[at:at + 3]:
                    changed[self.selected[at:at + 3]] += 1
        if not changed:
            sys.exit("RETRY nothing changed when the text was selected")
        self.colour, count = changed.most_common(1)[0]

        xs, ys = [], []
        for y in range(height):
            row = self.selected[y * stride:(y + 1) * stride]
            at = row.find(self.colour)
            while at >= 0:
                if at % 3 == 0:
                    xs.append(at // 3)
                    ys.append(y)
                at = row.find(self.colour, at + 1)
        self.left, self.top, self.right, self.bottom = min(xs), min(ys), max(xs), max(ys)
        self.block_width = self.right - self.left + 1
        self.block_height = self.bottom - self.top + 1
        if count < 0.5 * self.block_width * self.block_height \
                or self.block_width < min_width or self.block_height < min_height:
            sys.exit("RETRY no selection block: colour %s, %d pixels, %dx%d at %d,%d"
                     % (self.colour.hex(), count, self.block_width, self.block_height,
                        self.left, self.top))

    def __str__(self):
        return "%d %d %d %d" % (self.left, self.top, self.right, self.bottom)

    def is_selection(self, x, y):
        at = (y * self.width + x) * 3
        return self.selected[at:at + 3] == self.colour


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


def seams(block, columns, space_from, space_to):
    """What is wrong with the block of a selection of whole lines, as a list of faults."""
    left, top, right, bottom = block.left, block.top, block.right, block.bottom
    is_selection = block.is_selection
    # The whole selection is the selected text and one more cell a line.
    advance = block.block_width / (columns + 1)
    faults = []
    # Where no glyph is (the spaces, the line-break cells), every pixel of the block is
    # the selection's colour; two pixel columns at either side are left out, where a
    # glyph's smoothed edge may reach and the cells' edges are only known to a pixel.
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
            faults.append("rows %s (screen) are not the selection's colour in the %s,"
                          " columns %d-%d" % (runs(bad_rows), name, xs_checked[0], xs_checked[-1]))
    # Across the text, glyphs cover part of every row and column, but never all: a row
    # or a column with hardly any pixel of the selection's colour is a seam.
    bad_rows = [y for y in range(top, bottom + 1)
                if sum(is_selection(x, y) for x in range(left, right + 1))
                < 0.25 * block.block_width]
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
                   if sum(is_selection(x, y) for y in range(top, bottom + 1))
                   < 0.25 * block.block_height]
    if bad_columns:
        faults.append("columns %s (screen) are hardly of the selection's colour"
                      % runs(bad_columns))
    return faults


def main(arguments):
    if len(arguments) == 5 and arguments[0] == "block":
        print(Block(arguments[1], arguments[2], int(arguments[3]), int(arguments[4])))
    elif len(arguments) == 7 and arguments[0] == "seams":
        lines, columns, space_from, space_to = (int(a) for a in arguments[3:7])
        # At least five pixels a character cell and ten a line, or it is no such selection.
        block = Block(arguments[1], arguments[2], (columns + 1) * 5, lines * 10)
        print(block)
        faults = seams(block, columns, space_from, space_to)
        if faults:
            sys.exit("SEAM in the %dx%d block at %d,%d (colour %s): %s"
                     % (block.block_width, block.block_height, block.left, block.top,
                        block.colour.hex(), "; ".join(faults)))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
