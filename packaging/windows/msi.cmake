# The Windows installer (target windows_msi): korvane-<version>-x64.msi from
# the zip's folder, built with wixl and msibuild (Debian's wixl and msitools),
# with the icon korvane.exe carries (cmake/windows-icon.cmake: librsvg2-bin,
# icoutils). scripts/build-windows-msi.sh installs them.
include(${PROJECT_SOURCE_DIR}/cmake/windows-icon.cmake)
find_program(KORVANE_WIXL wixl)
find_program(KORVANE_MSIBUILD msibuild)
if(NOT (KORVANE_WIXL AND KORVANE_MSIBUILD AND KORVANE_RSVG_CONVERT AND KORVANE_ICOTOOL))
    add_custom_target(windows_msi
        COMMAND ${CMAKE_COMMAND} -E echo
            "windows_msi needs wixl, msibuild, rsvg-convert and icotool (Debian: wixl msitools librsvg2-bin icoutils)"
        COMMAND ${CMAKE_COMMAND} -E false
        VERBATIM)
    return()
endif()

# Never change it: Windows Installer knows the versions of one program by it.
set(upgrade_code A5564ADA-9B56-44D3-9E74-A139C23CDFF0)
# One product code per version, the same in every build of it: installing
# a rebuild of the installed version is then not a second copy (wixl has no
# AllowSameVersionUpgrades to replace it). A release raises the version.
string(UUID product_code NAMESPACE ${upgrade_code} NAME ${PROJECT_VERSION} TYPE SHA1 UPPER)

# wixl takes only names relative to where it runs.
file(RELATIVE_PATH icon ${CMAKE_CURRENT_BINARY_DIR} ${KORVANE_WINDOWS_ICON})

# wixl knows no Environment element: the PATH entry is added to the built
# package as Windows Installer's own Environment table. "=-" sets the value
# on install and takes it out on removal; "[~];" appends to the user's PATH.
set(path_entry
    -q "CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)"
    -q "INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) VALUES ('PATH', '=-PATH', '[~]$<SEMICOLON>[INSTALLDIR]', 'Programs')"
    -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveEnvironmentStrings', 3300)"
    -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('WriteEnvironmentStrings', 5200)")

set(msi ${CMAKE_BINARY_DIR}/korvane-${PROJECT_VERSION}-x64.msi)
set(wxs ${CMAKE_CURRENT_SOURCE_DIR}/korvane.wxs)
add_custom_command(OUTPUT ${msi}
    COMMAND ${KORVANE_WIXL} --arch x64 -o ${msi}.new
        -D Version=${PROJECT_VERSION} -D ProductCode=${product_code} -D UpgradeCode=${upgrade_code}
        -D ProgramFolder=${name} -D Icon=${icon} ${wxs}
    COMMAND ${KORVANE_MSIBUILD} ${msi}.new ${path_entry}
    COMMAND ${CMAKE_COMMAND} -E rename ${msi}.new ${msi}
    DEPENDS ${zip} ${KORVANE_WINDOWS_ICON} ${wxs}
    # wixl finds files by names relative to where it runs, never by absolute ones.
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    COMMENT "Building korvane-${PROJECT_VERSION}-x64.msi"
    VERBATIM)
add_custom_target(windows_msi DEPENDS ${msi})
