#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Installs what is missing, builds the editor and its tests, and runs every test: first
# the checks of what is delivered (the installed tree, the package, the licence notes) in
# build/test, an optimised build without sanitizers, as is delivered; then fuzzes the
# document codec and the text model for a minute each (scripts/fuzz.sh, in build/fuzz);
# then builds the unit and widget suites, the end-to-end tests and the soak in build/asan
# and runs them under AddressSanitizer and UBSan, where a memory fault in what they drive
# is caught too. Each runs once: an optimised run of the suites would only repeat the
# sanitizer build's (the Windows check, scripts/windows-check.sh, runs them optimised).
# Any failure or sanitizer report fails the run. Tests that cannot run here (those that
# need root, the end-to-end tests without Xvfb) are skipped with their reason, listed at
# the end; with QUORLIN_REQUIRE_ROOT_TESTS=1 and QUORLIN_REQUIRE_E2E_TESTS=1 (CI) they
# fail instead.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${QUORLIN_BUILD_PACKAGES[@]}" "${QUORLIN_TEST_PACKAGES[@]}" \
    "${QUORLIN_FUZZ_PACKAGES[@]}"

# Qt Test prints each skipped test as "SKIP   : Test::function(row) reason"; an
# end-to-end test that cannot run prints "SKIP   : NAME: reason" the same way.
skipped=()
collect_skips() {
    local line
    while IFS= read -r line; do
        skipped+=("$1: $line")
    done < <(grep -h '^SKIP' "$1/Testing/Temporary/LastTest.log" 2>/dev/null || true)
}
report_skips() {
    [ ${#skipped[@]} -eq 0 ] && return 0
    echo
    echo "Skipped (${#skipped[@]}), and why:"
    printf '  %s\n' "${skipped[@]}"
}

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
    -DQUORLIN_UNIT_TESTS=OFF -DQUORLIN_E2E_TESTS=OFF
cmake --build build/test
ctest --test-dir build/test --output-on-failure -j "$(nproc)"
collect_skips build/test

bash scripts/fuzz.sh 60

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DQUORLIN_SANITIZE=ON \
    -DQUORLIN_E2E_TESTS=ON
cmake --build build/asan
# The suites share the cores; the end-to-end tests run alone (RUN_SERIAL).
ctest --test-dir build/asan --output-on-failure -j "$(nproc)"
collect_skips build/asan
report_skips
