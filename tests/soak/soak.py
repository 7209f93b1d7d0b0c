# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""The soak's driver: rounds of random user actions on the real program, each round a
fresh start, with an oracle every few dozen actions. Started by scripts/soak.sh, which
provides the X display, the session bus with the AT-SPI bus, and IBus.

Every random choice comes from the round's own generator, seeded from the run's seed and
the round's number, so a round replays action by action (--round R)."""

import argparse
import os
import random
import re
import signal
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

from documents import decoded, make_documents

UNSAVED = " (未保存)"
SANITIZER = re.compile(r"AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|runtime error:")
ACTIONS_PER_ROUND = 400
ORACLE_EVERY = (20, 40)

# What gets typed: ASCII, Japanese, emoji, right-to-left letters, Return and Tab.
TYPED = ["hello", "a", "Z9", " ", "x y", "日本語", "テキスト", "あ", "😀", "👍🏽", "שלום", "مرحبا",
         "e\u0301", ",.;"]
KEYS = ["Left", "Right", "Up", "Down", "Home", "End", "Prior", "Next", "BackSpace", "Delete",
        "Return", "Tab"]
MODIFIERS = ["", "", "shift+", "ctrl+", "ctrl+shift+"]
COMMANDS = ["新規作成", "開く", "保存", "名前を付けて保存"]
ROMAJI = ["nihongo", "kana", "toukyou", "kanji", "a"]


def log_line(state, text):
    state["log"].write(text + "\n")
    state["log"].flush()


class Failure(Exception):
    pass


def run(*command, check=False, timeout=30):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True, check=check, timeout=timeout)


def xdo(*args):
    run("xdotool", *args)


def keysym(character):
    return "U%04X" % ord(character)


def bind_characters(text):
    """Puts the text's characters that the keyboard map lacks on its unused keys. xdotool
    types a character missing from the map by binding it to a spare key for each press and
    unbinding it after: four keyboard-map changes per character, which every client
    reloads, and keys sent meanwhile can be lost on the way. With every character on a
    key, typing is key presses only, as a user's. An input method's engine switch may set
    the map back: this is checked before each typing."""
    wanted = [c for c in dict.fromkeys(text) if ord(c) > 0x7e]
    if not wanted:
        return
    table = run("xmodmap", "-pke").stdout
    present = set(table.split())
    missing = [c for c in wanted if keysym(c) not in present]
    if not missing:
        return
    # The lowest free key stays free: xdotool's own spare for anything else.
    free = [line.split()[1] for line in table.splitlines()
            if line.startswith("keycode") and line.split("=")[1].strip() == ""][1:]
    rules = []
    for index in range(0, len(missing), 2):
        if not free:
            break
        pair = missing[index:index + 2]
        rules.append("keycode %s = %s" % (free.pop(0), " ".join(keysym(c) for c in pair)))
    if rules:
        subprocess.run(["xmodmap", "-"], input="\n".join(rules) + "\n", text=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)


def first_difference(expected, got):
    """Where two texts part, and a stretch of each around it: the texts may be megabytes."""
    at = len(os.path.commonprefix([expected, got]))
    return "at %d (of %d, now %d):\nexpected %r\ngot      %r" % (
        at, len(expected), len(got), expected[max(0, at - 100):at + 200],
        got[max(0, at - 100):at + 200])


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


