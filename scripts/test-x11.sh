#!/usr/bin/env bash
# Runs the named tests of BUILD_DIR/bin (default: the log pane's, and the
# program losing its display) on Xvfb with openbox and private session and
# accessibility buses, where X11's key bindings, the primary selection and
# AT-SPI exist (xdotool drags text from the pane into another program), then
# reads the pane over AT-SPI (tests/logpane/atspi_check.py) and has Orca speak
# a line of it (tests/logpane/orca_check.sh).
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."


scripts/install-missing.sh xvfb x11-utils openbox dbus-daemon dbus-bin at-spi2-core \
    python3 python3-gi gir1.2-atspi-2.0 procps xdotool orca

tests=("$@")
[ ${#tests[@]} -gt 0 ] || tests=(tst_logpane tst_logpane_reference tst_logpane_accessible tst_app_log tst_app_signals)
build_dir=${BUILD_DIR:-build}
TARGETS="${tests[*]} logpane_probe" scripts/build.sh -DKORVANE_WERROR=ON >/dev/null
bin=$PWD/$build_dir/bin

launcher=""
for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
    [ -x "$candidate" ] && launcher=$candidate && break
done
[ -n "$launcher" ] || { echo "test-x11.sh: no at-spi-bus-launcher" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-x11.XXXXXX")
pids=()
# Stops each process started here and what it started in turn, newest and
# children first, so that a parent still there reaps its child; what ignores
# the request for 5 seconds is killed.
cleanup() {
    local status=$? pid all=()
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        mapfile -t -O "${#all[@]}" all < <(descendants "${pids[i]}")
        all+=("${pids[i]}")
    done
    for pid in "${all[@]}"; do
        kill "$pid" 2>/dev/null || continue
        for _ in $(seq 50); do
            running "$pid" || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
    exit "$status"
}
descendants() {
    local child
    for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
        descendants "$child"
        echo "$child"
    done
}
running() {
    ps -o stat= -p "$1" 2>/dev/null | grep -qv '^Z'
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
    echo "test-x11.sh: FAIL: $*" >&2
    exit 1
}

# Waits for COMMAND to succeed; the limit only keeps a broken run from hanging.
wait_for() {
    local what=$1
    shift
    for _ in $(seq 300); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    for log in "$work"/*.log; do
        echo "--- $log" >&2
        cat "$log" >&2
    done
    fail "waited 30 seconds for $what"
}

mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
source scripts/x-display.sh
start_x_display "$work" 1280x1024x24 || fail "no X display"

# A session bus that starts no service by itself, so that nothing comes back
# behind the clean-up: the accessibility bus is started here.
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/session-bus
cat > "$work/session.conf" <<EOF
<busconfig>
  <type>session</type>
  <listen>$DBUS_SESSION_BUS_ADDRESS</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
dbus-daemon --config-file="$work/session.conf" --nofork > "$work/dbus.log" 2>&1 &
pids+=($!)
wait_for "the session bus" dbus-send --session --print-reply --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus org.freedesktop.DBus.GetId
"$launcher" --launch-immediately > "$work/at-spi.log" 2>&1 &
launcher_pid=$!
pids+=("$launcher_pid")
wait_for "the accessibility bus" dbus-send --session --print-reply --dest=org.a11y.Bus \
    /org/a11y/bus org.a11y.Bus.GetAddress
a11y_bus=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress | tr -d ' ')
# The registry leaves its parent's tree: its id is asked of its bus. It is
# stopped after that bus, which would otherwise start it again.
a11y_call() {
    dbus-send --bus="$a11y_bus" --print-reply=literal --dest=org.freedesktop.DBus \
        /org/freedesktop/DBus "org.freedesktop.DBus.$1" string:org.a11y.atspi.Registry "${@:2}"
}
registry=""
a11y_call StartServiceByName uint32:0 >/dev/null \
    && registry=$(a11y_call GetConnectionUnixProcessID | awk '{print $2}')
[[ $registry =~ ^[0-9]+$ ]] || fail "the accessibility registry did not start"
unset 'pids[-1]'
pids+=("$registry" "$launcher_pid")
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# Qt takes its key bindings from the desktop it finds: plain X11's here.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION QT_QPA_PLATFORMTHEME

failed=()
for name in "${tests[@]}"; do
    echo "=== $name"
    timeout --foreground -k 10 900 "$bin/$name" || failed+=("$name")
done

echo "=== atspi_check.py"
# Debian's Python, the one that python3-gi serves.
timeout --foreground -k 10 300 /usr/bin/python3 tests/logpane/atspi_check.py "$bin/logpane_probe" \
    || failed+=("atspi_check.py")

echo "=== orca_check.sh"
timeout --foreground -k 10 600 tests/logpane/orca_check.sh "$bin/logpane_probe" "$work" \
    || failed+=("orca_check.sh")

if [ ${#failed[@]} -gt 0 ]; then
    fail "${failed[*]}"
fi
echo "test-x11.sh: passed"
