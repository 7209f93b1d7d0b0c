#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Draws resources/quorlin.ico (16, 24, 32, 48, 64 and 256 px) and the PNGs of the
# Linux icon theme (resources/icons) with ImageMagick.
# The icon is committed; run this only to change it.
set -euo pipefail
cd "$(dirname "$0")/.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# A sheet of paper with a folded corner, three lines of text and a teal "Q" ring.
convert -size 256x256 xc:none \
    -fill '#f7f4ec' -stroke '#3b4a5a' -strokewidth 10 \
    -draw 'path "M 48,16 L 168,16 L 216,64 L 216,240 L 48,240 Z"' \
    -fill '#d9d3c3' -draw 'path "M 168,16 L 168,64 L 216,64 Z"' \
    -stroke '#7d8a96' -strokewidth 12 \
    -draw 'line 80,92 150,92' -draw 'line 80,128 184,128' -draw 'line 80,164 130,164' \
    -fill none -stroke '#1b8a8f' -strokewidth 22 -draw 'circle 160,188 160,226' \
    -draw 'line 178,206 212,240' \
    -depth 8 "$tmp/q256.png"
for size in 16 24 32 48 64; do
    convert "$tmp/q256.png" -resize ${size}x${size} "$tmp/q$size.png"
done
convert "$tmp/q16.png" "$tmp/q24.png" "$tmp/q32.png" "$tmp/q48.png" "$tmp/q64.png" \
    "$tmp/q256.png" resources/quorlin.ico
for size in 16 24 32 48 64 128 256; do
    convert "$tmp/q256.png" -resize ${size}x${size} -depth 8 "resources/icons/quorlin-$size.png"
done
