#!/usr/bin/python3
# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""Times typed keys from outside an editor, the same way for every editor: each key goes
to the focused window through XTEST, as from the keyboard, and is timed until the X
server reports the first drawing into the window after it (DAMAGE). Before each key it
waits for the caret's blink to pass, so that the drawing that ends a key is the key's.

    key_repaint.py WINDOW KEYS    prints each key's time in ms, one a line

Run by bench/versus.sh with Debian's python3-xlib (hence /usr/bin/python3)."""

import select
import sys
import time

from Xlib import XK, X, display
from Xlib.ext import damage

# A blink is the only drawing of an editor at rest; after one, the next is hundreds of ms
# away (Qt blinks every 500 ms, GTK every 600).
BLINK_WAIT = 1.3  # s: no blink within this, the caret does not blink
QUIET = 0.1  # s without drawing after a blink: the key goes then
KEY_LIMIT = 10.0  # s for a key's drawing to come


def main():
    window_id = int(sys.argv[1], 0)
    keys = int(sys.argv[2])
    d = display.Display()
    for extension in ("DAMAGE", "XTEST"):
        if not d.has_extension(extension):
            sys.exit(f"key_repaint: the X server has no {extension}")
    d.damage_query_version()
    # The event is told by its code: python-xlib may load the extension's module twice,
    # so its class is not always the one imported here.
    damage_notify = d.query_extension("DAMAGE").first_event + damage.DamageNotifyCode
    window = d.create_resource_object("window", window_id)
    watch = window.damage_create(damage.DamageReportNonEmpty)
    keycode = d.keysym_to_keycode(XK.string_to_keysym("x"))
    d.flush()

    def next_drawing(until):
        """The time the next drawing was reported, or None at `until`."""
        while True:
            while d.pending_events():
                event = d.next_event()
                if event.type & 0x7F == damage_notify:
                    now = time.monotonic()
                    d.damage_subtract(watch)  # reports the next drawing again
                    d.flush()
                    return now
            left = until - time.monotonic()
            if left <= 0:
                return None
            select.select([d.fileno()], [], [], left)

    def settle():
        """Waits for a blink and the quiet after it."""
        blink = next_drawing(time.monotonic() + BLINK_WAIT)
        if blink is None:
            return
        while next_drawing(time.monotonic() + QUIET) is not None:
            pass

    for _ in range(keys):
        settle()
        typed = time.monotonic()
        d.xtest_fake_input(X.KeyPress, keycode)
        d.xtest_fake_input(X.KeyRelease, keycode)
        d.flush()
        drawn = next_drawing(typed + KEY_LIMIT)
        if drawn is None:
            sys.exit("key_repaint: a key drew nothing within 10 s")
        print(f"{(drawn - typed) * 1000:.1f}", flush=True)
    d.damage_destroy(watch)
    d.close()


if __name__ == "__main__":
    main()
