#!/bin/sh
# full_disk.sh WINE COMMAND...: runs the Windows program COMMAND with
# KORVANE_FULL_DISK naming a folder on a small file system that has no room
# left. The file system lives in a mount namespace of this run only, so
# nothing is left mounted; the program gets a Wine server of its own there
# (the shared one cannot see it), on a hard-linked copy of $WINEPREFIX.
# Exits 77 (skipped) where a file system cannot be mounted.
set -eu
wine=$1
shift
wineserver=${wine%/*}/wineserver
if [ "$(id -u)" -ne 0 ] || ! unshare --mount --propagation private true 2>/dev/null; then
    echo "full_disk.sh: mounting a file system needs root and a mount namespace of its own"
    exit 77
fi
work=${WINEPREFIX%/}-full-disk
rm -rf "$work"
mkdir -p "$work/disk"
cp -al "$WINEPREFIX" "$work/prefix"
trap 'rm -rf "$work"' EXIT
export WINEPREFIX="$work/prefix" KORVANE_FULL_DISK="Z:$work/disk"
status=0
unshare --mount --propagation private sh -c '
    disk=${KORVANE_FULL_DISK#Z:}
    if ! mount -t tmpfs -o size=64k tmpfs "$disk"; then
        echo "full_disk.sh: cannot mount a file system here"
        exit 77
    fi
    dd if=/dev/zero of="$disk/filler" bs=4096 2>/dev/null || true
    status=0
    "$@" </dev/null || status=$?
    "$0" -k 2>/dev/null || true
    exit $status
' "$wineserver" "$wine" "$@" || status=$?
exit $status
