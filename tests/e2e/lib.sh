# SPDX-FileCopyrightText: The Quorlin developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Shared helpers for the end-to-end tests: a private X server with a small window
# manager, the real program started in it, and ways to look at what the user sees.
# Usage: source lib.sh; e2e_start EXECUTABLE ARTIFACT_DIR

set -euo pipefail
# Window titles are Japanese: match them as UTF-8 whatever the caller's locale.
export LC_ALL=C.UTF-8
# This folder, for screen.py beside it.
E2E_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

e2e_fail() {
    echo "FAIL: $*" >&2
    # What the program itself reported, a sanitizer's report among it.
    [ -s "${E2E_WORK:-}/app.err" ] && sed 's/^/app: /' "$E2E_WORK/app.err" >&2
    [ -n "${E2E_ARTIFACTS:-}" ] && e2e_screenshot "failure" || true
    exit 1
}

# Ends everything the test started, then removes its folder. A problem here is reported
# on a line of its own and never changes the test's result: the exit status stays the
# test's (set -e is off, and nothing here calls exit).
e2e_cleanup() {
    set +e
    local pid
    for pid in "${E2E_APP_PID:-}" "${E2E_IBUS_PID:-}" "${E2E_FCITX_PID:-}" "${E2E_A11Y_PID:-}" \
        "${E2E_BUS_PID:-}" "${E2E_WM_PID:-}" "${E2E_X_PID:-}"; do
        [ -n "$pid" ] && kill "$pid" 2>/dev/null
    done
    [ -n "${E2E_WORK:-}" ] || return 0
    # What the session bus started by itself (activated services) carries the test's
    # runtime folder in its environment, as does whatever those started in turn. Mozc's
    # IBus engine starts its server again when it dies: looked for until none is left.
    for _ in 1 2 3; do
        [ -n "$(e2e_strays)" ] || break
        e2e_kill_strays TERM
        sleep 0.2
        e2e_kill_strays KILL
        sleep 0.1
    done
    local strays
    strays=$(e2e_strays)
    [ -z "$strays" ] || echo "e2e cleanup: still running: $strays" >&2
    e2e_unmount_all
    rm -rf "$E2E_WORK" 2>"$E2E_WORK.rm-error" ||
        echo "e2e cleanup: $E2E_WORK not removed: $(head -n 3 "$E2E_WORK.rm-error" | tr '\n' ' ')" >&2
    rm -f "$E2E_WORK.rm-error"
    return 0
}

# "PID (NAME)" of each process other than this shell whose environment names the
# test's runtime folder.
e2e_strays() {
    local environ pid found=()
    # One grep over every process, without the variable itself, so that it never finds
    # itself (a process each would take seconds on a busy machine).
    for environ in $(env -u XDG_RUNTIME_DIR grep -lzxF "XDG_RUNTIME_DIR=$E2E_WORK/runtime" \
        /proc/[0-9]*/environ 2>/dev/null); do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        [ "$pid" = "$$" ] || [ "$pid" = "$BASHPID" ] || [ ! -e "/proc/$pid" ] && continue
        found+=("$pid ($(cat "/proc/$pid/comm" 2>/dev/null))")
    done
    echo "${found[*]}"
}

e2e_kill_strays() {
    local signal=$1 entry
    for entry in $(e2e_strays | grep -o '[0-9]\+ (' | tr -d ' ('); do
        kill "-$signal" "$entry" 2>/dev/null
    done
}

# Unmounts what is still mounted inside the test's folder (such as a FUSE file system a
# desktop service mounted in the runtime folder), innermost first.
e2e_unmount_all() {
    local mount_point
    while read -r mount_point; do
        if command -v fusermount3 >/dev/null; then
            fusermount3 -u -z "$mount_point" 2>/dev/null
        elif command -v fusermount >/dev/null; then
            fusermount -u -z "$mount_point" 2>/dev/null
        fi
        if grep -q " $mount_point " /proc/self/mounts; then
            umount -l "$mount_point" 2>/dev/null ||
                echo "e2e cleanup: still mounted: $mount_point" >&2
        fi
    done < <(awk -v work="$E2E_WORK/" 'index($2, work) == 1 { print $2 }' /proc/self/mounts | sort -r)
}

