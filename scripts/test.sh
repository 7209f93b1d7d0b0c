#!/usr/bin/env bash
# Installs what is missing, builds the editor and its tests, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${QUORLIN_BUILD_PACKAGES[@]}" "${QUORLIN_TEST_PACKAGES[@]}"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON
cmake --build build/test
ctest --test-dir build/test --output-on-failure
