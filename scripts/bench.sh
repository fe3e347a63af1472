#!/usr/bin/env bash
# Builds the benchmarks in Release into build-bench/ and runs them all, each
# printing a table: LogLine against the pane's size and typing in a long
# line (offscreen), start-up, idle cost, line timing against the model,
# sustained traffic, what opening a port costs (local and through ser2net),
# the MQTT bridge's round trip and idle cost, and, when KORVANE_QT_MINGW names
# a static Qt for MinGW-w64, the size of the Windows program as the zip
# carries it. The window benchmarks run on an X server of their own (Xvfb,
# with openbox if it is installed) when there is one, offscreen otherwise.
# Takes about seven minutes besides the builds.
set -euo pipefail
cd "$(dirname "$0")/.."
"$PWD/scripts/setup.sh"
# Qt's private headers: the LogLine benchmark turns Qt's accessibility on.
scripts/install-missing.sh qt6-base-private-dev
# The MQTT bridge's benchmark runs a broker of its own.
scripts/install-missing.sh mosquitto

build_dir=build-bench
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DKORVANE_WERROR=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target benchmarks
bin=$build_dir/bin

scratch=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    rm -rf "$scratch"
}
trap cleanup EXIT
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    export XDG_RUNTIME_DIR=$scratch/runtime
    mkdir -m 700 "$XDG_RUNTIME_DIR"
fi

# A window manager, where there is one, activates the windows as a desktop does.
window_platform=offscreen
if command -v Xvfb >/dev/null; then
    source scripts/x-display.sh
    if start_x_display "$scratch" 1280x1024x24; then
        window_platform=xcb
    fi
fi

echo "Machine: $(nproc) cores; $(lscpu | sed -n 's/^Model name: *//p'); $(free -g | awk '/^Mem:/ {print $2}') GB"
echo "Load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
start=$(date +%s)
status=0

QT_QPA_PLATFORM=offscreen "$bin/bench_logline" || status=1
QT_QPA_PLATFORM=offscreen "$bin/bench_logline" --accessible || status=1
QT_QPA_PLATFORM=offscreen "$bin/bench_typing" || status=1
export QT_QPA_PLATFORM=$window_platform
"$bin/bench_startup" 2>/dev/null || status=1
# Idle costs CPU time, not wall time: it runs beside the line timing, which waits on the line.
"$bin/bench_idle" >"$scratch/idle.txt" 2>/dev/null &
idle=$!
"$bin/bench_line_timing" 2>/dev/null || status=1
wait "$idle" || status=1
cat "$scratch/idle.txt"
"$bin/bench_traffic" 2>/dev/null || status=1
if [ -x "$bin/bench_mqtt" ]; then
    "$bin/bench_mqtt" 2>/dev/null || status=1
fi
QT_QPA_PLATFORM=offscreen "$bin/bench_open_cost" 2>/dev/null || status=1

# The Windows program's size as users download it, the zip's stripped
# korvane.exe, when a static Qt for MinGW-w64 is at hand to build it.
if [ -n "${KORVANE_QT_MINGW:-}" ]; then
    if scripts/build-windows.sh >"$scratch/windows.txt" 2>&1; then
        zip=$(tail -n 1 "$scratch/windows.txt")
        python3 - "$zip" <<'PY'
import sys, zipfile
name = sys.argv[1]
size = next(i.file_size for i in zipfile.ZipFile(name).infolist() if i.filename.endswith("/korvane.exe"))
print(f"\nkorvane.exe in {name.rsplit('/', 1)[-1]}: {size} bytes, {size / 1e6:.1f} MB ({size / 2**20:.1f} MiB)")
PY
    else
        cat "$scratch/windows.txt"
        status=1
    fi
fi

echo
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg); $(( $(date +%s) - start )) s in all"
exit $status