# Starts Xvfb (screen E2E_SCREEN, 1920x1080x24 unless set) on a free display number,
# with openbox so that closing a window sends
# the program a real close request (WM_DELETE_WINDOW).
e2e_start_display() {
    E2E_WORK=$(mktemp -d)
    trap e2e_cleanup EXIT
    # A runtime folder of the test's own for everything it starts, so that nothing meets
    # the machine's user session, and cleaning up finds all of it.
    export XDG_RUNTIME_DIR="$E2E_WORK/runtime"
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    # Xvfb takes a free display number itself and writes it once it accepts clients. A
    # number picked here could be taken by another test's server before this one starts
    # on it; this one would then fail and the test drive the other's windows.
    : >"$E2E_WORK/display"
    Xvfb -displayfd 3 -screen 0 "${E2E_SCREEN:-1920x1080x24}" -nolisten tcp \
        3>"$E2E_WORK/display" >"$E2E_WORK/xvfb.log" 2>&1 &
    E2E_X_PID=$!
    local display=""
    for _ in $(seq 200); do
        display=$(tr -dc '0-9' <"$E2E_WORK/display")
        [ -n "$display" ] && break
        kill -0 "$E2E_X_PID" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$display" ] || ! kill -0 "$E2E_X_PID" 2>/dev/null; then
        sed 's/^/Xvfb: /' "$E2E_WORK/xvfb.log" >&2
        e2e_fail "no X server could be started"
    fi
    export DISPLAY=":$display"
    xdpyinfo >/dev/null 2>&1 || e2e_fail "the X server on $DISPLAY does not answer"
    openbox --sm-disable >"$E2E_WORK/openbox.log" 2>&1 &
    E2E_WM_PID=$!
    sleep 0.5
    # A home of the test's own for the program: what it leaves there can be checked,
    # and nothing the machine's user has can reach it.
    export HOME="$E2E_WORK/home" XDG_CONFIG_HOME="$E2E_WORK/home/.config"
    mkdir -p "$XDG_CONFIG_HOME"
}

# Starts the program from a working folder of its own; sets E2E_APP_PID, E2E_WINDOW.
e2e_start_app() {
    local executable=$1
    # The arguments must change nothing: neither open the file nor reach Qt, which
    # would otherwise take "-platform offscreen" and never show a window on the display.
    echo "not to be opened" >"$E2E_WORK/argument.txt"
    (cd "$E2E_WORK" && exec env -u QT_QPA_PLATFORM \
        "$executable" -platform offscreen argument.txt \
        >"$E2E_WORK/app.out" 2>"$E2E_WORK/app.err") &
    E2E_APP_PID=$!
    E2E_WINDOW=$(e2e_wait_window "^Quorlin$") || { cat "$E2E_WORK/app.err" >&2; e2e_fail "the main window did not appear"; }
}

# Prints the id of the first visible window whose title matches the pattern.
e2e_wait_window() {
    local pattern=$1 id
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1 || true)
        if [ -n "$id" ]; then
            sleep 0.3 # let it paint
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

e2e_title() { xdotool getwindowname "$1"; }

# Waits until the window's title equals the text.
e2e_expect_title() {
    local window=$1 expected=$2 title=""
    for _ in $(seq 100); do
        title=$(e2e_title "$window" 2>/dev/null || true)
        [ "$title" = "$expected" ] && return 0
        sleep 0.1
    done
    e2e_fail "title is '$title', expected '$expected'"
}

# Client-area size as WIDTHxHEIGHT.
e2e_size() {
    xwininfo -id "$1" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'
}

