#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

# CPack builds a .deb whose files are laid out for Debian and whose dependencies are
# Debian package names that this machine can satisfy.
# Arguments: the build folder.
set -euo pipefail
BUILD=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$BUILD/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/quorlin_*_*.deb)

[ "$(dpkg-deb -f "$deb" Package)" = quorlin ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = 1.0.1 ] || fail "version"
files=$(dpkg-deb -c "$deb" | sed -E 's/^([^ ]+ +){5}//')
for expected in \
    "./usr/bin/quorlin -> ../lib/quorlin/quorlin" \
    "./usr/lib/quorlin/quorlin" \
    "./usr/lib/quorlin/quorlin.ico" \
    "./usr/share/applications/quorlin.desktop" \
    "./usr/share/icons/hicolor/48x48/apps/quorlin.png"; do
    grep -qxF "$expected" <<<"$files" || fail "the package lacks $expected"
done

depends=$(dpkg-deb -f "$deb" Depends)
names=$(sed -E 's/\([^)]*\)//g; s/[, ]+/\n/g' <<<"$depends")
for package in libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins libc6 libstdc++6; do
    grep -qxF "$package" <<<"$names" || fail "Depends lacks $package: $depends"
done
# Every dependency is a Debian package installed here, where the program runs.
for package in $names; do
    dpkg-query -W "$package" >/dev/null 2>&1 || fail "dependency $package is no installed package"
done
echo "deb_package: 1 passed, 0 failed"
