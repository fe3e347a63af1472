#!/usr/bin/env bash
# Sets up, builds and runs every test: the program's tests offscreen, the core
# built with Qt kept out, the log pane's tests again on an X display and its
# check over AT-SPI, and the Windows side built with MinGW-w64 and run under
# Wine (the window and the installer too when KORVANE_QT_MINGW names a static
# MinGW Qt).
# With --sanitize, builds and runs the program's tests with AddressSanitizer
# and UndefinedBehaviorSanitizer into build-asan instead.
set -euo pipefail
cd "$(dirname "$0")/.."
"$PWD/scripts/setup.sh"
# Qt's private headers: the accessibility tests turn Qt's accessibility on.
# ser2net: the tests of ports on the network run the switch behind it.
# picocom, minicom, cu: the port's locks are tested against them.
scripts/install-missing.sh qt6-base-private-dev ser2net picocom minicom cu

sanitize=false
cmake_args=(-DKORVANE_WERROR=ON)
if [ "${1:-}" = "--sanitize" ]; then
    sanitize=true
    export BUILD_DIR=${BUILD_DIR:-build-asan} BUILD_TYPE=Debug
    cmake_args+=(-DKORVANE_SANITIZE=ON)
fi
build_dir=${BUILD_DIR:-build}
scripts/build.sh "${cmake_args[@]}"

export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" --timeout 900

if ! $sanitize; then
    BUILD_DIR=build-core scripts/build-core.sh
    scripts/test-x11.sh
    scripts/test-windows.sh
    scripts/test-windows-window.sh
    scripts/test-windows-msi.sh
fi