# Runs the menu bar's entry number N (0: 新規作成, 1: 開く, 2: 保存, 3: 名前を付けて保存)
# from the keyboard, as a user can: Alt moves to the bar, Right steps along it.
e2e_menu() {
    local window=$1 index=$2 keys=()
    for _ in $(seq "$index"); do keys+=(Right); done
    e2e_key "$window" alt
    sleep 0.2
    xdotool key --delay 30 "${keys[@]}" Return
}

# Presses keys in a window the way a user does: the window gets the focus, then real
# key events (XTEST) go to it, so the window may close on the key without an error.
e2e_key() {
    local window=$1
    shift
    xdotool windowactivate --sync "$window"
    xdotool key --delay 30 "$@"
}

# Waits until the clipboard or the primary selection (WHICH: clipboard, primary) holds
# EXPECTED; otherwise fails with MESSAGE and what it does hold.
e2e_expect_selection() {
    local which=$1 expected=$2 message=$3 held=""
    for _ in $(seq 50); do
        held=$(xclip -o -selection "$which" 2>/dev/null || true)
        [ "$held" = "$expected" ] && return 0
        sleep 0.1
    done
    [ "$which" = primary ] && which="primary selection"
    e2e_fail "$message: the $which holds '$held', expected '$expected'"
}

# The main window's text, selected with Ctrl+A and then not (DESELECT, a key that drops
# the selection), each on a screenshot taken once the screen has had time to follow
# ($E2E_WORK/selected.ppm, unselected.ppm); screen.py COMMAND looks at the two and prints
# what it found (see screen.py for COMMAND ARGS...). Tried again while it answers RETRY
# (a window painted late); when it fails, its complaint is in $E2E_WORK/screen.err.
e2e_selection_block() {
    local deselect=$1 command=$2
    shift 2
    for _ in $(seq 10); do
        sleep 0.3
        # Called in $(...) || ...: no set -e here, a failed step ends it by hand.
        e2e_key "$E2E_WINDOW" ctrl+a 2>"$E2E_WORK/screen.err" || return 1
        sleep 0.3
        import -window root -depth 8 "$E2E_WORK/selected.ppm" 2>"$E2E_WORK/screen.err" || return 1
        e2e_key "$E2E_WINDOW" "$deselect" 2>"$E2E_WORK/screen.err" || return 1
        sleep 0.3
        import -window root -depth 8 "$E2E_WORK/unselected.ppm" 2>"$E2E_WORK/screen.err" || return 1
        /usr/bin/python3 "$E2E_LIB_DIR/screen.py" "$command" "$E2E_WORK/selected.ppm" \
            "$E2E_WORK/unselected.ppm" "$@" 2>"$E2E_WORK/screen.err" && return 0
        grep -q '^RETRY' "$E2E_WORK/screen.err" || return 1
    done
    return 1
}

e2e_screenshot() {
    mkdir -p "$E2E_ARTIFACTS"
    import -window root "$E2E_ARTIFACTS/$1.png"
}

# The program's main window with its frame, as the user sees it: NAME.png.
e2e_screenshot_window() {
    local frame geometry
    mkdir -p "$E2E_ARTIFACTS"
    # The window manager's frame is the window's parent.
    frame=$(xwininfo -children -id "$E2E_WINDOW" | awk '/Parent window id/ {print $4}')
    geometry=$(xwininfo -id "$frame" | awk '
        /Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
        /Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h "+" x "+" y}')
    import -window root -crop "$geometry" +repage "$E2E_ARTIFACTS/$1.png"
}

