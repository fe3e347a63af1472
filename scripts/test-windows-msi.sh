#!/usr/bin/env bash
# Tests the Windows installer under Wine: builds it
# (scripts/build-windows-msi.sh, into build-win or WINDOWS_BUILD_DIR), checks
# that msiinfo and msidump read it, then in a fresh Wine prefix installs it
# silently and checks the files, the Start menu shortcut, korvanectl on the
# PATH of a new command prompt and the entry among the installed programs;
# installs it again (nothing changes), installs the next version over it (it
# replaces it, and the older one cannot come back over it), removes that and
# compares the prefix's files and registry with those from before. Last,
# installs it once more and runs the window's smoke test
# (scripts/test-windows-window.sh) on the installed korvane.exe, with the port
# in %APPDATA%\Korvane\korvane.ini. Exits non-zero on any failure.
#
# Skipped (exit 0) when KORVANE_QT_MINGW does not name a static Qt 6 for
# MinGW-w64. Installs the rest from Debian's packages when missing.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${KORVANE_QT_MINGW:-}" ]; then
    cat <<'EOF'
test-windows-msi.sh: skipped, no Qt for MinGW-w64. Set KORVANE_QT_MINGW to a
static Qt 6 built for x86_64-w64-mingw32 (its folder or an archive of it), e.g.
    KORVANE_QT_MINGW=../shared/qt6-mingw/ scripts/test-windows-msi.sh
EOF
    exit 0
fi

scripts/install-missing.sh wine wine64 msitools icoutils liblnk-utils
root=$PWD
win_dir=${WINDOWS_BUILD_DIR:-build-win}
msi=$PWD/$(BUILD_DIR=$win_dir scripts/build-windows-msi.sh)
zip_dir=$(echo "$PWD/$win_dir"/packaging/windows/korvane-*-windows-x64)
property() {
    msiinfo export "$msi" Property | tr -d '\r' | sed -n "s/^$1\t//p"
}
version=$(property ProductVersion)
product_code=$(property ProductCode)

work=$PWD/$win_dir/msi-test
rm -rf "$work"
mkdir -p "$work"
cd "$work"

fail() {
    echo "test-windows-msi.sh: FAIL: $*" >&2
    exit 1
}

# Both read the whole package without a complaint.
msiinfo suminfo "$msi" > suminfo.txt 2> msiinfo.err && [ ! -s msiinfo.err ] \
    || fail "msiinfo: $(cat msiinfo.err)"
mkdir dump
msidump -d dump "$msi" > /dev/null 2> msidump.err && [ ! -s msidump.err ] \
    || fail "msidump: $(cat msidump.err)"
for table in File Shortcut Environment Upgrade Icon; do
    [ -s "dump/$table.idt" ] || fail "the package has no $table table"
done
# Bit 3 of the word count: no administrator rights needed.
grep -qx 'Source: 10 (a)' suminfo.txt || fail "the package asks for administrator rights"
echo "msiinfo and msidump read korvane-$version-x64.msi"

export WINEPREFIX=$work/prefix WINEDEBUG=-all
# No installer for Wine's .NET and HTML engines; no copy of the Start menu
# shortcut in the Linux desktop's menus, outside the prefix.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
trap 'wineserver -k 2>/dev/null || true' EXIT
wineboot --init > wineboot.log 2>&1 || fail "wineboot --init: $(cat wineboot.log)"
# A user PATH of one's own, which the installer extends and leaves as it was.
wine reg add 'HKCU\Environment' /v PATH /d 'C:\tools' /f > reg-add.log 2>&1 \
    || fail "wine reg add: $(cat reg-add.log)"

# A Windows folder from cmd, as a Linux path.
folder() {
    local windows
    windows=$(wine cmd /c echo "$1" | tr -d '\r') && [ -n "$windows" ] \
        || fail "wine cmd /c echo $1 gave \"$windows\""
    winepath -u "$windows"
}
install_dir=$(folder '%LOCALAPPDATA%')/Programs/Korvane
shortcut=$(folder '%APPDATA%')/Microsoft/Windows/Start\ Menu/Programs/Korvane.lnk
install_dir_win=$(winepath -w "$install_dir")\\
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

# One value from the registry, as text.
reg_value() {
    wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}

