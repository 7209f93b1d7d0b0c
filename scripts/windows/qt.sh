# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Builds Qt 6.4.2 for Windows (static, MinGW-w64) once from Debian's own qt6-base source
# package and caches it under $QUORLIN_WINDOWS_CACHE. Sourced by windows-check.sh, which has
# already installed the cross toolchain and Debian's Qt host tools.

QUORLIN_WINDOWS_CACHE=${QUORLIN_WINDOWS_CACHE:-/var/cache/quorlin/windows}
QUORLIN_WINDOWS_QT_VERSION=6.4.2
# Bump when the configuration below changes, so a cached Qt built differently is rebuilt.
QUORLIN_WINDOWS_QT_RECIPE=2
QUORLIN_WINDOWS_QT="$QUORLIN_WINDOWS_CACHE/qt-$QUORLIN_WINDOWS_QT_VERSION-r$QUORLIN_WINDOWS_QT_RECIPE"

# apt-get source needs a deb-src twin of the Debian archive this machine already uses.
ensure_deb_src() {
    if grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
        return 0
    fi
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    local list stanzas=""
    for list in /etc/apt/sources.list.d/*.sources; do
        [ -f "$list" ] || continue
        grep -q '^URIs:.*debian' "$list" || continue
        # The Debian stanzas, deb → deb-src.
        stanzas+=$(sed -n '/^Types: deb$/,/^$/p' "$list" | sed 's/^Types: deb$/Types: deb-src/')
        stanzas+=$'\n\n'
    done
    if [ -n "$stanzas" ]; then
        printf '%s' "$stanzas" | "${sudo[@]}" tee /etc/apt/sources.list.d/quorlin-deb-src.sources >/dev/null
    fi
    if [ -f /etc/apt/sources.list ]; then
        grep -E '^deb [^ ]+debian' /etc/apt/sources.list | sed 's/^deb /deb-src /' \
            | "${sudo[@]}" tee /etc/apt/sources.list.d/quorlin-deb-src.list >/dev/null
    fi
    "${sudo[@]}" apt-get update
}

build_windows_qt() {
    if [ -f "$QUORLIN_WINDOWS_QT/.complete" ]; then
        echo "Windows Qt: cached in $QUORLIN_WINDOWS_QT"
        return 0
    fi
    local started=$SECONDS
    local work="$QUORLIN_WINDOWS_CACHE/work"
    rm -rf "$work" && mkdir -p "$work"
    ensure_deb_src
    (cd "$work" && apt-get source --download-only qt6-base)
    tar -C "$work" -xf "$work"/qt6-base_"$QUORLIN_WINDOWS_QT_VERSION"*.orig.tar.xz
    local src="$work/qtbase-everywhere-src-$QUORLIN_WINDOWS_QT_VERSION"
    # Two conditions in the Windows platform plugin that 6.4.2 gets wrong with OpenGL and
    # Direct2D off: it still reaches for the dynamic-GL and DirectWrite-3 classes.
    sed -i 's/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' \
        "$src/src/plugins/platforms/windows/qwindowswindow.cpp"
    sed -i 's/^#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/' \
        "$src/src/plugins/platforms/windows/qwindowsintegration.cpp"
    local features=() feature
    # Only Core, Gui, Widgets, Test and the Windows and offscreen platform plugins. Debian's
    # source has no wintab (tabletevent) and no sqlite (sql).
    for feature in sql network dbus printsupport opengl vulkan concurrent xml tabletevent \
        direct2d system_freetype system_zlib system_pcre2 system_harfbuzz system_png \
        system_jpeg system_doubleconversion; do
        features+=("-DFEATURE_$feature=OFF")
    done
    # Nor the parts of those that neither the program nor its tests use: they would only
    # lengthen a build on a new machine. What the program needs is still there when it and
    # its tests compile (a header of a feature turned off refuses to) and the Windows
    # suites pass. Kept: the file dialog with its views, the message box, the menus, the
    # Fusion style (the offscreen tests') and the Vista style with what it refers to (the
    # input dialog, the table view), PNG (the styles' pictures) and ICO (the window icon).
    for feature in graphicsview graphicseffect mdiarea dockwidget calendarwidget \
        datetimeedit dial lcdnumber splashscreen toolbox wizard fontdialog colordialog \
        errormessage progressdialog syntaxhighlighter undoview textbrowser \
        keysequenceedit fontcombobox commandlinkbutton columnview datawidgetmapper \
        tablewidget treewidget listwidget \
        textmarkdownreader textmarkdownwriter textodfwriter pdf movie gif jpeg \
        imageformat_ppm imageformat_xbm picture systemtrayicon undogroup undostack undocommand \
        style_stylesheet cssparser sharedmemory systemsemaphore timezone mimetype \
        jalalicalendar islamiccivilcalendar hijricalendar; do
        features+=("-DFEATURE_$feature=OFF")
    done
    cmake -S "$src" -B "$work/build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$QUORLIN_WINDOWS_QT" \
        -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DBUILD_SHARED_LIBS=OFF -DFEATURE_static_runtime=ON \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
        -DFEATURE_freetype=ON -DFEATURE_testlib=ON "${features[@]}" || return 1
    # Also where the caller runs without set -e: a failed build is never marked complete.
    cmake --build "$work/build" --parallel "$(nproc)" || return 1
    cmake --install "$work/build" || return 1
    touch "$QUORLIN_WINDOWS_QT/.complete"
    rm -rf "$work"
    echo "Windows Qt: built in $((SECONDS - started)) s"
}
