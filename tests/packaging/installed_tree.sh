#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

# `cmake --install` into a scratch prefix lays out a working program: the executable
# with its icon beside it, a link in bin, a menu entry and theme icons; started from
# there (through the link) in a real X server, the window finds and shows the icon and
# is tied to its menu entry. The installed tree also has the software centres' metadata,
# the manual page, the copyright file and the third-party notices.
# Arguments: the build folder, the folder for screenshots.
source "$(dirname "$0")/../e2e/lib.sh"
BUILD=$(realpath "$1")
E2E_ARTIFACTS=$2

e2e_start_display
prefix="$E2E_WORK/prefix"
cmake --install "$BUILD" --prefix "$prefix" >/dev/null

[ -x "$prefix/lib/quorlin/quorlin" ] || e2e_fail "no executable in lib/quorlin"
cmp -s "$prefix/lib/quorlin/quorlin.ico" "$(dirname "$0")/../../resources/quorlin.ico" \
    || e2e_fail "quorlin.ico is not beside the executable"
[ "$(readlink "$prefix/bin/quorlin")" = "../lib/quorlin/quorlin" ] || e2e_fail "bin/quorlin is no link"
entry="$prefix/share/applications/invalid.quorlin.Quorlin.desktop"
desktop-file-validate "$entry" || e2e_fail "the menu entry is not valid"
grep -qx 'GenericName\[ja\]=テキストエディター' "$entry" || e2e_fail "the menu entry has no Japanese name"
appstreamcli validate --no-net "$prefix/share/metainfo/invalid.quorlin.Quorlin.metainfo.xml" \
    || e2e_fail "the AppStream metadata is not valid"
# What a user, a packager or a man reader looks for beside the program.
man_page="$prefix/share/man/man1/quorlin.1.gz"
[ -s "$man_page" ] || e2e_fail "no manual page"
man --warnings -E UTF-8 -l -Tutf8 -Z "$man_page" >/dev/null 2>"$E2E_WORK/man.err" \
    && [ ! -s "$E2E_WORK/man.err" ] || e2e_fail "the manual page: $(cat "$E2E_WORK/man.err")"
for doc in copyright changelog.gz THIRD_PARTY.md; do
    [ -s "$prefix/share/doc/quorlin/$doc" ] || e2e_fail "no $doc in share/doc/quorlin"
done
for size in 16 32 48 256; do
    [ -s "$prefix/share/icons/hicolor/${size}x$size/apps/quorlin.png" ] \
        || e2e_fail "no ${size}px theme icon"
done

e2e_start_app "$prefix/bin/quorlin"
e2e_expect_title "$E2E_WINDOW" "Quorlin"
icons=$(xprop -id "$E2E_WINDOW" _NET_WM_ICON)
case "$icons" in
    *"Icon (16 x 16)"*"Icon (64 x 64)"*) ;;
    *) e2e_fail "the installed program did not find its icon" ;;
esac
# Desktop shells tie the window to its menu entry (and so to its icon and name) by the
# window's class.
wm_class=$(xprop -id "$E2E_WINDOW" WM_CLASS | sed -E 's/.*= "[^"]*", "([^"]*)"/\1/')
grep -qx "StartupWMClass=$wm_class" "$entry" || e2e_fail "the window's class $wm_class is not the entry's"
e2e_screenshot "installed"
echo "installed_tree: 1 passed, 0 failed"
