#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

# CPack builds a .deb whose files are laid out for Debian, whose dependencies are Debian
# package names that this machine can satisfy, and which lintian, AppStream's validator
# and the desktop-entry validator accept without errors or warnings.
# Arguments: the build folder, Qt's Japanese catalogue that the program was built with.
set -euo pipefail
SOURCE=$(realpath "$(dirname "$0")/../..")
BUILD=$(realpath "$1")
QM=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
ID=invalid.quorlin.Quorlin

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
    "./usr/share/applications/$ID.desktop" \
    "./usr/share/metainfo/$ID.metainfo.xml" \
    "./usr/share/icons/hicolor/48x48/apps/quorlin.png" \
    "./usr/share/man/man1/quorlin.1.gz" \
    "./usr/share/doc/quorlin/copyright" \
    "./usr/share/doc/quorlin/changelog.gz" \
    "./usr/share/doc/quorlin/THIRD_PARTY.md" \
    "./usr/share/lintian/overrides/quorlin"; do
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

# The extended description is more than the synopsis line.
description=$(dpkg-deb -f "$deb" Description)
[ "$(wc -l <<<"$description")" -ge 4 ] || fail "no extended description: $description"

# Lintian: informational tags are fine, errors and warnings are not (exit status 2).
status=0
lintian --allow-root --fail-on error,warning --display-info "$deb" >"$work/lintian.out" 2>&1 || status=$?
cat "$work/lintian.out"
[ "$status" = 0 ] || fail "lintian reports errors or warnings, or failed (exit $status)"
dpkg-deb -x "$deb" "$work/root"
# The one override is the false match on the Japanese catalogue. The PCRE text that
# lintian reacts to comes from qtbase_ja.qm, whose English source texts include Qt's
# regular-expression errors: the catalogue lies in the program byte for byte, and the
# program holds that text exactly as often as the catalogue does, so nothing else (no
# copy of PCRE) brings it.
overrides=$(grep -v '^#' "$work/root/usr/share/lintian/overrides/quorlin")
[ "$overrides" = "quorlin: embedded-library pcre3 [usr/lib/quorlin/quorlin]" ] \
    || fail "lintian overrides other tags: $overrides"
python3 - "$work/root/usr/lib/quorlin/quorlin" "$QM" <<'PY' || fail "the PCRE text has another source than the catalogue"
import sys
program = open(sys.argv[1], "rb").read()
catalogue = open(sys.argv[2], "rb").read()
text = b"this version of PCRE is not compiled with PCRE_UTF8 support"
assert catalogue in program, "the catalogue is not in the program as it is"
assert catalogue.count(text) >= 1, "the catalogue no longer holds the text"
assert program.count(text) == catalogue.count(text), "the program holds it more often"
PY

# The software centres' metadata and the menu entry, as installed.
root="$work/root/usr/share"
appstreamcli validate --no-net "$root/metainfo/$ID.metainfo.xml" \
    || fail "appstreamcli rejects the metainfo"
desktop-file-validate "$root/applications/$ID.desktop" || fail "the menu entry is not valid"
python3 - "$root/metainfo/$ID.metainfo.xml" "$ID" "$SOURCE/docs" <<'PY' || fail "the metainfo does not match the package"
import os, sys, xml.etree.ElementTree as ET
component = ET.parse(sys.argv[1]).getroot()
app_id, docs = sys.argv[2], sys.argv[3]
assert component.findtext("id") == app_id, component.findtext("id")
assert component.findtext("launchable") == app_id + ".desktop"
assert component.findtext("provides/binary") == "quorlin"
assert component.findtext("project_license") == "GPL-3.0-or-later"
assert component.find("content_rating") is not None
lang = "{http://www.w3.org/XML/1998/namespace}lang"
for tag in ("name", "summary"):
    langs = {e.get(lang) for e in component.findall(tag)}
    assert {None, "ja"} <= langs, f"{tag} lacks English or Japanese: {langs}"
# Every screenshot is one of the pictures in docs/, which are published under their names.
published = {name for _, _, names in os.walk(docs) for name in names}
images = [e.text.rsplit("/", 1)[-1] for e in component.iter("image")]
assert images, "no screenshots"
for image in images:
    assert image in published, f"{image} is not in docs/"
PY
zcat "$root/man/man1/quorlin.1.gz" | grep -q '^\.SH OPTIONS' || fail "the manual page has no OPTIONS"

# The version is the project's (CMakeLists.txt) everywhere the package names it: the
# changelog's latest entry, the metainfo's latest release, the manual page's header.
version=$(dpkg-deb -f "$deb" Version)
changelog=$(zcat "$work/root/usr/share/doc/quorlin/changelog.gz" | dpkg-parsechangelog -l - -S Version)
[ "$changelog" = "$version" ] || fail "the changelog's latest version is $changelog, not $version"
release=$(python3 -c 'import sys, xml.etree.ElementTree as ET
print(ET.parse(sys.argv[1]).getroot().find("releases/release").get("version"))' \
    "$root/metainfo/$ID.metainfo.xml")
[ "$release" = "$version" ] || fail "the metainfo's latest release is $release, not $version"
zcat "$root/man/man1/quorlin.1.gz" | grep -q "^\.TH QUORLIN 1 [0-9-]* \"Quorlin $version\"" \
    || fail "the manual page's header does not name version $version"
echo "deb_package: 1 passed, 0 failed"
