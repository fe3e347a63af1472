#!/usr/bin/env bash
# Sets up and builds Korvane, starts the switch simulator on a pseudo-terminal
# and runs Korvane against it. Korvane runs from build/demo/ with a settings
# file of its own there, so a settings file written for real hardware beside
# build/bin/korvane is never touched. Extra arguments go to the simulator.
set -euo pipefail
cd "$(dirname "$0")/.."
"$PWD/scripts/setup.sh"
TARGETS="korvane korvane-switch-sim" scripts/build.sh

demo=build/demo
mkdir -p "$demo"
cp build/bin/korvane "$demo/korvane"
link="$PWD/$demo/switch"

build/bin/korvane-switch-sim --link "$link" "$@" > "$demo/sim.out" &
sim=$!
trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    [ -s "$demo/sim.out" ] && break
    sleep 0.1
done
echo "Simulated switch on $(head -n 1 "$demo/sim.out")"

printf '; written by scripts/run-with-simulator.sh\n[init]\nport=%s\n' "$link" > "$demo/korvane.ini"
"$demo/korvane"
