#!/usr/bin/env bash
# Sets up, builds and runs the tests a contributor on Linux needs: the
# program's tests offscreen, the core built with Qt kept out, and the log
# pane's tests again on an X display with its check over AT-SPI.
# With --all, also the Windows side built with MinGW-w64 and run under Wine
# (the window and the installer too when KORVANE_QT_MINGW names a static
# MinGW Qt) and the Debian package built, installed, tried and removed.
# With --sanitize, builds and runs the program's tests with AddressSanitizer
# and UndefinedBehaviorSanitizer into build-asan instead.
set -euo pipefail
cd "$(dirname "$0")/.."
"$PWD/scripts/setup.sh"
# Qt's private headers: the accessibility tests turn Qt's accessibility on.
# ser2net: the tests of ports on the network run the switch behind it.
# mosquitto (with mosquitto_passwd), openssl and systemd (systemd-analyze): the
# MQTT bridge's tests run a broker of their own with a password and with
# certificates made on the spot, and check its service unit; mosquitto-clients
# for trying the bridge by hand. picocom, minicom, cu: the port's locks are
# tested against them.
scripts/install-missing.sh qt6-base-private-dev ser2net mosquitto mosquitto-clients openssl \
    systemd picocom minicom cu

sanitize=false
all=false
cmake_args=(-DKORVANE_WERROR=ON)
case "${1:-}" in
--sanitize)
    sanitize=true
    export BUILD_DIR=${BUILD_DIR:-build-asan} BUILD_TYPE=Debug
    cmake_args+=(-DKORVANE_SANITIZE=ON)
    ;;
--all) all=true ;;
"") ;;
*)
    echo "usage: scripts/test.sh [--all | --sanitize]" >&2
    exit 2
    ;;
esac
build_dir=${BUILD_DIR:-build}
scripts/build.sh "${cmake_args[@]}"

export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" --timeout 900

if ! $sanitize; then
    BUILD_DIR=build-core scripts/build-core.sh
    scripts/test-x11.sh
fi
if $all; then
    scripts/test-windows.sh
    scripts/test-windows-window.sh
    scripts/test-windows-msi.sh
    scripts/check-package.sh
fi
