#!/usr/bin/env bash
# Builds the static Qt 6 for MinGW-w64 that scripts/build-windows.sh needs
# (Core, Gui, Widgets, Test, the windows platform plugin, the Windows,
# WindowsVista and Fusion styles) from Debian's own qt6-base source package,
# into build-qt-mingw/qt6-mingw (or the folder given). About 40 minutes on
# 2 cores. Then:
#     KORVANE_QT_MINGW=build-qt-mingw/qt6-mingw scripts/build-windows.sh
# Installs what is missing from Debian's packages first. apt-get needs
# deb-src entries to fetch the source; on Debian 12 they are added beside the
# binary ones when missing (/etc/apt/sources.list.d/korvane-deb-src.sources).
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(realpath -m "${WORK:-build-qt-mingw}")
prefix=$(realpath -m "${1:-$work/qt6-mingw}")
toolchain=$PWD/cmake/mingw-w64.cmake

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# The build machine's Qt (moc, rcc, uic) must be the version built here.
scripts/install-missing.sh cmake ninja-build dpkg-dev xz-utils g++-mingw-w64-x86-64-posix \
    qt6-base-dev

mkdir -p "$work/source"
cd "$work/source"
version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
if ! ls qt6-base_*.orig.tar.xz > /dev/null 2>&1; then
    if ! apt-get source --download-only "qt6-base=$version" > /dev/null 2>&1; then
        binary_sources=/etc/apt/sources.list.d/debian.sources
        if [ ! -f "$binary_sources" ]; then
            echo "build-qt-mingw.sh: apt-get cannot fetch qt6-base's source; add deb-src" \
                "entries for your Debian mirror and run again" >&2
            exit 1
        fi
        sed -e 's/^Types: deb$/Types: deb-src/' "$binary_sources" \
            | $sudo tee /etc/apt/sources.list.d/korvane-deb-src.sources > /dev/null
        $sudo apt-get update -qq
        apt-get source --download-only "qt6-base=$version" > /dev/null
    fi
fi
source_dir=$(tar tf qt6-base_*.orig.tar.xz | sed -n '1s|/.*||p')
if [ ! -d "$source_dir" ]; then
    tar xf qt6-base_*.orig.tar.xz
    # Qt 6.4's windows plugin uses the dynamic-GL context even with OpenGL left out.
    sed -i 's/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' \
        "$source_dir/src/plugins/platforms/windows/qwindowswindow.cpp"
fi

# Built for size: -Os, every function and datum in a section of its own, and
# left out what the program does not use: FreeType (the windows plugin draws
# text with GDI/DirectWrite), tablet events (Debian's source drops the headers
# they need), and the widgets, styles and document formats it never shows.
# The zip's stripped korvane.exe is then 11.8 MB, against 13.6 MB with only
# FreeType and tablet events left out. What the rest took of it, from the
# link map: graphics view 462 kB, the bundled MIME database 341 kB, style
# sheets 188 kB, gestures and QScroller 134 kB, the MDI area 94 kB, small
# widgets and dialogs 93 kB, Markdown 71 kB, the Fusion style 70 kB, dock
# widgets 69 kB, the ODF writer 59 kB, the calendar 51 kB, date and time
# editors 45 kB, QMovie 17 kB, the tray icon 13 kB. The tool bar stays: Qt
# 6.4's widgets include its header whatever the configuration. The shared
# archive CI uses (../shared/qt6-mingw) was built before these were left
# out: rebuilt from this recipe, it gives the smaller korvane.exe.
host_config=$(dpkg -L qt6-base-dev | grep '/cmake/Qt6Core/Qt6CoreConfig.cmake$' | sed -n 1p)
host_cmake_dir=$(dirname "$(dirname "$host_config")")
cmake -S "$source_dir" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$host_cmake_dir" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_C_FLAGS='-ffunction-sections -fdata-sections' \
    -DCMAKE_CXX_FLAGS='-ffunction-sections -fdata-sections' \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_testlib=ON \
    -DFEATURE_vulkan=OFF -DFEATURE_jpeg=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF -DFEATURE_freetype=OFF \
    -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_graphicsview=OFF -DFEATURE_graphicseffect=OFF -DFEATURE_mimetype_database=OFF \
    -DFEATURE_style_stylesheet=OFF -DFEATURE_style_fusion=OFF -DFEATURE_mdiarea=OFF \
    -DFEATURE_gestures=OFF -DFEATURE_scroller=OFF -DFEATURE_calendarwidget=OFF \
    -DFEATURE_datetimeedit=OFF -DFEATURE_dockwidget=OFF \
    -DFEATURE_textodfwriter=OFF -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF \
    -DFEATURE_dial=OFF -DFEATURE_lcdnumber=OFF -DFEATURE_splashscreen=OFF -DFEATURE_wizard=OFF \
    -DFEATURE_fontcombobox=OFF -DFEATURE_fontdialog=OFF -DFEATURE_colordialog=OFF \
    -DFEATURE_errormessage=OFF -DFEATURE_keysequenceedit=OFF -DFEATURE_undoview=OFF \
    -DFEATURE_toolbox=OFF -DFEATURE_commandlinkbutton=OFF -DFEATURE_treewidget=OFF \
    -DFEATURE_tablewidget=OFF -DFEATURE_pdf=OFF -DFEATURE_movie=OFF -DFEATURE_systemtrayicon=OFF
cmake --build "$work/build" --parallel "$(nproc)"
cmake --install "$work/build"
echo "Qt for MinGW-w64 in $prefix"
