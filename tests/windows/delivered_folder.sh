#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

# What a Windows user gets: `cmake --install` and the CPack ZIP of the cross build hold
# one folder with quorlin.exe, its icon, the licence and the third-party notices, and
# the program needs nothing beside it but Windows' own DLLs.
# Arguments: the Windows build folder.
set -euo pipefail
SOURCE=$(realpath "$(dirname "$0")/../..")
BUILD=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$BUILD" --prefix "$work/Quorlin" --strip >/dev/null
folder=$(cd "$work/Quorlin" && find . -type f | sort | tr '\n' ' ')
[ "$folder" = "./LICENSE.txt ./THIRD_PARTY.txt ./quorlin.exe ./quorlin.ico " ] \
    || fail "the folder holds: $folder"
cmp -s "$work/Quorlin/LICENSE.txt" "$SOURCE/LICENSE" || fail "LICENSE.txt is not the licence"
cmp -s "$work/Quorlin/THIRD_PARTY.txt" "$SOURCE/THIRD_PARTY.md" || fail "THIRD_PARTY.txt is not the notices"
cmp -s "$work/Quorlin/quorlin.ico" "$SOURCE/resources/quorlin.ico" || fail "quorlin.ico differs"
file "$work/Quorlin/quorlin.exe" | grep -q 'PE32+ executable (GUI) x86-64' \
    || fail "quorlin.exe: $(file "$work/Quorlin/quorlin.exe")"
# Statically linked: only Windows' own DLLs are imported, no Qt, GCC or pthread DLL.
dlls=$(x86_64-w64-mingw32-objdump -p "$work/Quorlin/quorlin.exe" | sed -n 's/^\tDLL Name: //p')
[ -n "$dlls" ] || fail "no imports read"
if grep -i -E 'qt6|libstdc|libgcc|winpthread|zlib|freetype|harfbuzz|png|pcre' <<<"$dlls"; then
    fail "quorlin.exe needs a DLL that Windows does not have"
fi

cpack --config "$BUILD/CPackConfig.cmake" -G ZIP -B "$work/package" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
zip=$(ls "$work"/package/quorlin-*.zip)
listing=$(python3 -c 'import sys, zipfile; print(" ".join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))' "$zip")
top=$(basename "$zip" .zip)
[ "$listing" = "$top/LICENSE.txt $top/THIRD_PARTY.txt $top/quorlin.exe $top/quorlin.ico" ] \
    || fail "the ZIP holds: $listing"
echo "delivered_folder: 1 passed, 0 failed"
