#!/usr/bin/env bash
# Smoke test of the window on Windows: builds the Windows zip
# (scripts/build-windows.sh, into build-win or WINDOWS_BUILD_DIR), unpacks it
# and runs its korvane.exe under Wine on a virtual X display, against the
# switch simulator (built into build or SIM_BUILD_DIR): korvane.ini beside the
# program names COM5, which Wine leads to the simulator's pseudo-terminal.
# What the window shows is read from the log pane through the clipboard, what
# the switch heard from the simulator's record, the line settings from the
# terminal's side. Last, korvane.ini names rfc2217:// on a ser2net here that
# serves the simulator's terminal. Exits non-zero on any failure.
#
# --program-dir DIR: runs the korvane.exe in DIR instead, a folder inside the
# Wine prefix that WINEPREFIX names (an installed copy), with the port from
# whichever korvane.ini the caller has put in place for COM5; the zip is then
# neither built nor unpacked.
#
# Skipped (exit 0) when KORVANE_QT_MINGW does not name a static Qt 6 for
# MinGW-w64. Installs the rest from Debian's packages when missing.
#
# --screenshot: also saves the main window, with a few commands in its log,
# as docs/screenshots/windows-main-window.png.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/x-display.sh

screenshot=""
program_dir=""
while [ $# -gt 0 ]; do
    case $1 in
        --screenshot) screenshot=$PWD/docs/screenshots/windows-main-window.png ;;
        --program-dir) program_dir=$(realpath "${2:?--program-dir names a folder}") && shift ;;
        *) echo "usage: test-windows-window.sh [--screenshot] [--program-dir DIR]" >&2 && exit 2 ;;
    esac
    shift
done

if [ -z "${KORVANE_QT_MINGW:-}" ]; then
    cat <<'EOF'
test-windows-window.sh: skipped, no Qt for MinGW-w64. Set KORVANE_QT_MINGW to a
static Qt 6 built for x86_64-w64-mingw32 (its folder or an archive of it), e.g.
    KORVANE_QT_MINGW=../shared/qt6-mingw/ scripts/test-windows-window.sh
The README says how to build one.
EOF
    exit 0
fi

packages=(wine wine64 xvfb x11-utils openbox xdotool xclip ser2net python3 icoutils)
[ -z "$screenshot" ] || packages+=(imagemagick)
scripts/install-missing.sh "${packages[@]}"

win_dir=${WINDOWS_BUILD_DIR:-build-win}
sim_dir=${SIM_BUILD_DIR:-build}
[ -n "$program_dir" ] || BUILD_DIR=$win_dir scripts/build-windows.sh >/dev/null
"$PWD/scripts/setup.sh"
BUILD_DIR=$sim_dir TARGETS=korvane-switch-sim scripts/build.sh >/dev/null
sim=$PWD/$sim_dir/bin/korvane-switch-sim
zips=("$PWD/$win_dir"/korvane-*-windows-x64.zip)

# The Wine prefix outlives a run (making one takes a while); the rest is fresh.
work=$PWD/$win_dir/window-test
if [ -z "$program_dir" ]; then
    export WINEPREFIX=$PWD/$win_dir/wineprefix-window
elif [ -z "${WINEPREFIX:-}" ]; then
    echo "test-windows-window.sh: --program-dir needs WINEPREFIX, the prefix it lies in" >&2
    exit 2
fi
export WINEDEBUG=-all
# No installer for Wine's .NET and HTML engines in a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$work"
mkdir -p "$work"
cd "$work"
if [ -n "$program_dir" ]; then
    app=$program_dir
else
    cmake -E tar xf "${zips[0]}"
    app=$(basename "${zips[0]}" .zip)
fi

# One file each: only DLLs of Windows itself, no MinGW runtime, no Qt; stripped.
for program in korvane.exe korvanectl.exe; do
    x86_64-w64-mingw32-objdump -p "$app/$program" | sed -n 's/^\s*DLL Name: //p' > imports.txt
    [ -s imports.txt ] || { echo "$program: no import table" >&2; exit 1; }
    if grep -iE '^(lib|qt)' imports.txt; then
        echo "test-windows-window.sh: FAIL: $program needs the DLLs above beside it" >&2
        exit 1
    fi
    if x86_64-w64-mingw32-objdump -h "$app/$program" | grep -qF .debug_; then
        echo "test-windows-window.sh: FAIL: $program keeps its debug sections" >&2
        exit 1
    fi
done
echo "korvane.exe and korvanectl.exe need no DLL beside them"
# Explorer and shortcuts show the icon the program file carries.
if ! wrestool -l --type=group_icon "$app/korvane.exe" 2>/dev/null | grep -q .; then
    echo "test-windows-window.sh: FAIL: korvane.exe carries no icon" >&2
    exit 1
