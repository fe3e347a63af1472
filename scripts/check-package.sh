#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh), installs it with dpkg, runs
# the installed programs, validates the desktop entry, the metainfo and the
# manual pages, removes the package again and checks that none of its files is
# left. Needs root for dpkg (through sudo when not root); a korvane package
# installed before is replaced and removed.
set -euo pipefail
cd "$(dirname "$0")/.."
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# mosquitto and mosquitto-clients: the installed MQTT bridge is tried against a
# broker; systemd verifies its service unit.
scripts/install-missing.sh desktop-file-utils appstream groff-base lintian mosquitto \
    mosquitto-clients systemd

work=$(mktemp -d)
sim=""
korvane=""
broker=""
bridge=""
cleanup() {
    [ -z "$bridge" ] || kill "$bridge" 2>/dev/null || true
    [ -z "$broker" ] || kill "$broker" 2>/dev/null || true
    [ -z "$korvane" ] || kill "$korvane" 2>/dev/null || true
    [ -z "$sim" ] || kill "$sim" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "check-package: $*" >&2
    exit 1
}

scripts/package.sh | tee "$work/package.out"
deb=$(tail -n 1 "$work/package.out")

# Errors fail the check; warnings are shown. The maintainer is whoever
# builds, found as dch finds it; without DEBEMAIL or EMAIL that is the login
# at the machine's name, such as a CI machine's root, and the tags below
# judge that account, not the package.
builder_tags=()
if [ -z "${DEBEMAIL:-}${EMAIL:-}" ]; then
    builder_tags=(--suppress-tags bogus-mail-host,bogus-mail-host-in-debian-changelog,root-in-contact)
fi
lintian --fail-on error "${builder_tags[@]}" "$deb"

$sudo dpkg -i "$deb" >/dev/null
dpkg-query -L korvane | sort > "$work/files"
depends=$(dpkg-query -W -f='${Depends}' korvane)
echo "Depends: $depends"
for library in libqt6core6 libqt6gui6 libqt6widgets6; do
    grep -q "$library" <<<"$depends" || fail "no dependency on $library"
done

