#!/usr/bin/env bash
# Builds the core for Windows with MinGW-w64 into build-mingw (or BUILD_DIR)
# and runs its tests under Wine with CTest, against a COM port that Wine maps
# to a pseudo-terminal. Installs what is missing from
# Debian's packages first. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake make python3 g++-mingw-w64-x86-64-posix wine wine64)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
        || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
fi

build_dir=${BUILD_DIR:-build-mingw}
# A build folder once configured from tests/windows alone cannot be reused for
# the whole project.
if [ -f "$build_dir/CMakeCache.txt" ] \
    && ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$PWD" "$build_dir/CMakeCache.txt"; then
    rm -rf "$build_dir/CMakeCache.txt" "$build_dir/CMakeFiles"
fi
cmake -S . -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
    -DKORVANE_CORE_ONLY=ON -DKORVANE_WERROR=ON -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} \
    >/dev/null
cmake --build "$build_dir" -j 2
ctest --test-dir "$build_dir" --output-on-failure --timeout 300
