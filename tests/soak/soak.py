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

from desktop import Failure, bind_characters, run, xdo
from documents import make_documents
from oracle import Oracle
from program import Program

UNSAVED = " (未保存)"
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


class Round(Oracle):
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
