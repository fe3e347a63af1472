# A Qt 6 built for MinGW-w64, for cross-building the window for Windows.
# KORVANE_QT_MINGW (or the environment variable of that name) names either
# the Qt's own folder (the one holding lib/cmake/Qt6), a folder holding such a
# folder, an archive of it, or a folder holding one archive. An archive is
# unpacked into the build folder: its source may be read-only. A relative name
# is taken from the source folder.
#
# Cross-building Qt also needs a Qt of the same version for this machine, for
# moc, rcc and uic: QT_HOST_PATH (default /usr) and QT_HOST_PATH_CMAKE_DIR
# (default: the folder of that prefix holding Qt6CoreTools).
if(NOT CMAKE_CROSSCOMPILING OR NOT WIN32)
    return()
endif()
if(NOT DEFINED KORVANE_QT_MINGW AND DEFINED ENV{KORVANE_QT_MINGW})
    set(KORVANE_QT_MINGW "$ENV{KORVANE_QT_MINGW}")
endif()
set(KORVANE_QT_MINGW "${KORVANE_QT_MINGW}" CACHE STRING
    "MinGW-w64 Qt 6 for the Windows build: its folder or an archive of it")
if(KORVANE_QT_MINGW STREQUAL "")
    return()
endif()

function(korvane_qt_prefix_in folder result)
    if(EXISTS "${folder}/lib/cmake/Qt6/Qt6Config.cmake")
        set(${result} "${folder}" PARENT_SCOPE)
        return()
    endif()
    file(GLOB configs LIST_DIRECTORIES false "${folder}/*/lib/cmake/Qt6/Qt6Config.cmake")
    list(LENGTH configs count)
    if(count EQUAL 1)
        get_filename_component(prefix "${configs}/../../../.." ABSOLUTE)
        set(${result} "${prefix}" PARENT_SCOPE)
    else()
        set(${result} "" PARENT_SCOPE)
    endif()
endfunction()

get_filename_component(source "${KORVANE_QT_MINGW}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
if(NOT EXISTS "${source}")
    message(FATAL_ERROR "KORVANE_QT_MINGW: ${source} does not exist")
endif()

set(prefix "")
set(archive "")
if(IS_DIRECTORY "${source}")
    korvane_qt_prefix_in("${source}" prefix)
    if(NOT prefix)
        file(GLOB archive LIST_DIRECTORIES false
            "${source}/*.tar.xz" "${source}/*.tar.gz" "${source}/*.tar.zst" "${source}/*.zip")
        list(LENGTH archive count)
        if(NOT count EQUAL 1)
            message(FATAL_ERROR "KORVANE_QT_MINGW: ${source} holds neither a Qt "
                "(lib/cmake/Qt6) nor exactly one archive of one")
        endif()
    endif()
else()
    set(archive "${source}")
endif()

if(archive)
    # Unpacked again only when the archive changes.
    set(unpacked "${CMAKE_BINARY_DIR}/qt-mingw")
    file(SIZE "${archive}" size)
    file(TIMESTAMP "${archive}" time "%s" UTC)
    set(stamp "${archive} ${size} ${time}")
    set(stamp_file "${unpacked}/.unpacked-from")
    set(unpacked_stamp "")
    if(EXISTS "${stamp_file}")
        file(READ "${stamp_file}" unpacked_stamp)
    endif()
    if(NOT unpacked_stamp STREQUAL stamp)
        message(STATUS "Unpacking ${archive}")
        file(REMOVE_RECURSE "${unpacked}")
        file(ARCHIVE_EXTRACT INPUT "${archive}" DESTINATION "${unpacked}")
        file(WRITE "${stamp_file}" "${stamp}")
    endif()
    korvane_qt_prefix_in("${unpacked}" prefix)
    if(NOT prefix)
        message(FATAL_ERROR "KORVANE_QT_MINGW: ${archive} holds no Qt (lib/cmake/Qt6)")
    endif()
endif()
message(STATUS "MinGW-w64 Qt: ${prefix}")
# find_package keeps where it found each Qt package: forget it for another Qt.
if(NOT prefix STREQUAL KORVANE_QT_MINGW_PREFIX)
    get_cmake_property(cached CACHE_VARIABLES)
    foreach(variable IN LISTS cached)
        if(variable MATCHES "^(Qt6|Qt6[A-Za-z]+)_DIR$")
            unset(${variable} CACHE)
        endif()
    endforeach()
    set(KORVANE_QT_MINGW_PREFIX "${prefix}" CACHE INTERNAL "The MinGW-w64 Qt last used")
endif()

# The toolchain searches packages only below its root paths; Qt's own
# toolchain file adds the Qt the same way (the root, and lib/cmake as prefix).
list(PREPEND CMAKE_FIND_ROOT_PATH "${prefix}")
list(PREPEND CMAKE_PREFIX_PATH "${prefix}/lib/cmake")

if(NOT QT_HOST_PATH)
    set(QT_HOST_PATH /usr CACHE PATH "Prefix of the build machine's Qt 6 (moc, rcc, uic)")
endif()
if(NOT QT_HOST_PATH_CMAKE_DIR)
    file(GLOB host_tools LIST_DIRECTORIES true
        "${QT_HOST_PATH}/lib/cmake/Qt6CoreTools" "${QT_HOST_PATH}/lib/*/cmake/Qt6CoreTools"
        "${QT_HOST_PATH}/lib64/cmake/Qt6CoreTools")
    if(NOT host_tools)
        message(FATAL_ERROR "No Qt 6 for this machine below ${QT_HOST_PATH} (Qt6CoreTools); "
            "install Debian's qt6-base-dev or set QT_HOST_PATH and QT_HOST_PATH_CMAKE_DIR")
    endif()
    list(GET host_tools 0 host_tools)
    get_filename_component(host_cmake_dir "${host_tools}" DIRECTORY)
    set(QT_HOST_PATH_CMAKE_DIR "${host_cmake_dir}" CACHE PATH
        "Folder of the build machine's Qt 6 CMake packages")
endif()
