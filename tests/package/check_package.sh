#!/usr/bin/env bash
# Checks the release zip as a user gets it:
#   - the files, and SHA256SUMS matching them;
#   - both programs import only DLLs that Windows ships, and carry the version resource (the
#     version the zip is named for) and their manifest; brisvale-cli --version says the same;
#   - the unpacked brisvale.exe starts in a fresh Wine prefix and shows its home window.
#
#   tests/package/check_package.sh dist/brisvale-<version>-win64.zip
set -euo pipefail

zip=$(realpath "$1")
version=$(basename "$zip" | sed -n 's/^brisvale-\(.*\)-win64\.zip$/\1/p')
[[ -n $version ]] || { echo "check_package: not a release zip name: $zip" >&2; exit 1; }
work=$(mktemp -d)
xvfb_pid=""
finish() {
    [[ -d $work/prefix ]] && WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT
fail() {
    echo "check_package: $*" >&2
    exit 1
}

/usr/bin/python3 -m zipfile -e "$zip" "$work/unpacked"
dir=$work/unpacked/brisvale-$version
expected="LICENSE README.txt SHA256SUMS brisvale-cli.exe brisvale.exe"
[[ $(ls "$dir" | sort | tr '\n' ' ') == "$expected " ]] || fail "files: $(ls "$dir" | tr '\n' ' ')"
(cd "$dir" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"
grep -q "^Brisvale $version " "$dir/README.txt" || fail "README.txt is not for $version"

# What every Windows 10 and 11 has (msvcrt.dll included); no DLL of our own or of a toolchain.
allowed=" advapi32.dll comctl32.dll comdlg32.dll dwmapi.dll gdi32.dll kernel32.dll msimg32.dll msvcrt.dll ole32.dll oleaut32.dll rstrtmgr.dll shell32.dll user32.dll windowscodecs.dll "
for exe in brisvale.exe brisvale-cli.exe; do
    imports=$(x86_64-w64-mingw32-objdump -p "$dir/$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
    [[ -n $imports ]] || fail "$exe: no import table"
    for dll in $imports; do
        [[ $allowed == *" $dll "* ]] || fail "$exe imports $dll, which Windows does not ship"
    done
    /usr/bin/python3 - "$dir/$exe" "$version" <<'PY' || fail "$exe: no version resource or manifest for $version"
import sys
data = open(sys.argv[1], "rb").read()
version = sys.argv[2]
# The version resource's strings are UTF-16; the manifest is XML with the same version.
ok = ("VS_VERSION_INFO".encode("utf-16-le") in data
      and (version + ".0").encode("utf-16-le") in data
      and b"<assembly" in data and ('version="' + version + '.0"').encode() in data)
sys.exit(0 if ok else 1)
PY
    echo "check_package: $exe imports only $(echo $imports | tr ' ' ','), version $version, manifest"
done

# The home window, from the unpacked folder, in a fresh prefix on a display of its own.
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
DISPLAY= wineboot -i </dev/null >/dev/null 2>&1
DISPLAY= wine winecfg /v win10 </dev/null >/dev/null 2>&1
wineserver -w
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" </dev/null >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [[ -s $work/display ]] && break
    sleep 0.1
done
[[ -s $work/display ]] || fail "Xvfb did not start"
export DISPLAY=:$(tr -d '[:space:]' <"$work/display")
(cd "$dir" && wine ./brisvale.exe </dev/null >"$work/wine.log" 2>&1 &)
found=""
for _ in $(seq 160); do
    found=$(xdotool search --name "^Brisvale  v${version%.*}  —  Windows 10" 2>/dev/null) && break
    sleep 0.25
done
[[ -n $found ]] || { cat "$work/wine.log" >&2; fail "the home window did not appear"; }
echo "check_package: the unpacked brisvale.exe shows its home window"

# Then the command line (only now: a first program started without the display would give the
# prefix a desktop with none, where no window can open).
said=$(cd "$dir" && wine ./brisvale-cli.exe --version </dev/null 2>/dev/null | tr -d '\r')
[[ $said == "brisvale-cli $version" ]] || fail "brisvale-cli --version says '$said', not $version"
echo "check_package: brisvale-cli --version says $version"