expected=(
    /usr/bin/korvane /usr/bin/korvanectl /usr/bin/korvane-switch-sim /usr/bin/korvane-mqtt
    /usr/share/man/man1/korvane.1.gz /usr/share/man/man1/korvanectl.1.gz
    /usr/share/man/man1/korvane-switch-sim.1.gz /usr/share/man/man1/korvane-mqtt.1.gz
    /usr/lib/systemd/system/korvane-mqtt.service
    /usr/share/doc/korvane/examples/korvane-mqtt.ini
    /usr/share/applications/korvane.desktop
    /usr/share/metainfo/io.github.korvane.Korvane.metainfo.xml
    /usr/share/icons/hicolor/scalable/apps/korvane.svg
    /usr/share/doc/korvane/copyright /usr/share/doc/korvane/changelog.gz
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/korvane.png")
done
for file in "${expected[@]}"; do
    if [ ! -f "$file" ] || ! grep -qx "$file" "$work/files"; then
        fail "$file is not installed by the package"
    fi
done
for size in 16 256; do
    file -b "/usr/share/icons/hicolor/${size}x${size}/apps/korvane.png" \
        | grep -q "PNG image data, $size x $size" || fail "the ${size}x$size icon is no such PNG"
done

desktop-file-validate /usr/share/applications/korvane.desktop
appstreamcli validate --no-net /usr/share/metainfo/io.github.korvane.Korvane.metainfo.xml
for page in korvane korvanectl korvane-switch-sim korvane-mqtt; do
    warnings=$(zcat "/usr/share/man/man1/$page.1.gz" | groff -man -ww -z -Tutf8 2>&1)
    [ -z "$warnings" ] || fail "manual page $page: $warnings"
done

# The programs as a user finds them, from $PATH; their help must name nothing
# that their manual pages leave out.
(cd / && korvanectl --help) > "$work/korvanectl.help"
(cd / && korvane-switch-sim --help) > "$work/sim.help"
sed -n '/^Commands:/,/^$/s/^  \([a-z-]*\).*/\1/p' "$work/korvanectl.help" > "$work/commands"
[ -s "$work/commands" ] || fail "korvanectl --help lists no commands"
grep -o -- '--[a-z][a-z-]*' "$work/korvanectl.help" | sort -u >> "$work/commands"
grep -o -- '--[a-z][a-z-]*' "$work/sim.help" | sort -u > "$work/sim-options"
[ -s "$work/sim-options" ] || fail "korvane-switch-sim --help lists no options"
(cd / && korvane-mqtt --help) | grep -o -- '--[a-z][a-z-]*' | sort -u > "$work/mqtt-options"
[ -s "$work/mqtt-options" ] || fail "korvane-mqtt --help lists no options"
check_page() {
    local text
    text=$(MANWIDTH=200 man "$1" 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g; s/.\x08//g')
    while read -r word; do
        grep -qF -- "$word" <<<"$text" || fail "manual page $1 does not mention $word"
    done < "$2"
}
check_page korvanectl "$work/commands"
check_page korvane-switch-sim "$work/sim-options"
check_page korvane-mqtt "$work/mqtt-options"
# Warnings (unknown keys, bad values) count as faults.
verify=$(systemd-analyze verify /usr/lib/systemd/system/korvane-mqtt.service 2>&1) \
    && [ -z "$verify" ] || fail "systemd-analyze verify korvane-mqtt.service: $verify"

for program in korvanectl korvane-switch-sim korvane-mqtt; do
    version=$($program --version)
    grep -qx "License GPL-3.0-or-later" <<<"$version" || fail "$program --version names no licence"
done

# Against the simulator, with the settings file in the user's configuration
# folder, as an installed program needs it.
korvane-switch-sim --link "$work/switch" > "$work/sim.out" &
sim=$!
for _ in $(seq 50); do
    [ -s "$work/sim.out" ] && break
    sleep 0.1
done
[ -s "$work/sim.out" ] || fail "the installed simulator did not start"
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME/korvane"
printf '[init]\nport=%s\n' "$work/switch" > "$XDG_CONFIG_HOME/korvane/korvane.ini"

output=$(korvanectl info) || fail "korvanectl info failed: $output"
[ "$output" = $'S: 0x01 0x00 0x00 \nR: V1' ] || fail "korvanectl info printed: $output"
echo "korvanectl info: ok"

# The bridge, from the same settings file, against a broker of our own: it
# says "online" and answers a command.
port=$((20000 + RANDOM % 20000))
printf 'listener %s 127.0.0.1\nallow_anonymous true\nuser %s\n' "$port" "$(id -un)" > "$work/mosquitto.conf"
mosquitto -c "$work/mosquitto.conf" > "$work/mosquitto.out" 2>&1 &
broker=$!
printf '[mqtt]\nbroker=mqtt://127.0.0.1:%s\nid=pkg\n' "$port" >> "$XDG_CONFIG_HOME/korvane/korvane.ini"
korvane-mqtt > "$work/bridge.out" 2>&1 &
bridge=$!
# "online" comes after the bridge's subscriptions, and "open" once it holds the port.
ready=""
for _ in $(seq 100); do
    ready=$(mosquitto_sub -p "$port" -t korvane/pkg/status -t korvane/pkg/port -C 2 -W 1 \
        2>/dev/null | sort | tr '\n' ' ' || true)
    [ "$ready" = "online open " ] && break
    sleep 0.1
done
[ "$ready" = "online open " ] || fail "korvane-mqtt is not ready: $(cat "$work/bridge.out")"
mosquitto_pub -p "$port" -t korvane/pkg/command -m info
# The reply is retained: it comes whether it was published before or after.
mosquitto_sub -p "$port" -t korvane/pkg/reply -C 1 -W 30 > "$work/reply" 2>&1 \
    || fail "korvane-mqtt did not answer: $(cat "$work/bridge.out")"
grep -q '"reply":"V1"' "$work/reply" || fail "korvane-mqtt answered: $(cat "$work/reply")"
kill -TERM "$bridge"
wait "$bridge" || fail "korvane-mqtt did not end cleanly: $(cat "$work/bridge.out")"
bridge=""
kill "$broker"
wait "$broker" 2>/dev/null || true
broker=""
echo "korvane-mqtt: ok"

# The window, offscreen: it must open the simulator's terminal and still run
# after two seconds; it takes no arguments and ends on SIGTERM.
QT_QPA_PLATFORM=offscreen korvane > "$work/korvane.out" 2>&1 &
korvane=$!
terminal=$(readlink -f "$work/switch")
opened=""
for tick in $(seq 100); do
    kill -0 "$korvane" 2>/dev/null || break
    if [ -z "$opened" ]; then
        for fd in /proc/"$korvane"/fd/*; do
            [ "$(readlink "$fd" 2>/dev/null)" = "$terminal" ] && opened=yes
        done
    fi
    [ -n "$opened" ] && [ "$tick" -ge 20 ] && break
    sleep 0.1
done
kill -0 "$korvane" 2>/dev/null || fail "korvane ended early: $(cat "$work/korvane.out")"
[ -n "$opened" ] || fail "korvane did not open the port its settings file names"
kill -TERM "$korvane"
wait "$korvane" 2>/dev/null || true
korvane=""
echo "korvane offscreen: ok"
kill "$sim"
wait "$sim" 2>/dev/null || true
sim=""

$sudo dpkg -r korvane >/dev/null
if dpkg-query -W -f='${Status}' korvane 2>/dev/null | grep -q "installed"; then
    fail "korvane is still installed"
fi
while read -r path; do
    if [ ! -d "$path" ] && { [ -e "$path" ] || [ -L "$path" ]; }; then
        fail "$path is left after removal"
    fi
done < "$work/files"
echo "check-package: all passed"
