#!/usr/bin/env bash
# Installs what is missing, builds the editor and its tests, and runs every test: first
# in build/test, then fuzzes the document codec for a minute (scripts/fuzz.sh, in
# build/fuzz), then runs the whole suite again under AddressSanitizer and UBSan in
# build/asan. Any failure or sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${QUORLIN_BUILD_PACKAGES[@]}" "${QUORLIN_TEST_PACKAGES[@]}" \
    "${QUORLIN_FUZZ_PACKAGES[@]}"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON
cmake --build build/test
ctest --test-dir build/test --output-on-failure

bash scripts/fuzz.sh 60

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DQUORLIN_SANITIZE=ON
cmake --build build/asan
ctest --test-dir build/asan --output-on-failure
