#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

# What the end-to-end tests leave behind: nothing, whatever their session bus started,
# and their result is their own. Each row runs a small test of lib.sh that starts the
# display and the session bus, leaves a process that the bus could have started (it
# carries the test's runtime folder) and a file system mounted in its runtime folder, as
# a desktop's document portal does, then ends with a given status.
# Arguments: none.
set -euo pipefail
# The stand-in for a portal's file system is a tmpfs, which only root may mount.
if [ "$(id -u)" -ne 0 ]; then
    [ "${QUORLIN_REQUIRE_ROOT_TESTS:-}" = 1 ] && { echo "FAIL!  : e2e_cleanup needs root"; exit 1; }
    echo "SKIP   : e2e_cleanup: mounting needs root"
    exit 77
fi
LIB="$(cd "$(dirname "$0")" && pwd)/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/inner.sh" <<'INNER'
source "$1"
e2e_start_display
e2e_start_session_bus
echo "$E2E_WORK" >"$2"
setsid sleep 300 </dev/null >/dev/null 2>&1 &
mkdir -p "$XDG_RUNTIME_DIR/doc"
mount -t tmpfs -o size=64k tmpfs "$XDG_RUNTIME_DIR/doc"
touch "$XDG_RUNTIME_DIR/doc/held"
exit "$3"
INNER

# A stand-in for rm that cannot remove the folder, as when a mount comes back.
mkdir "$work/failing-rm"
cat >"$work/failing-rm/rm" <<'RM'
#!/bin/sh
echo "rm: cannot remove '$2/home/.cache/doc': Is a directory" >&2
exit 1
RM
chmod +x "$work/failing-rm/rm"

failed_rows=()
fail() {
    echo "FAIL: $*" >&2
    [[ " ${failed_rows[*]} " == *" $row_number "* ]] || failed_rows+=("$row_number")
}

# name, the test's exit status, whether removing its folder fails
rows=("passing test:0:no" "failing test:3:no" "passing test whose folder stays:0:yes")
for row_number in "${!rows[@]}"; do
    row=${rows[$row_number]}
    IFS=: read -r name status rm_fails <<<"$row"
    path=$PATH
    [ "$rm_fails" = yes ] && path="$work/failing-rm:$PATH"
    set +e
    PATH=$path bash "$work/inner.sh" "$LIB" "$work/folder" "$status" 2>"$work/stderr"
    got=$?
    set -e
    folder=$(cat "$work/folder")
    [ "$got" = "$status" ] || fail "$name: exit status $got, expected $status"
    if grep -q " $folder" /proc/self/mounts; then
        fail "$name: still mounted: $(grep " $folder" /proc/self/mounts)"
        umount -l "$folder/runtime/doc" || true
    fi
    for pid in $(pgrep -x sleep || true); do
        if tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" |
            grep -qxF "XDG_RUNTIME_DIR=$folder/runtime"; then
            fail "$name: process $pid left running"
            kill "$pid"
        fi
    done
    if [ "$rm_fails" = yes ]; then
        grep -q "^e2e cleanup: $folder not removed: rm: cannot remove" "$work/stderr" ||
            fail "$name: the clean-up problem was not reported: $(cat "$work/stderr")"
        rm -rf "$folder"
    else
        [ ! -e "$folder" ] || fail "$name: $folder was left behind"
        ! grep -q "^e2e cleanup:" "$work/stderr" ||
            fail "$name: a clean-up problem was reported: $(cat "$work/stderr")"
    fi
done
echo "e2e_cleanup: $((${#rows[@]} - ${#failed_rows[@]})) passed, ${#failed_rows[@]} failed"
[ "${#failed_rows[@]}" -eq 0 ]
