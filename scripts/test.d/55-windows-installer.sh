#!/usr/bin/env bash
# The Windows release under Wine: the installer and the zip that scripts/windows-release.sh makes,
# the installer run silently in fresh prefixes of a 64-bit and a 32-bit Windows, and hosts of
# both architectures checking what it left after a failed install, an upgrade from an older
# version, a reinstall, a failed upgrade, an install and the uninstaller. The host checks are GoogleTest programs of the Windows trees
# (tests/windows_installed_test.cpp and the DMO Wrapper graph test built against the installed
# library); their counts go into the summary.
set -euo pipefail
source "$(dirname "$0")/../lib/test_common.sh"
source "$(dirname "$0")/../lib/windows_trees.sh"
cd "$root"
ensure_windows_run_packages nsis

out=build/windows-release
logs="$out/logs"
scripts/windows-release.sh >/dev/null
for arch in "${windows_arches[@]}"; do
    cmake --build "build/windows-$arch" -j "$jobs" \
        --target windows_installed_test windows_installed_dmo_wrapper_test >/dev/null
done
version=$(windows_version build/windows-x86_64)
setup="$out/sorvex-$version-windows-setup.exe"
zip="$out/sorvex-$version-windows.zip"
rm -rf "$logs"
mkdir -p "$logs"

status=0
fail() {
    echo "== windows-installer: $*" >&2
    status=1
}

prefix=""
stop_server() {
    if [ -n "$prefix" ]; then WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true; fi
    return 0
}
# A prefix is over a gigabyte: each goes once its steps are done, and the unpacked zip with them.
discard_prefix() {
    stop_server
    if [ -n "$prefix" ]; then discard_trees "${prefix#"$root"/}"; fi
    prefix=""
}
trap 'discard_prefix; discard_trees "$out/unpacked"' EXIT

# use_prefix DIR ARCH: a fresh prefix of a 64-bit (x86_64) or 32-bit (i686) Windows, for the
# steps that follow.
use_prefix() {
    discard_prefix
    prefix="$root/$1"
    rm -rf "$prefix"
    local kind=win64
    [ "$2" = i686 ] && kind=win32
    WINEPREFIX="$prefix" WINEARCH="$kind" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
        "$(windows_loader "$2")" wineboot -i </dev/null >/dev/null 2>&1
    WINEPREFIX="$prefix" /usr/lib/wine/wineserver -w
}

# wine_run PROGRAM ARGS...: a 32-bit program (the installer and uninstaller are) in the prefix,
# waiting for every process it started; prints its exit code.
wine_run() {
    local code=0
    WINEPREFIX="$prefix" WINEDEBUG=-all "$(windows_loader i686)" "$@" </dev/null >/dev/null 2>&1 ||
        code=$?
    # The uninstaller runs on from a copy of itself in the temporary folder.
    WINEPREFIX="$prefix" /usr/lib/wine/wineserver -w
    echo "$code"
}

# expect_exit WHAT CODE PROGRAM ARGS...
expect_exit() {
    local what="$1" wanted="$2" code
    shift 2
    code=$(wine_run "$@")
    [ "$code" = "$wanted" ] || fail "$what: exit code $code, expected $wanted"
}

# check LABEL ARCH PROGRAM FILTER: a host check of the given architecture. A Wine process now and
# then dies before main() with no output; only such a start is tried again.
check() {
    local label="$1" arch="$2" program="$3" filter="$4" log="$logs/$1.log" attempt code
    for attempt in 1 2 3; do
        code=0
        WINEPREFIX="$prefix" WINEDEBUG=-all "$(windows_loader "$arch")" \
            "build/windows-$arch/tests/$program.exe" --gtest_filter="$filter" >"$log" 2>&1 ||
            code=$?
        grep -q '^\[==========\] Running' "$log" && break
    done
    local passed failed
    passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$log")
    failed=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) test.*/\1/p' "$log")
    echo "windows-release/$label ${passed:-0} ${failed:-0}" >>"$counts_file"
    if [ "$code" -ne 0 ] || [ -z "$passed" ]; then
        cat "$log"
        fail "$label failed (exit code $code)"
    else
        echo "== $label: $passed passed"
    fi
}

# installed_checks STEP ARCH...: what hosts of each architecture see after an install.
installed_checks() {
    local step="$1" arch
    shift
    for arch in "$@"; do
        check "$step-$arch" "$arch" windows_installed_test 'InstalledRelease.*'
    done
}

