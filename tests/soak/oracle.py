# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""The soak's oracle: what must hold after every few dozen actions, whatever they were.
A part of each round (Round inherits it), as it drives the program to check it."""

import os
import time

from desktop import Failure
from documents import decoded


def first_difference(expected, got):
    """Where two texts part, and a stretch of each around it: the texts may be megabytes."""
    at = len(os.path.commonprefix([expected, got]))
    return "at %d (of %d, now %d):\nexpected %r\ngot      %r" % (
        at, len(expected), len(got), expected[max(0, at - 100):at + 200],
        got[max(0, at - 100):at + 200])


class Oracle:
    def check_opened(self, path):
        """The window holds exactly the text of the file it opened (read now: a Save in
        place may have changed it since the round began)."""
        self.wait_title("Quorlin (%s)" % os.path.basename(path), "after Open")
        with open(path, "rb") as opened:
            expected = decoded(opened.read())
        text = self.program.text()
        if text != expected:
            raise Failure("the text after Open of %s differs from the file's %s" % (
                os.path.basename(path), first_difference(expected, text)))

    def wait_title(self, expected, when):
        title = None
        for _ in range(300):
            title = self.program.title()
            if title == expected:
                return
            time.sleep(0.1)
        raise Failure("%s the title is %r, expected %r" % (when, title, expected))

    def check(self):
        program = self.program
        if not program.alive():
            raise Failure("the program ended (status %s)" % program.process.returncode)
        report = program.sanitizer_report()
        if report:
            raise Failure("a sanitizer reported:\n" + report)
        self.sweep_dialogs()
        self.check_caret_and_selection()
        self.check_undo_redo()
        self.check_save()
        self.state["checks"] += 1

    def check_caret_and_selection(self):
        # Qt's bridge counts offsets in UTF-16 code units, as the program's text does.
        area = self.program.text_object().queryText()
        text = self.program.text()
        units = text.encode("utf-16-le")
        count = area.characterCount
        if count != len(units) // 2:
            raise Failure("characterCount %d, but the text has %d units: %r" % (
                count, len(units) // 2, text[:2000]))
        offsets = [("caret", area.caretOffset)]
        for index in range(area.getNSelections()):
            start, end = area.getSelection(index)
            offsets += [("selection start", start), ("selection end", end)]
        for name, offset in offsets:
            if not 0 <= offset <= count:
                raise Failure("the %s is at %d, outside the text of %d" % (name, offset, count))
            # On a character's boundary: never between the halves of a surrogate pair.
            if offset < count and 0xDC00 <= int.from_bytes(units[2 * offset:2 * offset + 2],
                                                           "little") <= 0xDFFF:
                raise Failure("the %s at %d splits the character %r" % (
                    name, offset, units[2 * offset - 2:2 * offset + 2].decode("utf-16-le")))

    def check_undo_redo(self):
        k = self.random.randint(1, 6)
        # A character typed and erased: the text is as it was, and nothing is left to
        # redo. The first undo must give the x back and a redo erase it again (undo or
        # redo that did nothing would pass a round trip alone); then K undos and K redos
        # come back to the same text, however many steps the history had. Each text is
        # awaited: on a busy machine the program may be a while over a key.
        self.key("ctrl+End")
        start = self.program.text()
        self.key("x")
        typed = self.program.changed_text(start)
        if typed == start:
            raise Failure("the typed x did not arrive")
        self.key("BackSpace")
        before = self.program.changed_text(typed)
        if before == typed:
            area = self.program.text_object().queryText()
            raise Failure("Backspace did not erase the typed x (caret %d of %d, selection %r,"
                          " the text ends %r)" % (
                              area.caretOffset, area.characterCount,
                              [area.getSelection(i) for i in range(area.getNSelections())],
                              typed[-40:]))
        self.say("oracle: undo, redo, %d undos, %d redos" % (k, k))
        self.key("ctrl+z")
        self.expect_text(typed, "the undo did not give back the erased x")
        self.key("ctrl+y")
        self.expect_text(before, "the redo did not erase the x again")
        self.key(*(["ctrl+z"] * k))
        self.key(*(["ctrl+y"] * k))
        self.expect_text(before, "%d undos and %d redos changed the text" % (k, k))

    def expect_text(self, expected, complaint, seconds=30):
        text = self.program.wait_text(expected, seconds)
        if text != expected:
            raise Failure("%s, %s" % (complaint, first_difference(expected, text)))

    def check_save(self):
        text = self.program.text()
        self.say("oracle: Save As")
        dialog = None
        for _ in range(3):
            # A click that lands while the window is still busy may be lost: a user clicks
            # again.
            self.menu(3)
            dialog = self.wait_dialog("^名前を付けて保存$", seconds=5)
            if dialog is not None:
                break
            self.say("  no dialog yet: Save As again")
        if dialog is None:
            raise Failure("Save As showed no dialog")
        self.saves += 1
        path = os.path.join(self.folder, "oracle-%d.txt" % self.saves)
        self.accept_file_dialog(dialog, path)
        self.wait_title("Quorlin (%s)" % os.path.basename(path), "after Save As")
        with open(path, "rb") as saved:
            data = saved.read()
        # A byte-order mark is the text's first character (U+FEFF), written back as read.
        try:
            written = data.decode("utf-8")
        except UnicodeDecodeError as error:
            raise Failure("the saved file is not UTF-8: %s" % error)
        # Save drops the text's trailing line breaks.
        if written != text.rstrip("\n"):
            raise Failure("the saved file differs from the window's text %s" % (
                first_difference(text.rstrip("\n"), written)))
