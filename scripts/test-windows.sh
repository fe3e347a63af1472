#!/usr/bin/env bash
# Builds the core and korvanectl for Windows with MinGW-w64 into build-mingw
# (or MINGW_BUILD_DIR) and runs their tests under Wine with CTest, against
# COM ports that Wine maps to pseudo-terminals: a test's own device end, or
# the native switch simulator, built here into build (or NATIVE_BUILD_DIR).
# Installs what is missing from Debian's packages first. Exits non-zero on any
# failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-missing.sh cmake make python3 g++-mingw-w64-x86-64-posix wine wine64

# The simulator is a native Qt program. A native build that is there already
# keeps its configuration.
scripts/setup.sh
native_dir=${NATIVE_BUILD_DIR:-build}
if [ -f "$native_dir/CMakeCache.txt" ]; then
    cmake --build "$native_dir" -j "$(nproc)" --target korvane-switch-sim
else
    BUILD_DIR=$native_dir BUILD_TYPE=RelWithDebInfo TARGETS=korvane-switch-sim \
        scripts/build.sh -DKORVANE_WERROR=ON
fi
simulator=$(cd "$native_dir/bin" && pwd)/korvane-switch-sim

mingw_dir=${MINGW_BUILD_DIR:-build-mingw}
# A build folder once configured from tests/windows alone cannot be reused for
# the whole project.
if [ -f "$mingw_dir/CMakeCache.txt" ] \
    && ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$PWD" "$mingw_dir/CMakeCache.txt"; then
    rm -rf "$mingw_dir/CMakeCache.txt" "$mingw_dir/CMakeFiles"
fi
cmake -S . -B "$mingw_dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
    -DKORVANE_CORE_ONLY=ON -DKORVANE_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORVANE_SWITCH_SIM="$simulator" >/dev/null
cmake --build "$mingw_dir" -j 2
ctest --test-dir "$mingw_dir" --output-on-failure --timeout 300 -j 2