# The user's PATH, an entry a line. Wine's Windows Installer leaves behind
# the separator of an entry it takes out ("C:\tools;"): an empty entry, which
# Windows passes over.
user_path() {
    reg_value 'HKCU\Environment' PATH | tr ';' '\n' | sed '/^$/d'
}
expected_path=$(printf '%s\n' 'C:\tools' "$install_dir_win")

# The prefix's files (with their sizes) and its registry as lines to compare:
# the server saves the registry when it ends. Wine's own keys that change
# every session (fonts, display, network cards) are left out.
snapshot() {
    wineserver -w
    (cd "$WINEPREFIX/drive_c" && find . -type d -printf 'd %p\n' -o -printf '%y %s %p\n') \
        | sort > "$1.files"
    local hive
    for hive in system user; do
        awk -v hive="$hive" '
            /^\[/ { key = $0; sub(/\] [0-9]+$/, "]", key); print hive " " key; next }
            /^(#|;|WINE REGISTRY|$)/ { next }
            { print hive " " key " " $0 }' "$WINEPREFIX/$hive.reg"
    done | grep -vE 'Software\\\\Wine\\\\Fonts|NetworkCards|Control\\\\Class\\\\|Control\\\\Video' \
        | sort > "$1.reg"
}
# What changed from one snapshot to another: "-" gone, "+" new.
changes() {
    local kind
    for kind in files reg; do
        diff --unchanged-line-format= --old-line-format='- %L' --new-line-format='+ %L' \
            "$1.$kind" "$2.$kind" || true
    done
}
msiexec() {
    local log=msiexec-${1#/}-$(basename "$2").log
    wine msiexec "$@" /qn /l*v "$log" || fail "msiexec $* ended with status $?: $work/$log"
}

snapshot before
msiexec /i "$msi"

# The programs, texts and source of the zip, no korvane.ini.
expected="korvane.exe korvanectl.exe LICENSE.txt README.txt THIRD-PARTY.txt korvane-$version-source.tar.gz"
[ "$(ls "$install_dir" | sort | xargs)" = "$(xargs -n 1 <<< "$expected" | sort | xargs)" ] \
    || fail "$install_dir holds: $(ls "$install_dir" | xargs)"
for file in $expected; do
    cmp -s "$zip_dir/$file" "$install_dir/$file" || fail "the installed $file is not the zip's"
done
echo "installed: $expected in $install_dir_win"

[ -f "$shortcut" ] || fail "no Start menu shortcut $shortcut"
lnkinfo "$shortcut" > shortcut.txt
shortcut_field() {
    sed -n "s/^\t$1\t*: //p" shortcut.txt
}
[ "$(shortcut_field 'Local path')" = "${install_dir_win}korvane.exe" ] \
    || fail "the shortcut leads to $(shortcut_field 'Local path')"
icon=$(winepath -u "$(shortcut_field 'Icon location')")
icotool -l "$icon" 2>/dev/null | grep -- --width=256 > /dev/null \
    || fail "the shortcut's icon $icon holds no 256-pixel image"
echo "Start menu: Korvane.lnk to korvane.exe, with the icon"

# A new command prompt finds korvanectl by name, from elsewhere.
wineserver -k 2>/dev/null || true
wine cmd /c 'cd /d C:\ && korvanectl --version' > version.txt 2>&1 \
    || fail "korvanectl from a new cmd: $(cat version.txt)"
grep -qx "korvanectl $version" <(tr -d '\r' < version.txt) || fail "korvanectl --version: $(cat version.txt)"
[ "$(user_path)" = "$expected_path" ] || fail "the user's PATH is $(user_path | tr '\n' ' ')"
echo "PATH: korvanectl --version answers in a new cmd"

# Wine lists a program installed per user among the machine's.
entry=$uninstall_key\\$product_code
for value in "DisplayName=Korvane" "DisplayVersion=$version" "Publisher=The Korvane developers" \
    "InstallLocation=$install_dir_win"; do
    [ "$(reg_value "$entry" "${value%%=*}")" = "${value#*=}" ] \
        || fail "the installed programs' entry lacks $value: $(wine reg query "$entry")"
done
# The icon is the product's, kept by Windows Installer.
wine reg query "HKCU\\Software\\Microsoft\\Installer\\Products" /s | tr -d '\r' > products.txt
grep -qE 'ProductIcon\s+REG_SZ\s+.*\\korvane\.ico$' products.txt || fail "the entry has no icon"
echo "Installed apps: Korvane $version, The Korvane developers, with its icon"

snapshot installed
msiexec /i "$msi"
snapshot reinstalled
# Wine notes the package's folder once more among its sources.
changes installed reinstalled | grep -vF '\\SourceList' > reinstall.txt || true
[ ! -s reinstall.txt ] || fail "installing again changed the prefix: $(cat reinstall.txt)"
echo "installing again changes nothing"

# The next version, as a rebuild with a higher version would be: its own
# package and product codes, and the upgrade rows that find the versions
# before it and refuse those after it.
next=${version}.1
next_code={$(tr a-z A-Z < /proc/sys/kernel/random/uuid)}
upgrade_code=$(property UpgradeCode)
cp "$msi" next.msi
msibuild next.msi -s "Korvane $next" "The Korvane developers" "x64;1033" \
    "{$(tr a-z A-Z < /proc/sys/kernel/random/uuid)}"
msibuild next.msi \
    -q "UPDATE Property SET Value = '$next' WHERE Property = 'ProductVersion'" \
    -q "UPDATE Property SET Value = '$next_code' WHERE Property = 'ProductCode'" \
    -q "DELETE FROM Upgrade WHERE ActionProperty = 'WIX_UPGRADE_DETECTED'" \
    -q "DELETE FROM Upgrade WHERE ActionProperty = 'WIX_DOWNGRADE_DETECTED'" \
    -q "INSERT INTO Upgrade (UpgradeCode, VersionMax, Attributes, ActionProperty)
        VALUES ('$upgrade_code', '$next', 1, 'WIX_UPGRADE_DETECTED')" \
    -q "INSERT INTO Upgrade (UpgradeCode, VersionMin, Attributes, ActionProperty)
        VALUES ('$upgrade_code', '$next', 2, 'WIX_DOWNGRADE_DETECTED')"
msiexec /i next.msi
if wine reg query "$uninstall_key" | grep -F "$product_code" > /dev/null; then
    fail "the next version left $version installed"
fi
[ "$(grep -c 'DisplayName.*Korvane$' <(wine reg query "$uninstall_key" /s | tr -d '\r'))" -eq 1 ] \
    || fail "not one Korvane among the installed programs after the next version"
[ -f "$install_dir/korvane.exe" ] || fail "the next version left no korvane.exe"
[ "$(user_path)" = "$expected_path" ] \
    || fail "the user's PATH after the next version is $(user_path | tr '\n' ' ')"
echo "the next version replaces $version"
if wine msiexec /i "$msi" /qn > /dev/null 2>&1; then
    fail "$version installed over $next"
fi
[ "$(reg_value "$uninstall_key\\$next_code" DisplayVersion)" = "$next" ] \
    || fail "trying $version over $next took $next away"
echo "$version does not come back over $next"

msiexec /x next.msi
snapshot removed
# Windows Installer keeps its own folders and keys, empty, as Windows always
# has them; %LOCALAPPDATA%\Programs is the folder of every program installed
# per user, which Windows makes as it needs it and keeps.
changes before removed \
    | grep -vE '^\+ d \./(windows|users/[^/]+/AppData/Roaming/Microsoft)/Installer$' \
    | grep -vE '^\+ d \./users/[^/]+/AppData/Local/Programs$' \
    | grep -vE '^[-+] user \[Environment\] "PATH"=' \
    | grep -vE '^\+ (user|system) \[Software\\\\Microsoft\\\\(Windows\\\\CurrentVersion\\\\)?Installer\\\\[^]]*\]$' \
    > left.txt || true
[ ! -s left.txt ] || fail "removing left the prefix changed: $(cat left.txt)"
[ "$(user_path)" = 'C:\tools' ] || fail "the user's PATH after removing is $(user_path | tr '\n' ' ')"
echo "msiexec /x removes the files, the shortcut, the PATH entry and the registry keys"

# The installed window against the simulator, the port in the user's folder.
msiexec /i "$msi"
settings_dir=$(folder '%APPDATA%')/Korvane
mkdir -p "$settings_dir"
printf '[init]\r\nport=\\\\.\\COM5\r\n' > "$settings_dir/korvane.ini"
cd "$root"
WINDOWS_BUILD_DIR=$win_dir scripts/test-windows-window.sh --program-dir "$install_dir"
echo "test-windows-msi.sh: passed"