class Round:
    def __init__(self, args, number, state):
        self.args = args
        self.number = number
        self.state = state
        self.random = random.Random("%s/%d" % (args.seed, number))
        self.ime = self.random.random() < 0.4
        self.atspi_edits = self.random.random() < 0.5
        # Every other round, the first among them, has documents of a few megabytes too,
        # and starts with one of them open.
        self.big = number % 2 == 0
        self.folder = os.path.join(args.work, "round-%d" % number)
        self.documents = make_documents(os.path.join(self.folder, "documents"), self.big)
        self.saves = 0
        self.actions = 0
        self.program = None

    def say(self, text):
        log_line(self.state, "%d.%d %s" % (self.number, self.actions, text))

    # --- input, as a user gives it
    def focus(self, window):
        """Gives the window the keyboard focus, as a user's click on it would. Keys then go
        as real key events (XTEST): sent to a window instead, a key that closes it leaves
        its release undelivered and the key held down, repeating into the next window."""
        window = window or self.program.window
        xdo("windowactivate", window)
        for _ in range(20):
            if run("xdotool", "getactivewindow").stdout.strip() == window:
                return
            time.sleep(0.05)

    def key(self, *keys, window=None):
        self.focus(window)
        xdo("key", "--clearmodifiers", "--delay", "15", *keys)

    def type(self, text, window=None, delay=20):
        bind_characters(text)
        self.focus(window)
        xdo("type", "--delay", str(delay), text)

    def point(self):
        geometry = run("xdotool", "getwindowgeometry", "--shell", self.program.window).stdout
        size = dict(line.split("=") for line in geometry.split() if "=" in line)
        width, height = int(size.get("WIDTH", 1280)), int(size.get("HEIGHT", 720))
        # Below the menu bar, where the text area and its scroll bars are.
        return (self.random.randrange(4, max(5, width - 4)),
                self.random.randrange(40, max(41, height - 30)))

    def text_point(self):
        """A point on the text area itself, in screen coordinates: clear of its scroll bars
        and of the version strip below them, where a right-click opens no text menu (the
        point() of other actions may land on those)."""
        x, y, width, height = self.program.text_object().queryComponent().getExtents(
            pyatspi.DESKTOP_COORDS)
        return (x + self.random.randrange(4, max(5, width - 24)),
                y + self.random.randrange(4, max(5, height - 24)))

    def move_to(self, point):
        xdo("mousemove", "--window", self.program.window, str(point[0]), str(point[1]))

    def menu(self, index):
        """Clicks the menu bar's entry number index, where the screen reader says it is."""
        name = COMMANDS[index]
        entry = self.program.menu_entry(name)
        x, y, width, height = entry.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        xdo("mousemove", str(x + width // 2), str(y + height // 2))
        xdo("click", "1")

    def wait_dialog(self, pattern, seconds=10):
        for _ in range(int(seconds * 10)):
            for window in self.program.windows():
                name = run("xdotool", "getwindowname", window).stdout.strip()
                if re.search(pattern, name):
                    time.sleep(0.2)
                    return window
            if not self.program.alive():
                raise Failure("the program ended while a dialog was awaited")
            time.sleep(0.1)
        return None

    def answer_question(self):
        """Answers the unsaved-changes question at random, where it is asked. Returns what
        was answered, and whether the command goes on (it was not cancelled)."""
        question = self.wait_dialog("^確認$", seconds=1.5)
        if question is None and self.program.title().endswith(UNSAVED):
            # Unsaved changes are always asked about: on a busy machine the question may
            # take a while, and a key sent meanwhile would answer it.
            question = self.wait_dialog("^確認$", seconds=30)
            if question is None and self.program.title().endswith(UNSAVED):
                # Seen once right after a context menu closed: the menu bar's click was
                # taken by nothing. The command never ran, so nothing follows it.
                return "none within 30 s, the command did not run", False
        if question is None:
            return "asked nothing", True
        answer = self.random.choice(["yes", "no", "cancel", "closed"])
        goes_on = answer == "no"
        if answer == "yes":
            self.key("Return", window=question)
            # Saved in place, or through the dialog; a dialog cancelled cancels the command.
            goes_on = self.save_dialog_if_asked() or not self.untitled()
        elif answer == "no":
            self.key("n", window=question)
        elif answer == "cancel":
            self.key("Escape", window=question)
        else:
            run("wmctrl", "-i", "-c", question)
        return answer, goes_on

    def untitled(self):
        return self.program.title() in ("Quorlin", "Quorlin" + UNSAVED)

    def save_dialog_if_asked(self, cancel_chance=0.15):
        # A document without a name always gets the dialog, however long it takes to show.
        dialog = self.wait_dialog("^名前を付けて保存$", seconds=30 if self.untitled() else 1.5)
        if dialog is None:
            return False
        if self.random.random() < cancel_chance:
            self.dismiss(dialog)
            return False
        self.saves += 1
        self.accept_file_dialog(dialog, os.path.join(self.folder, "saved-%d" % self.saves))
        return True

    def accept_file_dialog(self, dialog, path):
        """Puts the path into the file dialog's name field and accepts it. A name the
        dialog knows opens its completion list, which takes the first Return; a name that
        did not arrive (the dialog still filling itself) is put there again."""
        for _ in range(3):
            self.key("ctrl+a", "BackSpace", window=dialog)
            if self.ime:
                # Each key typed would make a round trip through IBus: the path is pasted,
                # one key instead of dozens.
                subprocess.run(["xclip", "-selection", "clipboard"], input=path, text=True)
                time.sleep(0.2)
                self.key("ctrl+v", window=dialog)
            else:
                self.type(path, window=dialog, delay=5)
            for _ in range(2):
                self.key("Return", window=dialog)
                for _ in range(20):
                    if dialog not in self.program.windows():
                        return
                    time.sleep(0.1)
        raise Failure("the file dialog did not take %s" % path)

    def dismiss(self, dialog):
        """Escape, as often as it takes: a dialog still filling itself (the sanitizer build
        is slow) may not take the first one."""
        for _ in range(3):
            self.key("Escape", window=dialog)
            for _ in range(20):
                if dialog not in self.program.windows():
                    return
                time.sleep(0.1)
        raise Failure("a dialog did not close on Escape")

    def closes_within(self, window, seconds):
        for _ in range(int(seconds * 10)):
            if window not in self.program.windows():
                return True
            time.sleep(0.1)
        return False

    def wait_closed(self, window):
        for _ in range(100):
            if window not in self.program.windows():
                return
            time.sleep(0.1)
        raise Failure("a dialog did not close")

    def sweep_dialogs(self):
        """Closes whatever dialog an action left open (none should be)."""
        for window in self.program.windows():
            name = run("xdotool", "getwindowname", window).stdout.strip()
            if not name:
                continue
            self.say("left open: %r, closed with Escape" % name)
            self.key("Escape", window=window)
            time.sleep(0.3)

    # --- the actions
    def act(self):
        r = self.random
        choice = r.choices(
            ["type", "key", "clip", "click", "multiclick", "drag", "wheel", "middle", "menu",
             "undo", "new", "open", "save", "save_as", "ime", "atspi"],
            weights=[20, 25, 6, 8, 4, 4, 5, 2, 3, 8, 1, 2, 1, 1,
                     6 if self.ime else 0, 6 if self.atspi_edits else 0])[0]
        if choice == "type":
            text = r.choice(TYPED)
            if r.random() < 0.2:
                self.say("type %r, Return" % text)
                self.type(text)
                self.key("Return")
            else:
                self.say("type %r" % text)
                self.type(text)
        elif choice == "key":
            keys = [r.choice(MODIFIERS) + r.choice(KEYS) for _ in range(r.randint(1, 4))]
            self.say("keys " + " ".join(keys))
            self.key(*keys)
        elif choice == "clip":
            keys = r.choice(["ctrl+c", "ctrl+x", "ctrl+v", "ctrl+a", "ctrl+a ctrl+c",
                             "shift+Insert", "ctrl+Insert", "shift+Delete"]).split()
            self.say("keys " + " ".join(keys))
            self.key(*keys)
        elif choice == "click":
            point = self.point()
            shift = r.random() < 0.25
            self.say("click at %d,%d%s" % (point + (" with shift" if shift else "",)))
            self.move_to(point)
            if shift:
                xdo("keydown", "shift")
            xdo("click", "1")
            if shift:
                xdo("keyup", "shift")
        elif choice == "multiclick":
            point = self.point()
            count = r.choice([2, 3])
            self.say("%d clicks at %d,%d" % ((count,) + point))
            self.move_to(point)
            xdo("click", "--repeat", str(count), "--delay", "60", "1")
        elif choice == "drag":
            start, end = self.point(), self.point()
            self.say("drag from %d,%d to %d,%d" % (start + end))
            self.move_to(start)
            xdo("mousedown", "1")
            for step in range(1, 6):
                x = start[0] + (end[0] - start[0]) * step // 5
                y = start[1] + (end[1] - start[1]) * step // 5
                self.move_to((x, y))
                time.sleep(0.03)
            xdo("mouseup", "1")
        elif choice == "wheel":
            button = r.choice(["4", "5", "6", "7"])
            count = r.randint(1, 10)
            shift = r.random() < 0.2
            point = self.point()
            self.say("wheel %s x%d at %d,%d%s" % ((button, count) + point +
                                                  (" with shift" if shift else "",)))
            self.move_to(point)
            if shift:
                xdo("keydown", "shift")
            xdo("click", "--repeat", str(count), "--delay", "10", button)
            if shift:
                xdo("keyup", "shift")
        elif choice == "middle":
            point = self.point()
            self.say("middle click at %d,%d" % point)
            self.move_to(point)
            xdo("click", "2")
        elif choice == "menu":
            point = self.text_point()
            downs = r.randint(0, 7)
            self.say("right-click menu at %d,%d on the screen, Down x%d, %s" % (
                point + (downs, "Escape" if downs == 0 else "Return")))
            xdo("mousemove", str(point[0]), str(point[1]))
            xdo("click", "3")
            # Keys sent before the menu shows go to the text, and the menu, once it shows,
            # takes the keys meant for the text: its keys wait for it, and what follows
            # waits for it to close.
            started = time.time()
            popup = self.wait_dialog("^quorlin$", seconds=30)
            if popup is None:
                raise Failure("the right-click menu did not show")
            self.say("  menu shown after %.1f s" % (time.time() - started))
            if downs == 0:
                xdo("key", "Escape")
            else:
                xdo("key", "--delay", "20", *(["Down"] * downs), "Return")
                # Where every entry is disabled (an empty text, an empty clipboard) Down
                # reaches none and Return takes nothing: a user then closes the menu.
                if not self.closes_within(popup, 3):
                    self.say("  nothing to choose: Escape")
                    xdo("key", "Escape")
            self.wait_closed(popup)
        elif choice == "undo":
            keys = [r.choice(["ctrl+z", "ctrl+y"]) for _ in range(r.randint(1, 5))]
            self.say("keys " + " ".join(keys))
            self.key(*keys)
        elif choice == "new":
            self.say("New")
            self.menu(0)
            self.say("  question: " + self.answer_question()[0])
        elif choice == "open":
            self.open_document(r.choice(self.documents))
        elif choice == "save":
            self.say("Save")
            self.menu(2)
            self.save_dialog_if_asked()
        elif choice == "save_as":
            self.say("Save As")
            self.menu(3)
            self.save_dialog_if_asked()
        elif choice == "ime":
            self.compose()
        elif choice == "atspi":
            self.atspi_edit()
        time.sleep(0.02)
        self.sweep_dialogs()

    def ibus_engine(self, engine):
        path = os.environ.get("IBUS_PATH", "/usr/bin:/bin")
        for _ in range(50):
            subprocess.run(["ibus", "engine", engine], env=dict(os.environ, PATH=path),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            now = subprocess.run(["ibus", "engine"], env=dict(os.environ, PATH=path),
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            if now.stdout.strip() == engine:
                return True
            time.sleep(0.1)
        return False

    def compose(self):
        r = self.random
        reading = r.choice(ROMAJI)
        end = r.choice(["convert, commit", "commit", "cancel", "ctrl+z", "click", "convert, next"])
        self.say("compose %r, %s" % (reading, end))
        if not self.ibus_engine("anthy"):
            self.say("  (the Anthy engine did not start)")
            return
        xdo("windowactivate", "--sync", self.program.window)
        self.type(reading)
        time.sleep(0.2)
        if end == "convert, commit":
            self.key("space")
            time.sleep(0.2)
            self.key("Return")
        elif end == "commit":
            self.key("Return")
        elif end == "cancel":
            self.key("Escape", "Escape")
        elif end == "ctrl+z":
            self.key("ctrl+z")
        elif end == "click":
            self.move_to(self.point())
            xdo("click", "1")
        else:
            self.key("space", "space", "Down", "Return")
        time.sleep(0.2)
        self.ibus_engine("xkb:us::eng")
        # Whatever the engine still holds goes before the next plain key.
        self.key("Escape")

    def atspi_edit(self):
        r = self.random
        area = self.program.text_object()
        text = area.queryText()
        count = text.characterCount
        a, b = sorted((r.randint(0, count), r.randint(0, count)))
        what = r.choice(["insert", "delete", "caret", "select", "copy", "cut", "paste"])
        self.say("AT-SPI %s %d %d" % (what, a, b))
        editable = area.queryEditableText()
        if what == "insert":
            typed = r.choice(TYPED)
            # Qt's bridge cuts the text to the length in UTF-16 units, the program's own.
            editable.insertText(a, typed, len(typed.encode("utf-16-le")) // 2)
        elif what == "delete":
            editable.deleteText(a, b)
        elif what == "caret":
            text.setCaretOffset(a)
        elif what == "select":
            text.setSelection(0, a, b) if text.getNSelections() else text.addSelection(a, b)
        elif what == "copy":
            editable.copyText(a, b)
        elif what == "cut":
            editable.cutText(a, b)
        else:
            editable.pasteText(a)

    def open_document(self, name, cancel_chance=0.15):
        """Open of a document from the menu bar, the question and the dialog answered at
        random; where it was opened, the window must show the file's text."""
        self.say("Open %s" % name)
        self.menu(1)
        answer, goes_on = self.answer_question()
        self.say("  question: " + answer)
        # Where the command goes on, the dialog comes, however long a busy machine takes.
        dialog = self.wait_dialog("開", seconds=30 if goes_on else 1.5)
        if dialog is None:
            if goes_on:
                raise Failure("Open showed no file dialog")
            return
        if self.random.random() < cancel_chance:
            self.say("  dialog cancelled")
            self.dismiss(dialog)
            return
        path = os.path.join(self.folder, "documents", name)
        self.accept_file_dialog(dialog, path)
        self.check_opened(path)

    # --- the oracle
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

    # --- a whole round
    def run(self, deadline):
        self.say("round %d: seed %s, input method %s, AT-SPI edits %s, big documents %s" % (
            self.number, self.args.seed, "yes" if self.ime else "no",
            "yes" if self.atspi_edits else "no", "yes" if self.big else "no"))
        if self.ime:
            self.ibus_engine("xkb:us::eng")
        self.program = Program(self.args.executable, self.folder, self.ime)
        try:
            self.move_to((200, 200))
            xdo("click", "1")
            if self.big:
                # Checked at once, so that Save writes it while it is whole.
                self.open_document(self.random.choice(
                    [name for name in self.documents if name.startswith("big-")]),
                    cancel_chance=0)
                self.check()
            next_check = self.random.randint(*ORACLE_EVERY)
            while self.actions < ACTIONS_PER_ROUND and time.time() < deadline:
                self.actions += 1
                self.act()
                self.state["actions"] += 1
                if self.args.trace:
                    area = self.program.text_object().queryText()
                    self.say("  text %r (%d units), caret %d, selection %r" % (
                        self.program.text()[-120:], area.characterCount, area.caretOffset,
                        [area.getSelection(i) for i in range(area.getNSelections())]))
                if self.actions >= next_check:
                    self.check()
                    next_check = self.actions + self.random.randint(*ORACLE_EVERY)
            self.check()
            self.close()
        except GLib.GError as error:
            # A screen reader's call left unanswered (D-Bus gives up after 25 s): the
            # program is hung or very busy, which the oracle reports like any fault.
            self.fail_with(Failure("a screen reader's call was not answered: %s" % error))
        except Failure as failure:
            self.fail_with(failure)
        finally:
            if self.program.alive():
                self.program.process.kill()
                self.program.process.wait()

    def fail_with(self, failure):
        subprocess.run(["import", "-window", "root",
                        os.path.join(self.args.artifacts, "soak-failure.png")])
        self.program.err.flush()
        with open(self.program.err_path, errors="replace") as err:
            reported = err.read().strip()
        if reported:
            raise Failure("%s\nthe program reported:\n%s" % (failure, reported))
        raise failure

    def close(self):
        """Closes the window, answering No: the program must end cleanly."""
        self.say("close")
        run("wmctrl", "-i", "-c", self.program.window)
        # The last check saved the text: no question, unless something changed since.
        for _ in range(30):
            if not self.program.alive():
                break
            questions = [w for w in self.program.windows()
                         if run("xdotool", "getwindowname", w).stdout.strip() == "確認"]
            if questions:
                time.sleep(0.2)
                self.key("n", window=questions[0])
                break
            time.sleep(0.1)
        try:
            status = self.program.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end after its window was closed")
        report = self.program.sanitizer_report()
        if report:
            raise Failure("a sanitizer reported:\n" + report)
        if status != 0:
            raise Failure("the program ended with status %d" % status)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seed", required=True)
    parser.add_argument("--minutes", type=float, default=3)
    parser.add_argument("--round", type=int)
    parser.add_argument("--executable", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--artifacts", required=True)
    # After every action, the text, caret and selection go to the log (for a replay).
    parser.add_argument("--trace", action="store_true")
    args = parser.parse_args()

    log_path = os.path.join(args.artifacts, "soak-%s.log" % args.seed)
    state = {"actions": 0, "checks": 0, "log": open(log_path, "w")}
    start = time.time()
    deadline = start + args.minutes * 60
    rounds = [args.round] if args.round is not None else None
    number = 0
    finished = 0
    while (rounds is None and time.time() < deadline) or (rounds and number < 1):
        current = rounds[0] if rounds else number
        number += 1
        game = Round(args, current, state)
        try:
            game.run(deadline if rounds is None else float("inf"))
        except Failure as failure:
            tail = open(log_path).read().splitlines()[-40:]
            print("\n".join(tail))
            print("soak: FAIL in round %d after %d actions: %s" % (current, game.actions, failure))
            print("soak: replay: bash scripts/soak.sh --seed %s --round %d" % (args.seed, current))
            print("soak: %d actions, %d rounds, %d checks, 1 failed" % (
                state["actions"], finished, state["checks"]))
            print("soak: 0 passed, 1 failed")
            return 1
        finished += 1
        print("soak: round %d done: %d actions (%s), %d checks so far" % (
            current, game.actions, "input method" if game.ime else "keys only",
            state["checks"]), flush=True)
    minutes = (time.time() - start) / 60
    print("soak: seed %s: %d actions in %d rounds, %d oracle checks, %.1f minutes, failures: 0"
          % (args.seed, state["actions"], finished, state["checks"], minutes))
    print("soak: %d passed, 0 failed" % finished)
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
