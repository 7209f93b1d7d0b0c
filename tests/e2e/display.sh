#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The X server a test of lib.sh talks to is the one it started, even when another test's
# server comes up at the same moment on the display this one is about to take: tests
# and the soak run side by side, and each finds its windows by their title.
# A stand-in for Xvfb lets a rival server (with a screen of another size) start first on
# the display asked for, or on the lowest free one, then starts the real Xvfb.
# Arguments: none.
set -euo pipefail
real=$(command -v Xvfb) || { echo "FAIL!  : e2e_display: Xvfb is missing"; exit 1; }
LIB="$(cd "$(dirname "$0")" && pwd)/lib.sh"
work=$(mktemp -d)
cleanup() {
    [ -s "$work/rival.pid" ] && kill "$(cat "$work/rival.pid")" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/bin"
cat >"$work/bin/Xvfb" <<STUB
#!/usr/bin/env bash
if [[ \$1 == :* ]]; then
    "$real" "\$1" -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
    echo \$! >"$work/rival.pid"
    for _ in \$(seq 100); do
        xdpyinfo -display "\$1" >/dev/null 2>&1 && break
        sleep 0.1
    done
else
    : >"$work/rival.display"
    "$real" -displayfd 4 -screen 0 640x480x24 -nolisten tcp 4>"$work/rival.display" \\
        >/dev/null 2>&1 &
    echo \$! >"$work/rival.pid"
    for _ in \$(seq 100); do
        [ -s "$work/rival.display" ] && break
        sleep 0.1
    done
fi
exec "$real" "\$@"
STUB
chmod +x "$work/bin/Xvfb"

cat >"$work/inner.sh" <<'INNER'
source "$1"
E2E_SCREEN=1000x700x24 e2e_start_display
echo "$DISPLAY"
kill -0 "$E2E_X_PID" && echo "alive" || echo "ended"
xdpyinfo | awk '/dimensions:/ {print $2}'
INNER

PATH="$work/bin:$PATH" bash "$work/inner.sh" "$LIB" >"$work/out" 2>"$work/err" || true
{ read -r display; read -r state; read -r size; } <"$work/out" || true
failed=0
fail() {
    echo "FAIL: $*" >&2
    sed 's/^/test: /' "$work/err" >&2
    failed=1
}
[ -s "$work/rival.pid" ] || fail "the rival server was not started"
[ "${state:-}" = alive ] || fail "the test's own X server (on ${display:-no display}) has ended"
[ "${size:-}" = 1000x700 ] ||
    fail "on ${display:-no display} the test talked to a server of ${size:-no} size, not its own 1000x700"
echo "e2e_display: $((1 - failed)) passed, $failed failed"
exit "$failed"
