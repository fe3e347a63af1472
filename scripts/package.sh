#!/usr/bin/env bash
# Builds Korvane's Debian package with CPack: a Release build without tests in
# BUILD_DIR (default: build-package), then `cpack -G DEB` there. Prints the
# package's path on its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
"$PWD/scripts/setup.sh"
# dpkg-shlibdeps (dpkg-dev, which CPack drives through `file`) computes the
# package's dependencies; rsvg-convert renders the icon's sizes.
scripts/install-missing.sh dpkg-dev file librsvg2-bin

build_dir=${BUILD_DIR:-build-package}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DKORVANE_WERROR=ON \
    "$@" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
rm -f "$build_dir"/korvane_*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)
deb=$(ls "$build_dir"/korvane_*.deb)
echo "$PWD/$deb"
