#!/usr/bin/env bash
# Cross-builds Korvane for 64-bit Windows with MinGW-w64 against a static Qt 6
# for MinGW, into build-win (or BUILD_DIR): bin/korvane.exe and
# bin/korvanectl.exe, linked statically (no DLL beside them), and
# korvane-<version>-windows-x64.zip with both programs stripped, a sample
# korvane.ini and a README.txt. KORVANE_QT_MINGW names the Qt: its folder or
# an archive of it (a relative name is taken from the repository's root).
# Installs what is missing from Debian's packages first.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${KORVANE_QT_MINGW:-}" ]; then
    cat >&2 <<'EOF'
build-windows.sh: KORVANE_QT_MINGW is not set. Point it at a static Qt 6 built
for MinGW-w64 (x86_64-w64-mingw32, posix threads): its folder, or an archive
of it, e.g.
    KORVANE_QT_MINGW=../shared/qt6-mingw/ scripts/build-windows.sh
The README says how to build one.
EOF
    exit 2
fi

# rsvg-convert and icotool make the icon korvane.exe carries.
scripts/install-missing.sh cmake make g++-mingw-w64-x86-64-posix qt6-base-dev librsvg2-bin icoutils

build_dir=${BUILD_DIR:-build-win}
cmake -S . -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
    -DKORVANE_QT_MINGW="$KORVANE_QT_MINGW" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DKORVANE_WERROR=ON >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target windows_zip
ls "$build_dir"/korvane-*-windows-x64.zip
