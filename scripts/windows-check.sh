#!/usr/bin/env bash
# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Builds the Windows program on Linux and runs it under Wine: MinGW-w64 cross compilers
# and Qt for Windows built once from Debian's own qt6-base source (cached outside the
# repository, see scripts/windows/qt.sh), then Quorlin and its Windows test suites in
# build/windows, run by CTest under Wine on Xvfb, with a smoke run of the real program;
# then the folder a Windows user gets, build/windows/Quorlin, and its ZIP.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${QUORLIN_BUILD_PACKAGES[@]}" "${QUORLIN_TEST_PACKAGES[@]}" \
    "${QUORLIN_WINDOWS_PACKAGES[@]}"
source scripts/windows/qt.sh
build_windows_qt

translations=$(qmake6 -query QT_INSTALL_TRANSLATIONS)
cmake -S . -B build/windows -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
    -DQUORLIN_WINDOWS_QT="$QUORLIN_WINDOWS_QT" -DCMAKE_PREFIX_PATH="$QUORLIN_WINDOWS_QT" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQUORLIN_QT_TRANSLATIONS_DIR="$translations" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$PWD/scripts/windows/wine-run.sh" \
    -DCMAKE_STRIP=/usr/bin/x86_64-w64-mingw32-strip \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DQUORLIN_E2E_TESTS=OFF
cmake --build build/windows

# A Wine prefix of the run's own, and an X server: Wine's window driver wants one even
# for the headless suites.
export QUORLIN_WINEPREFIX="$PWD/build/windows/wine"
source tests/e2e/lib.sh
e2e_start_display
if [ ! -f "$QUORLIN_WINEPREFIX/system.reg" ]; then
    # Wine links the Windows user's folders (Documents, Desktop, ...) to the home it is
    # created with; a home that outlives the prefix, so that the links never dangle (the
    # file dialogs fail on a dangling one when the prefix is used again).
    mkdir -p "$QUORLIN_WINEPREFIX-home"
    HOME="$QUORLIN_WINEPREFIX-home" WINEPREFIX="$QUORLIN_WINEPREFIX" WINEDEBUG=-all \
        wineboot -i >/dev/null 2>&1
fi
ctest --test-dir build/windows --output-on-failure -j "$(nproc)"

# What a Windows user copies: the folder build/windows/Quorlin (quorlin.exe, quorlin.ico,
# LICENSE.txt, THIRD_PARTY.txt), and the same folder zipped in build/windows/package.
rm -rf build/windows/Quorlin build/windows/package
cmake --install build/windows --prefix build/windows/Quorlin --strip >/dev/null
cpack --config build/windows/CPackConfig.cmake -G ZIP -B build/windows/package >/dev/null
echo "Windows program: build/windows/Quorlin/, $(ls build/windows/package/*.zip)"