# removed_checks STEP ARCH...: nothing of ours left, as hosts see it and in the prefix's
# registry files and drive (written out once the server has stopped).
removed_checks() {
    local step="$1" arch found
    shift
    for arch in "$@"; do
        check "$step-$arch" "$arch" windows_installed_test 'UninstalledRelease.*'
    done
    WINEPREFIX="$prefix" /usr/lib/wine/wineserver -w
    found=$(grep -i -e '7c5e91d4' -e 'HxSorvex' -e 'Halcyte' -e '\\\\Sorvex' "$prefix"/*.reg || true)
    [ -z "$found" ] || fail "$step: the registry still holds"$'\n'"$found"
    found=$(find "$prefix/drive_c" -iname '*sorvex*')
    [ -z "$found" ] || fail "$step: the drive still holds"$'\n'"$found"
}

# The zip: exactly the listed files, the libraries as built, and the README's commands.
listing=$(cmake -E tar tf "$zip")
[ "$listing" = "$(windows_zip_files)" ] ||
    fail "the zip holds"$'\n'"$listing"$'\n'"instead of"$'\n'"$(windows_zip_files)"
unpacked="$out/unpacked"
rm -rf "$unpacked"
mkdir -p "$unpacked"
(cd "$unpacked" && cmake -E tar xf "$root/$zip")
cmp -s "$unpacked/x64/HxSorvex.dll" build/windows-x86_64/com/HxSorvex.dll ||
    fail "the zip's x64 library is not the x86_64 build"
cmp -s "$unpacked/x86/HxSorvex.dll" build/windows-i686/com/HxSorvex.dll ||
    fail "the zip's x86 library is not the i686 build"
for arch in x64:x86_64 x86:i686; do
    cmp -s "$unpacked/${arch%%:*}/sorvex.dll" "build/windows-${arch#*:}/com/sorvex.dll" ||
        fail "the zip's ${arch%%:*} sorvex.dll is not the ${arch#*:} build"
done
grep -q 'SysWOW64\\regsvr32.exe' "$unpacked/README.txt" ||
    fail "the zip's README has no 32-bit regsvr32 command"

# An installer whose 32-bit library cannot be loaded: its registration fails after the 64-bit
# one has succeeded, which must be taken back.
broken="$out/broken-setup.exe"
head -c 4096 build/windows-i686/com/HxSorvex.dll >"$out/broken.dll"
cp build/windows-i686/com/sorvex.dll "$out/sorvex.dll" # taken from beside the broken one
make_windows_installer "$broken" "$version" "$(windows_version build/windows-x86_64 numbers)" \
    build/windows-x86_64/com/HxSorvex.dll "$out/broken.dll"

# An older version to upgrade from: the same libraries under an earlier version's installer.
older="$out/older-setup.exe"
make_windows_installer "$older" 0.0.9 0.0.9.0 \
    build/windows-x86_64/com/HxSorvex.dll build/windows-i686/com/HxSorvex.dll

echo "== 64-bit Windows"
use_prefix "$out/wineprefix" x86_64
expect_exit "a failed registration" 2 "$broken" /S
removed_checks failed-install x86_64 i686
expect_exit "install of an older version" 0 "$older" /S
expect_exit "upgrade" 0 "$setup" /S
installed_checks upgrade x86_64 i686
for arch in "${windows_arches[@]}"; do
    check "graph-$arch" "$arch" windows_installed_dmo_wrapper_test '*'
done
expect_exit "reinstall" 0 "$setup" /S
installed_checks reinstall x86_64 i686
expect_exit "a failed upgrade" 2 "$broken" /S
removed_checks failed-upgrade x86_64 i686
expect_exit "install after a failed upgrade" 0 "$setup" /S
installed_checks install x86_64 i686
expect_exit "uninstall" 0 'C:\Program Files\Sorvex\uninstall.exe' /S
removed_checks uninstall x86_64 i686

echo "== 32-bit Windows"
use_prefix "$out/wineprefix32" i686
expect_exit "install on 32-bit Windows" 0 "$setup" /S
[ ! -e "$prefix/drive_c/Program Files (x86)" ] || fail "a 32-bit Windows got a Program Files (x86)"
cmp -s "$prefix/drive_c/Program Files/Sorvex/HxSorvex.dll" build/windows-i686/com/HxSorvex.dll ||
    fail "the 32-bit Windows did not get the i686 library"
installed_checks install32 i686
check graph32-i686 i686 windows_installed_dmo_wrapper_test '*'
expect_exit "uninstall on 32-bit Windows" 0 'C:\Program Files\Sorvex\uninstall.exe' /S
removed_checks uninstall32 i686

exit $status
