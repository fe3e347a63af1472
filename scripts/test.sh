#!/usr/bin/env bash
# Sets up, builds and runs every test offscreen. With --sanitize, builds the
# tests with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan.
set -euo pipefail
cd "$(dirname "$0")/.."
"$PWD/scripts/setup.sh"

cmake_args=(-DKORVANE_WERROR=ON)
if [ "${1:-}" = "--sanitize" ]; then
    export BUILD_DIR=${BUILD_DIR:-build-asan} BUILD_TYPE=Debug
    cmake_args+=(-DKORVANE_SANITIZE=ON)
fi
build_dir=${BUILD_DIR:-build}
scripts/build.sh "${cmake_args[@]}"
[ "${1:-}" = "--sanitize" ] || scripts/build-core.sh

export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" --timeout 900
