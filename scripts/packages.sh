# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Debian packages the project needs, and a helper that installs only the missing ones.
# Sourced by run.sh and test.sh.

QUORLIN_BUILD_PACKAGES=(
    cmake ninja-build g++ qt6-base-dev qt6-qpa-plugins
    libxcb1-dev # to hand the X server the wait cursor while a long command runs
    qt6-translations-l10n # Qt's own Japanese texts, built into the program
    fonts-noto-cjk # a Japanese monospace font for the text area on Linux
)
QUORLIN_TEST_PACKAGES=(
    xvfb xauth x11-utils xdotool wmctrl openbox imagemagick xclip
    x11-xserver-utils # xmodmap: the soak puts the characters it types on keys of their own
    dpkg-dev file desktop-file-utils # building and checking the .deb and the menu entry
    lintian appstream man-db # the .deb against Debian's policy, the software-centre
                             # metadata, the manual page
    reuse # every file states its licence
    ibus ibus-anthy dbus-x11 # typing Japanese through a real input method
    ibus-mozc fcitx5 fcitx5-mozc fcitx5-frontend-qt6 # and through Mozc, with IBus and with
                                                     # fcitx5 (Qt 6's fcitx5 plugin)
    at-spi2-core python3-pyatspi # the text area read by a screen reader's client over AT-SPI
    orca speech-dispatcher # what the Orca screen reader would say (its dummy voice module)
)
# The Windows build, compiled here and run under Wine (scripts/windows-check.sh).
QUORLIN_WINDOWS_PACKAGES=(
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 # Qt needs the POSIX thread model
    qt6-base-dev-tools # the host tools (moc, rcc, uic) of the Windows Qt build
    wine64 wine xz-utils # xz-utils: the Qt source tarball
    locales # ja_JP's source, compiled by the input-method test for Wine's Japanese locale
)
# The codec's fuzz target: Clang with libFuzzer and the sanitizer runtimes.
QUORLIN_FUZZ_PACKAGES=(
    clang-14 libclang-rt-14-dev
)

ensure_packages() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends \
        "${missing[@]}"
}