fi
# The licence, and what the programs owe the libraries linked into them.
for check in "LICENSE.txt:GNU GENERAL PUBLIC LICENSE" "THIRD-PARTY.txt:Qt 6.4.2"; do
    if ! grep -qF "${check#*:}" "$app/${check%%:*}" 2>/dev/null; then
        echo "test-windows-window.sh: FAIL: $app/${check%%:*} lacks \"${check#*:}\"" >&2
        exit 1
    fi
done
# The program's own source beside it, whole enough to build from.
tar tzf "$app"/korvane-*-source.tar.gz > source-files.txt 2>/dev/null || true
if ! grep -qx 'korvane-[0-9.]*/CMakeLists.txt' source-files.txt; then
    echo "test-windows-window.sh: FAIL: no source archive with CMakeLists.txt in $app" >&2
    exit 1
fi

[ -n "$program_dir" ] || printf '[init]\r\nport=\\\\.\\COM5\r\n' > "$app/korvane.ini"

pids=()
korvane_pid=""
cleanup() {
    [ -z "$korvane_pid" ] || kill "$korvane_pid" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
}
trap cleanup EXIT

fail() {
    echo "test-windows-window.sh: FAIL: $*" >&2
    echo "--- what the simulator heard" >&2
    grep '^frame' sim.err >&2 || true
    echo "--- korvane.exe's output" >&2
    cat korvane.out >&2 2>/dev/null || true
    import -window root failure.png 2>/dev/null && echo "--- screen: $work/failure.png" >&2
    exit 1
}

# Waits for COMMAND to succeed; the limit only keeps a broken run from hanging.
wait_for() {
    local what=$1
    shift
    for _ in $(seq 600); do
        "$@" && return 0
        sleep 0.2
    done
    fail "waited 2 minutes for $what"
}

start_x_display "$PWD" 1024x768x24 || fail "no X display"

"$sim" --link "$work/switch" --verbose > sim.out 2> sim.err &
sim_pid=$!
pids+=("$sim_pid")
wait_for "the simulator" test -s sim.out
slave=$(readlink "$work/switch")

# Wine reads its port mapping when its server starts.
wine reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$work/switch" /f > /dev/null 2>&1
wine reg delete 'HKCU\Software\QtProject' /f > /dev/null 2>&1 || true
wineserver -k 2>/dev/null || true
wineserver -w