# Waits for the program to end and sets E2E_APP_STATUS to its exit status. Called in
# the shell that started the program, not in $(...): only that shell can wait for it,
# a subshell gets a made-up status.
e2e_wait_exit() {
    local status=0
    for _ in $(seq 100); do
        if ! kill -0 "$E2E_APP_PID" 2>/dev/null; then
            wait "$E2E_APP_PID" || status=$?
            E2E_APP_PID=
            E2E_APP_STATUS=$status
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# Closes the window while the document has unsaved changes and answers No: the question
# must be asked and the program end cleanly. In the shell that started the program, as
# e2e_wait_exit.
e2e_close_discarding() {
    wmctrl -i -c "$E2E_WINDOW"
    local question
    question=$(e2e_wait_window '^確認$') || e2e_fail "closing with unsaved changes asked nothing"
    e2e_key "$question" n
    e2e_wait_exit || e2e_fail "the program did not end after No"
    [ "$E2E_APP_STATUS" = 0 ] || e2e_fail "exit status $E2E_APP_STATUS"
}

# The program keeps no state between runs: nothing of it (such as Qt's file-dialog
# history) may be left in the test's home.
e2e_expect_no_state_left() {
    local left
    # libdbus's own note of the session bus it started is not the program's state.
    left=$(find "$HOME" -type f -not -path "$HOME/.dbus/*" 2>/dev/null | sed "s|^$HOME/||")
    [ -z "$left" ] || e2e_fail "the program left state behind: $left"
}

# A session bus, a home and runtime, configuration and cache folders of the test's own,
# shared by what it starts on the bus (IBus, the AT-SPI bus) and the program.
#
# The bus starts on demand only the settings service (dconf, which gsettings writes
# through), not whatever desktop services the machine has installed: a document portal,
# for one, would mount a file system in the test's folder.
e2e_start_session_bus() {
    export HOME="$E2E_WORK/home" XDG_CONFIG_HOME="$E2E_WORK/home/.config"
    export XDG_CACHE_HOME="$E2E_WORK/home/.cache"
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$E2E_WORK/bus-services"
    local service=/usr/share/dbus-1/services/ca.desrt.dconf.service
    [ -f "$service" ] && cp "$service" "$E2E_WORK/bus-services/"
    cat >"$E2E_WORK/session-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=$XDG_RUNTIME_DIR</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$E2E_WORK/bus-services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    eval "$(dbus-launch --sh-syntax --config-file="$E2E_WORK/session-bus.conf")"
    E2E_BUS_PID=$DBUS_SESSION_BUS_PID
}

# The AT-SPI accessibility bus, registered on the session bus, where the program (with
# QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1) and a screen reader's client meet.
e2e_start_atspi_bus() {
    [ -x /usr/libexec/at-spi-bus-launcher ] ||
        e2e_fail "at-spi2-core is missing (scripts/packages.sh lists it)"
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$E2E_WORK/at-spi.log" 2>&1 &
    E2E_A11Y_PID=$!
    local address=""
    for _ in $(seq 100); do
        kill -0 "$E2E_A11Y_PID" 2>/dev/null || break
        address=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
            org.a11y.Bus.GetAddress 2>/dev/null | tr -d '[:space:]' || true)
        [ -n "$address" ] && return 0
        sleep 0.1
    done
    cat "$E2E_WORK/at-spi.log" >&2
    e2e_fail "the AT-SPI bus did not start"
}

