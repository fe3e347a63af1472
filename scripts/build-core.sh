#!/usr/bin/env bash
# Builds the switch's core and korvanectl with Qt kept out of the build, which
# proves that they need nothing but C++17 and the operating system.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-core}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_CORE_ONLY=ON \
    -DKORVANE_WERROR=ON -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON "$@" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