line() {
    stty -F "$slave" -a
}
activate() {
    timeout 60 xdotool windowactivate --sync "$1" || fail "could not activate window $1"
}
heard() {
    grep -q "^frame $1 ->" sim.err
}
# The log pane's text, through the clipboard: select all, copy, read.
log_text() {
    printf '' | xclip -selection clipboard -i
    timeout 60 xdotool windowactivate --sync "$main_window" 2>/dev/null || return 1
    xdotool mousemove --window "$main_window" 200 80 click 1 key ctrl+a ctrl+c
    for _ in $(seq 50); do
        xclip -selection clipboard -o 2>/dev/null | tr -d '\r' > log.txt || true
        [ -s log.txt ] && return 0
        sleep 0.1
    done
    return 1
}
log_shows() {
    log_text && grep -qxF "$1" log.txt
}
visible() {
    xdotool search --onlyvisible --name "^$1\$" > /dev/null 2>&1
}
not_visible() {
    ! visible "$1"
}
ended() {
    ! kill -0 "$korvane_pid" 2>/dev/null
}
# No process but the simulator holds the terminal.
released() {
    local fd holder
    for fd in /proc/[0-9]*/fd/*; do
        [ "$(readlink "$fd" 2>/dev/null)" = "$slave" ] || continue
        holder=${fd#/proc/}
        holder=${holder%%/*}
        [ "$holder" = "$sim_pid" ] || return 1
    done
    return 0
}

start_korvane() {
    (cd "$app" && exec wine ./korvane.exe) > korvane.out 2>&1 &
    korvane_pid=$!
    wait_for 'the window "Korvane"' visible Korvane
    main_window=$(xdotool search --onlyvisible --name '^Korvane$' | head -n 1)
}
close_korvane() {
    activate "$main_window"
    xdotool key alt+F4
    wait_for "korvane.exe to end after Alt+F4" ended
    local status=0
    wait "$korvane_pid" || status=$?
    korvane_pid=""
    [ "$status" -eq 0 ] || fail "korvane.exe ended with status $status after Alt+F4"
}

# The simulator's terminal starts with one stop bit: two show that Korvane set the line.
line | grep -qw -- -cstopb || fail "the simulator's terminal starts with two stop bits"
start_korvane
echo "window shown"

wait_for "the port to be configured" sh -c "stty -F '$slave' -a | grep -qw cstopb"
settings=$(line)
for setting in 'speed 9600 baud' cs8 -parenb cstopb; do
    grep -qw -- "$setting" <<< "$settings" || fail "the line is not $setting: $settings"
done
wait_for '"Port opened" in the log' log_shows "Port opened"
echo "port opened: 9600 8N2"

xdotool key ctrl+i
wait_for "the switch to hear Info" heard "01 00 00"
wait_for '"R: V1" in the log' log_shows "R: V1"
grep -qxF "S: 0x01 0x00 0x00 " log.txt || fail "the frame sent is not in the log"
echo "Info answered"

if [ -n "$screenshot" ]; then
    xdotool key ctrl+alt+c
    wait_for '"R: OK" in the log' log_shows "R: OK"
    xdotool key ctrl+g
    wait_for '"R: I2" in the log' log_shows "R: I2"
    # Ends the selection the log's reading left.
    xdotool key ctrl+Home
    mkdir -p "$(dirname "$screenshot")"
    import -window "$main_window" "$screenshot"
    echo "saved $screenshot"
fi

# Switch, IR Control, IR Setting by their access keys.
xdotool key --delay 200 alt+s r s
wait_for 'the dialog "Remote control"' visible "Remote control"
wait_for "the switch to hear the table read" heard "0A 00 00"
dialog=$(xdotool search --onlyvisible --name '^Remote control$' | head -n 1)
# "Cancel" lies at 122,343 and is 100 by 25.
xdotool mousemove --window "$dialog" 172 355 click 1
wait_for 'the dialog to close after "Cancel"' not_visible "Remote control"
# Whatever the dialog wrote would come before the next command's frame.
activate "$main_window"
xdotool key ctrl+e
wait_for "the switch to hear Echo" heard "00 01 02"
! heard "09 .. .." || fail '"Cancel" wrote to the switch'
wait_for '"R: Echo!" in the log' log_shows "R: Echo!"
echo '"Remote control" shown, "Cancel" wrote nothing'

close_korvane
wait_for "the terminal to be released" released
(cd "$app" && wine ./korvanectl.exe --port COM5 info) > korvanectl.out 2>&1 \
    || fail "korvanectl.exe could not use COM5 after korvane.exe ended: $(cat korvanectl.out)"
grep -qxF "R: V1" <(tr -d '\r' < korvanectl.out) || fail "korvanectl.exe: $(cat korvanectl.out)"
echo "Alt+F4: status 0, port released"

# Qt's file dialogs keep their state in the registry; a run leaves none
# behind, and puts back what another Qt program kept there.
if wine reg query 'HKCU\Software\QtProject' > registry.txt 2>&1; then
    fail "a run left Qt settings in the registry: $(cat registry.txt)"
fi
dialog_key='HKCU\Software\QtProject\OrganizationDefaults\FileDialog'
wine reg add "$dialog_key" /v lastVisited /d 'file:///C:/elsewhere' /f > /dev/null 2>&1
wine reg add "$dialog_key" /v history /t REG_MULTI_SZ /d 'file:///C:/elsewhere\0file:///C:/x' \
    /f > /dev/null 2>&1
wine reg add "$dialog_key" /v sidebarWidth /t REG_DWORD /d 123 /f > /dev/null 2>&1
wine reg export 'HKCU\Software\QtProject' qt-before.reg /y > /dev/null 2>&1
start_korvane
# Closed once it answers, as a user would.
wait_for '"Port opened" in the log' log_shows "Port opened"
close_korvane
wine reg export 'HKCU\Software\QtProject' qt-after.reg /y > /dev/null 2>&1
cmp -s qt-before.reg qt-after.reg || fail "a run changed another program's Qt settings"
echo "no Qt settings left in the registry"

# The switch on another machine: ser2net here, on the loopback address, with
# line settings of its own that korvane.exe has to change over RFC 2217.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf '%%YAML 1.1\n---\nconnection: &switch\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%s\n  connector: serialdev,%s,19200n81,local\n' \
    "$port" "$work/switch" > ser2net.yaml
ser2net -n -u -P "$work/ser2net.pid" -c ser2net.yaml > ser2net.log 2>&1 &
pids+=($!)
listening() {
    grep -q "^ *[0-9]*: 0100007F:$(printf %04X "$port") [0-9A-F:]* 0A " /proc/net/tcp
}
wait_for "ser2net to listen" listening
printf '[init]\r\nport=rfc2217://127.0.0.1:%s\r\n' "$port" > "$app/korvane.ini"
start_korvane
wait_for '"Port opened" in the log' log_shows "Port opened"
settings=$(line)
for setting in 'speed 9600 baud' cs8 -parenb cstopb; do
    grep -qw -- "$setting" <<< "$settings" || fail "ser2net's line is not $setting: $settings"
done
info_heard_again() {
    [ "$(grep -c '^frame 01 00 00 ->' sim.err)" -ge 2 ]
}
xdotool key ctrl+i
wait_for "the switch to hear Info through ser2net" info_heard_again
wait_for '"R: V1" in the log' log_shows "R: V1"
close_korvane
echo "rfc2217:// through ser2net: 9600 8N2 negotiated, Info answered"
echo "test-windows-window.sh: passed"