# Mozc's servers refuse to run as root. As root, the test runs again as an ordinary user
# made for the tests (quorlin-e2e), from a folder of copies it can read: the script, this
# library, the sanitizer's suppressions and, where the build folder is closed to it, the
# program; its screenshots are copied back into the artifacts folder, and this shell ends
# with the test's status. Not as root, it returns and the test goes on as the current user.
# Usage, first thing in a script: e2e_as_test_user "$0" EXECUTABLE ARTIFACTS [ARGS...]
e2e_as_test_user() {
    local script=$1 executable=$2 artifacts=$3
    shift 3
    [ "$(id -u)" -eq 0 ] || return 0
    local user=quorlin-e2e stage status=0 option suppressions="" lsan=${LSAN_OPTIONS:-}
    if ! id -u "$user" >/dev/null 2>&1; then
        useradd --create-home --user-group --shell /bin/bash "$user" ||
            e2e_fail "no user could be made for the test (useradd $user)"
    fi
    stage=$(mktemp -d)
    chmod 755 "$stage"
    cp "$E2E_LIB_DIR/lib.sh" "$script" "$stage/"
    executable=$(realpath "$executable")
    if ! runuser -u "$user" -- test -x "$executable"; then
        cp "$executable" "$stage/quorlin"
        executable=$stage/quorlin
    fi
    local options=()
    IFS=: read -ra options <<<"$lsan"
    for option in "${options[@]}"; do
        if [[ $option == suppressions=* ]]; then suppressions=${option#suppressions=}; fi
    done
    if [ -n "$suppressions" ]; then
        cp "$suppressions" "$stage/lsan.supp"
        lsan=${lsan//"$suppressions"/"$stage/lsan.supp"}
    fi
    mkdir "$stage/artifacts"
    chown "$user:" "$stage/artifacts"
    runuser -u "$user" -- env LSAN_OPTIONS="$lsan" \
        bash "$stage/$(basename "$script")" "$executable" "$stage/artifacts" "$@" || status=$?
    mkdir -p "$artifacts"
    cp -r "$stage/artifacts/." "$artifacts/" 2>/dev/null
    rm -rf "$stage"
    exit "$status"
}

# The text area's whole text (not empty), as Ctrl+A Ctrl+C puts it on the clipboard.
e2e_text() {
    local held=stale
    printf 'stale' | xclip -selection clipboard
    e2e_key "$E2E_WINDOW" ctrl+a ctrl+c
    for _ in $(seq 50); do
        held=$(xclip -o -selection clipboard 2>/dev/null || true)
        [ "$held" != stale ] && break
        sleep 0.1
    done
    printf '%s' "$held"
}

# Waits up to 10 s for a line matching PATTERN (grep's) in FILE, written by the process
# PID, which must stay alive meanwhile; fails if the line never comes.
e2e_wait_for_line() {
    local file=$1 pattern=$2 pid=$3
    for _ in $(seq 100); do
        grep -q "$pattern" "$file" 2>/dev/null && return 0
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    grep -q "$pattern" "$file" 2>/dev/null
}

# Fails unless the text area holds EXPECTED (read as e2e_text reads it); WHEN says
# after what, at the start of the message.
e2e_expect_text() {
    local text
    text=$(e2e_text)
    [ "$text" = "$1" ] || e2e_fail "$2, the text is '$text', expected '$1'"
}

# IBus with the Anthy engine in hiragana mode, for the display and the session bus; sets
# IBUS_ADDRESS_FILE for the program (without it Qt's IBus plugin finds no bus and falls
# back to plain keys) and IBUS_PATH. The engine is a Python program of Debian's: it needs
# Debian's own python3 first on PATH.
#
# Anthy keeps what it learns from conversions in .anthy of the user's home in the password
# database, whatever HOME says. A test's conversions there would change what the next
# run's conversions give (and the user's own), so the daemon and the engine run in a mount
# namespace of their own with an empty folder over that home (they use the test's HOME).
# Arguments are passed on to ibus-daemon (--xim: its X input method server as well).
e2e_start_ibus() {
    export IBUS_PATH=/usr/bin:/bin:/usr/sbin:/sbin
    PATH=$IBUS_PATH gsettings set org.freedesktop.ibus.engine.anthy.common input-mode 0
    local anthy isolate=(unshare --mount)
    anthy=$(getent passwd "$(id -u)" | cut -d: -f6)
    [ -d "$anthy" ] || e2e_fail "the user's home $anthy is missing"
    [ "$(id -u)" -eq 0 ] || isolate=(unshare --mount --map-current-user)
    "${isolate[@]}" true 2>/dev/null ||
        e2e_fail "no mount namespace for IBus to learn in apart (unshare)"
    # No panel and no emoji extension: the extension is a desktop application, which looks
    # for a session manager and the desktop portal as it starts.
    # shellcheck disable=SC2016
    "${isolate[@]}" sh -c 'mount -t tmpfs tmpfs "$1" && shift && exec "$@"' sh "$anthy" \
        env PATH="$IBUS_PATH" ibus-daemon --panel disable --emoji-extension disable --replace \
        --single --cache refresh "$@" \
        >"$E2E_WORK/ibus.log" 2>&1 &
    E2E_IBUS_PID=$!
    e2e_wait_ibus_address
}

# IBus with the Mozc engine, in hiragana from the start (Mozc's own default is Latin);
# what Mozc learns stays in the test's XDG_CONFIG_HOME. Then: e2e_ibus_engine mozc-jp.
e2e_start_ibus_mozc() {
    export IBUS_PATH=/usr/bin:/bin:/usr/sbin:/sbin
    [ -x /usr/lib/ibus-mozc/ibus-engine-mozc ] ||
        e2e_fail "ibus-mozc is missing (scripts/packages.sh lists it)"
    PATH=$IBUS_PATH gsettings set org.freedesktop.ibus.general preload-engines "['mozc-jp']"
    # The engine lists only the engines this file names.
    mkdir -p "$XDG_CONFIG_HOME/mozc"
    cat >"$XDG_CONFIG_HOME/mozc/ibus_config.textproto" <<CONFIG
engines {
  name : "mozc-jp"
  longname : "Mozc"
  layout : "default"
  layout_variant : ""
  layout_option : ""
  rank : 80
}
active_on_launch: True
CONFIG
    env PATH="$IBUS_PATH" ibus-daemon --panel disable --emoji-extension disable --replace \
        --single --cache refresh >"$E2E_WORK/ibus.log" 2>&1 &
    E2E_IBUS_PID=$!
    e2e_wait_ibus_address
}

# fcitx5 with Mozc as the only input method, so that every window starts on it, in
# hiragana; the program then needs QT_IM_MODULE=fcitx.
e2e_start_fcitx5_mozc() {
    command -v fcitx5 >/dev/null || e2e_fail "fcitx5 is missing (scripts/packages.sh lists it)"
    mkdir -p "$XDG_CONFIG_HOME/fcitx5"
    cat >"$XDG_CONFIG_HOME/fcitx5/profile" <<PROFILE
[Groups/0]
Name=Default
Default Layout=us
DefaultIM=mozc

[Groups/0/Items/0]
Name=mozc
Layout=

[GroupOrder]
0=Default
PROFILE
    fcitx5 --disable=wayland,waylandim,kimpanel,notificationitem >"$E2E_WORK/fcitx5.log" 2>&1 &
    E2E_FCITX_PID=$!
    for _ in $(seq 100); do
        fcitx5-remote >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    cat "$E2E_WORK/fcitx5.log" >&2
    e2e_fail "fcitx5 did not start"
}

# Waits for the address ibus-daemon writes, and hands it to the program.
e2e_wait_ibus_address() {
    local address_file=""
    for _ in $(seq 100); do
        address_file=$(ls "$XDG_CONFIG_HOME"/ibus/bus/*-unix-"${DISPLAY#:}" 2>/dev/null | head -n 1 || true)
        [ -n "$address_file" ] && break
        sleep 0.1
    done
    [ -n "$address_file" ] || { cat "$E2E_WORK/ibus.log" >&2; e2e_fail "ibus-daemon wrote no address"; }
    export IBUS_ADDRESS_FILE=$address_file
}

# Switches IBus to an engine (anthy, xkb:us::eng), waiting until it is in use.
e2e_ibus_engine() {
    local engine=$1
    for _ in $(seq 100); do
        PATH=$IBUS_PATH ibus engine "$engine" >/dev/null 2>&1 || true
        [ "$(PATH=$IBUS_PATH ibus engine 2>/dev/null)" = "$engine" ] && return 0
        sleep 0.2
    done
    cat "$E2E_WORK/ibus.log" >&2
    e2e_fail "IBus could not switch to the $engine engine"
}
