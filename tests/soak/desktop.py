# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""The soak's hands on the X desktop: commands, xdotool, and the keyboard map."""

import subprocess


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
