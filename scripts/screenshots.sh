#!/usr/bin/env bash
# Takes the README's screenshots from the real program against the simulator,
# under Xvfb with openbox: the main window after a few commands and bytes the
# switch sent on its own (docs/screenshots/main-window.png), and the "Remote
# control" dialog of "IR Setting" with a table written to the simulator
# beforehand (docs/screenshots/remote-control.png). Korvane runs from
# build/screenshots/ with a settings file of its own there.
set -euo pipefail
cd "$(dirname "$0")/.."
"$PWD/scripts/setup.sh"
scripts/install-missing.sh xvfb x11-utils openbox xdotool imagemagick
TARGETS="korvane korvanectl korvane-switch-sim" scripts/build.sh

out=docs/screenshots
work=build/screenshots
rm -rf "$work"
mkdir -p "$work" "$out"
cp build/bin/korvane "$work/korvane"
link="$PWD/$work/switch"

pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
}
trap cleanup EXIT
fail() {
    echo "screenshots: $*" >&2
    exit 1
}

source scripts/x-display.sh
start_x_display "$work" 1024x768x24 || fail "no X display"

# The switch sends a few bytes on its own after the table below is written
# (80 transactions take some 17 s) and Korvane has opened the port (its open
# discards what waits), and before the first command.
send_after=30
build/bin/korvane-switch-sim --link "$link" --send 'IR 2A\r\n' --send-after "${send_after}000" \
    > "$work/sim.out" 2> "$work/sim.log" &
pids+=($!)
started=$SECONDS
for _ in $(seq 50); do
    [ -s "$work/sim.out" ] && break
    sleep 0.1
done
[ -s "$work/sim.out" ] || fail "the simulator did not start: $(cat "$work/sim.log")"

# A table of codes for the dialog to show, written before Korvane takes the port.
for i in $(seq 0 80); do
    printf '%b' "\\x$(printf '%02x' $(((i * 37 + 0x15) % 256)))"
done > "$work/codes.rem"
build/bin/korvanectl --port "$link" table-write "$work/codes.rem" > "$work/korvanectl.log" 2>&1 \
    || fail "korvanectl could not write the table: $(tail -n 3 "$work/korvanectl.log")"
[ $((SECONDS - started)) -lt $((send_after - 5)) ] || fail "writing the table took too long"

printf '; written by scripts/screenshots.sh\n[init]\nport=%s\n' "$link" > "$work/korvane.ini"
"$work/korvane" > "$work/korvane.log" 2>&1 &
pids+=($!)
main=$(timeout 20 xdotool search --sync --onlyvisible --name '^Korvane$' | head -n 1) \
    || fail "no Korvane window"
xdotool windowactivate --sync "$main"

key() {
    xdotool key --clearmodifiers "$@"
    sleep 0.5
}
# Past the unsolicited bytes and the next poll, then Info, Input 3, Get Input.
wait_for=$((send_after + 2 - (SECONDS - started)))
[ "$wait_for" -gt 0 ] || fail "Korvane took too long to start"
sleep "$wait_for"
key ctrl+i
key ctrl+alt+d
key ctrl+g
sleep 1
grab() {
    import -window "$1" -frame "$work/grab.png"
    convert "$work/grab.png" -strip "$2"
}
grab "$main" "$out/main-window.png"

# "IR Setting" through the menus: Switch, IR Control, IR Setting.
key alt+s
key r
key s
dialog=$(timeout 20 xdotool search --sync --onlyvisible --name '^Remote control$' | head -n 1) \
    || fail "no Remote control dialog"
sleep 1
grab "$dialog" "$out/remote-control.png"
key Escape
echo "Wrote $out/main-window.png and $out/remote-control.png"
