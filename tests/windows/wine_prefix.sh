#!/bin/sh
# wine_prefix.sh start WINE PORT PATH [PORT PATH]...: makes the Wine prefix
# ($WINEPREFIX) on first use, maps each COM port PORT to its PATH, and starts
# a Wine server that the test programs share. wine_prefix.sh stop WINE: stops
# that server.
set -eu
action=$1 wine=$2
wineserver=${wine%/*}/wineserver
if [ "$action" = stop ]; then
    "$wineserver" -k 2>/dev/null || true
    exit 0
fi
shift 2
key='HKLM\Software\Wine\Ports'
while [ $# -ge 2 ]; do
    port=$1 target=$2
    shift 2
    if ! "$wine" reg query "$key" /v "$port" 2>/dev/null | grep -qF "$target"; then
        "$wine" reg add "$key" /v "$port" /d "$target" /f >/dev/null
    fi
done
# Wine reads the mapping when its server starts.
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w
# Started here, the server and Wine's own background programs (services,
# devices) do not hold a test's output open, and the server's dump when a
# test's pseudo-terminal hangs up goes nowhere. The server ends a minute after
# its last program if the stop never comes.
#
# Wine keeps a file's read-only attribute as its permission bits, which root
# passes over; Windows holds the attribute for administrators too. The server,
# which opens the files, runs without root's right to do so.
drop=""
if [ "$(id -u)" -eq 0 ] && setpriv --bounding-set=-dac_override true 2>/dev/null; then
    drop="setpriv --bounding-set=-dac_override"
fi
$drop "$wineserver" -p60 </dev/null >/dev/null 2>&1
"$wine" cmd /c exit </dev/null >/dev/null 2>&1
