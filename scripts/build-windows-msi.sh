#!/usr/bin/env bash
# Builds the Windows installer korvane-<version>-x64.msi into build-win (or
# BUILD_DIR) with Debian's wixl, from the programs and texts of the Windows
# zip (scripts/build-windows.sh, which it runs first: KORVANE_QT_MINGW as
# there). Installs what is missing from Debian's packages first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-missing.sh wixl msitools librsvg2-bin icoutils
scripts/build-windows.sh >/dev/null
build_dir=${BUILD_DIR:-build-win}
cmake --build "$build_dir" --target windows_msi >/dev/null
ls "$build_dir"/korvane-*-x64.msi
