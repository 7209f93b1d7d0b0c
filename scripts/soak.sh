#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

# A random-input soak of the real program, as a user drives it: the sanitizer build in a
# real X window (Xvfb with openbox), fed real key presses, clicks, drags, the wheel, the
# right-click menu, the menu bar's commands with their questions and file dialogs, an
# input method (IBus with Anthy) and a screen reader's edits (AT-SPI), in rounds of a few
# hundred actions, each round a fresh start of the program. After every few dozen actions
# an oracle checks what cannot be wrong: the program is alive and the sanitizers are
# silent; Save writes exactly the text the window holds (read through AT-SPI) and the
# title loses its mark; an undo gives back an erased character and a redo erases it
# again, and K undos then K redos give back the same text; the caret and the selection
# lie inside the text, on character boundaries. After every Open the window holds the
# file's text. Every other round also has documents of a few megabytes, larger than
# Open's blocks and Save's chunks, and starts by opening and saving one of them. At the
# end of each round the window is closed, and the program must end cleanly (no leak
# report).
#
#   bash scripts/soak.sh [--seed N] [--minutes M] [--round R] [--executable PATH]
#                        [--artifacts DIR] [--trace]
#
# The seed (random when not given) and every action are printed (the action log is kept
# in the artifacts folder): `--seed N --round R` replays round R of that run action by
# action (--trace also logs the text, caret and selection after each). Without --executable it builds and uses the sanitizer build (build/asan).
# An hour: bash scripts/soak.sh --minutes 60
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
seed="" minutes=3 round="" executable="" artifacts="$ROOT/build/soak" trace=""
while [ $# -gt 0 ]; do
    case $1 in
    --seed) seed=$2; shift 2 ;;
    --minutes) minutes=$2; shift 2 ;;
    --round) round=$2; shift 2 ;;
    --executable) executable=$2; shift 2 ;;
    --artifacts) artifacts=$2; shift 2 ;;
    --trace) trace=--trace; shift ;;
    *) echo "soak: unknown argument $1" >&2; exit 2 ;;
    esac
done
[ -n "$seed" ] || seed=$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')

if [ -z "$executable" ]; then
    source "$ROOT/scripts/packages.sh"
    ensure_packages "${QUORLIN_BUILD_PACKAGES[@]}" "${QUORLIN_TEST_PACKAGES[@]}"
    cmake -S "$ROOT" -B "$ROOT/build/asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON \
        -DQUORLIN_SANITIZE=ON -DQUORLIN_E2E_TESTS=ON >/dev/null
    cmake --build "$ROOT/build/asan" --target quorlin
    executable="$ROOT/build/asan/src/quorlin"
fi
executable=$(realpath "$executable")
# As the test suites run under the sanitizers: stop at the first report, look for leaks
# at exit, ignore only the leaks inside system libraries listed in tests/lsan.supp.
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ROOT/tests/lsan.supp:print_suppressions=0}
mkdir -p "$artifacts"
artifacts=$(realpath "$artifacts")

source "$ROOT/tests/e2e/lib.sh"
E2E_ARTIFACTS=$artifacts
e2e_start_display

# A home, runtime folder and session bus of the soak's own: the AT-SPI bus and IBus
# live on it, and nothing of the machine's user is reached (IBus and Anthy learn apart).
e2e_start_session_bus
e2e_start_atspi_bus
e2e_start_ibus

echo "soak: seed $seed, $minutes minutes, $executable"
echo "soak: replay with: bash scripts/soak.sh --seed $seed [--round R]"
args=(--seed "$seed" --minutes "$minutes" --executable "$executable" --work "$E2E_WORK"
    --artifacts "$artifacts")
[ -n "$round" ] && args+=(--round "$round")
[ -n "$trace" ] && args+=("$trace")
# Debian's python3, which has pyatspi; -B: no compiled modules left in the source tree.
PATH=$IBUS_PATH:$PATH /usr/bin/python3 -B "$ROOT/tests/soak/soak.py" "${args[@]}"
