# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""The program of a round as the soak sees it: its process, its window and its text
as a screen reader reads it."""

import os
import re
import subprocess
import time

import pyatspi

from desktop import Failure, run

SANITIZER = re.compile(r"AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|runtime error:")


class Program:
    """The program of one round: its process, its window, its AT-SPI text."""

    def __init__(self, executable, work, ime):
        self.err_path = os.path.join(work, "app.err")
        env = dict(os.environ)
        env.pop("QT_QPA_PLATFORM", None)
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        if ime:
            env["QT_IM_MODULE"] = "ibus"
        else:
            env.pop("QT_IM_MODULE", None)
        self.err = open(self.err_path, "w")
        self.process = subprocess.Popen([executable], cwd=work, env=env,
                                        stdout=subprocess.DEVNULL, stderr=self.err)
        self.window = None
        for _ in range(300):
            found = run("xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid),
                        "--name", "^Quorlin").stdout.split()
            if found:
                self.window = found[0]
                break
            if self.process.poll() is not None:
                break
            time.sleep(0.1)
        if self.window is None:
            raise Failure("the main window did not appear")
        time.sleep(0.5)
        self._text = None
        self._entries = {}

    def alive(self):
        return self.process.poll() is None

    def sanitizer_report(self):
        self.err.flush()
        with open(self.err_path, errors="replace") as err:
            report = err.read()
        return report if SANITIZER.search(report) else None

    def title(self):
        return run("xdotool", "getwindowname", self.window).stdout.rstrip("\n")

    def windows(self):
        """The program's visible windows other than the main one (dialogs)."""
        found = run("xdotool", "search", "--onlyvisible", "--pid",
                    str(self.process.pid)).stdout.split()
        return [w for w in found if w != self.window]

    def text_object(self):
        if self._text is not None:
            return self._text
        desktop = pyatspi.Registry.getDesktop(0)
        for _ in range(100):
            for index in range(desktop.childCount):
                app = desktop.getChildAtIndex(index)
                if app is None:
                    continue
                try:
                    if app.get_process_id() != self.process.pid:
                        continue
                except Exception:
                    if app.name != "quorlin":
                        continue
                found = pyatspi.findDescendant(
                    app, lambda node: node is not None
                    and node.getState().contains(pyatspi.STATE_EDITABLE)
                    and node.getState().contains(pyatspi.STATE_MULTI_LINE))
                if found is not None:
                    self._text = found
                    return found
            time.sleep(0.1)
        raise Failure("the text area is not on the accessibility bus")

    def menu_entry(self, name):
        if name in self._entries:
            return self._entries[name]
        app = self.text_object().parent
        while app is not None and app.getRole() != pyatspi.ROLE_APPLICATION:
            app = app.parent
        found = pyatspi.findDescendant(
            app, lambda node: node is not None and node.name == name
            and node.getRole() in (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_MENU))
        if found is None:
            raise Failure("the menu bar has no entry %s" % name)
        self._entries[name] = found
        return found

    def wait_text(self, expected, seconds, differ=False):
        """The text once it is the expected one (with differ, once it is not), or as it
        is after that many seconds."""
        area = self.text_object().queryText()
        deadline = time.time() + seconds
        while True:
            now = area.getText(0, -1)
            if (now != expected) == differ or time.time() > deadline:
                return now
            time.sleep(0.1)

    def changed_text(self, old, seconds=30):
        """The text once it is no longer the old one and stopped changing, or the old one
        after that many seconds."""
        if self.wait_text(old, seconds, differ=True) == old:
            return old
        return self.text()

    def text(self):
        """The text as a screen reader reads it, once it stopped changing."""
        # Three equal reads in a row: under the sanitizers one key in a long line can keep
        # the program busy longer than a single pause.
        area = self.text_object().queryText()
        last, same = None, 0
        for _ in range(80):
            now = area.getText(0, -1)
            same = same + 1 if now == last else 0
            if same == 2:
                return now
            last = now
            time.sleep(0.2)
        return last
