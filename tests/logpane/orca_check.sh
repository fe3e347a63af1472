#!/usr/bin/env bash
# Orca itself reads the log pane: started with a pane in focus, it speaks the
# line the caret stands in, and that line must come out whole, as it does for
# QPlainTextEdit. A pane whose attribute runs stop short makes Orca drop the
# line's last character (here the blank that ends a frame line).
#
# Usage: orca_check.sh PROBE WORK
# Needs the display, the session bus and the accessibility bus that
# scripts/test-x11.sh sets up. Orca's speech is off (there is no sound here);
# its debug file holds what it would say. Exits non-zero on a failure.
set -euo pipefail
probe=$1
work=$2/orca
mkdir -p "$work/home"
debug=$work/orca.debug
pids=()
cleanup() {
    exec 3>&- 2>/dev/null || true
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
}
trap cleanup EXIT

fail() {
    echo "orca_check.sh: FAIL: $*" >&2
    [ ! -f "$debug" ] || grep -a 'SPEECH OUTPUT' "$debug" >&2 || true
    exit 1
}

# Waits up to SECONDS for a line of the debug file after line AFTER to match.
wait_for_debug() {
    local seconds=$1 after=$2 pattern=$3
    for _ in $(seq $((seconds * 5))); do
        # Not grep -q: under pipefail, tail ended early by SIGPIPE would fail it.
        tail -n +"$((after + 1))" "$debug" 2>/dev/null | grep -a -- "$pattern" > /dev/null && return 0
        sleep 0.2
    done
    return 1
}

# Orca's settings go to a home of its own, never the user's. Its debug file
# is written a line at a time only when it is a terminal: script gives it one
# and copies what comes to the file.
HOME=$work/home script --quiet --flush --command "orca --replace --disable speech \
    --disable braille --disable braille-monitor --debug-file=/dev/stdout" "$debug" \
    > /dev/null 2>&1 < /dev/null &
pids+=($!)
wait_for_debug 60 0 'Startup complete' || fail "Orca did not start"

# What Orca says once the probe's pane has the focus: the window, the pane,
# then the caret's line. The probe runs until its input ends.
spoken() {
    local after
    after=$(wc -l < "$debug")
    rm -f "$work/input"
    mkfifo "$work/input"
    "$probe" "$@" < "$work/input" > "$work/probe.log" 2>&1 &
    local probe_pid=$!
    exec 3> "$work/input"
    # An application's first appearance while Orca listens can take a D-Bus
    # time-out (25 s) on a loaded machine.
    wait_for_debug 120 "$after" "SPEECH OUTPUT: 'Log text" || fail "Orca never spoke the pane $*"
    # The caret's line follows the pane's name in the same presentation.
    wait_for_debug 10 "$after" "SPEECH OUTPUT: 'S: " || fail "Orca never spoke the caret's line $*"
    # The terminal ends its lines with CR LF.
    tail -n +"$((after + 1))" "$debug" | tr -d '\r' | grep -a "SPEECH OUTPUT: 'S: " \
        | sed -n "1{s/^.*SPEECH OUTPUT: //; s/{.*}\$//; p}"
    exec 3>&-
    wait "$probe_pid" 2>/dev/null || true
}

reference=$(spoken --reference)
pane=$(spoken)
[ "$reference" = "'S: 0x00 0x00 0x00 '" ] || fail "QPlainTextEdit's line spoken as $reference"
[ "$pane" = "$reference" ] || fail "the pane's line spoken as $pane, QPlainTextEdit's as $reference"
echo "PASS: Orca speaks the caret's line whole: $pane"
echo "orca_check.sh: passed"
