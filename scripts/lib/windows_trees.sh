# Shared by the Windows legs and scripts/windows-release.sh: the two mingw-w64 trees, the packages
# they need, and the release files made from them. Source it after test_common.sh.

windows_arches=(x86_64 i686)

# ensure_windows_build_packages [PKG...]: the cross compilers, the GoogleTest sources the trees
# build their suites from, and whatever else is named.
ensure_windows_build_packages() {
    ensure_packages g++-mingw-w64-x86-64 g++-mingw-w64-i686 mingw-w64-tools \
        binutils-mingw-w64-x86-64 binutils-mingw-w64-i686 googletest "$@"
}

# ensure_windows_run_packages [PKG...]: the above, and Wine for 64-bit and (from the i386
# architecture, whose package list needs a refresh once added) 32-bit programs.
ensure_windows_run_packages() {
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        if [ "$(id -u)" -ne 0 ]; then
            echo "the i386 architecture is missing (run as root to add it)" >&2
            return 1
        fi
        dpkg --add-architecture i386
        unset SORVEX_APT_UPDATED
    fi
    ensure_windows_build_packages wine64 wine32:i386 "$@"
}

# windows_loader ARCH: the Wine loader that runs the architecture's programs.
windows_loader() {
    if [ "$1" = i686 ]; then echo /usr/lib/wine/wine; else echo /usr/lib/wine/wine64; fi
}

# configure_windows_tree ARCH: configures build/windows-ARCH (Release, no benchmarks).
configure_windows_tree() {
    cmake -S "$root" -B "$root/build/windows-$1" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$1.cmake" >/dev/null
}

# windows_version TREE [numbers]: the project version a configured tree was made with, as text
# ("0.1") or as the four numbers of a Windows version ("0.1.0.0").
windows_version() {
    local cache="$1/CMakeCache.txt" part value numbers=()
    if [ "${2:-}" != numbers ]; then
        sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$cache"
        return
    fi
    for part in MAJOR MINOR PATCH TWEAK; do
        value=$(sed -n "s/^CMAKE_PROJECT_VERSION_$part:STATIC=//p" "$cache")
        numbers+=("${value:-0}")
    done
    (IFS=.; echo "${numbers[*]}")
}

# windows_text FILE [SED-ARGS...]: a text file with Notepad's line ends.
windows_text() {
    local file="$1"
    shift
    sed "$@" -e 's/$/\r/' "$file"
}

# make_windows_installer OUTFILE VERSION NUMBERS X64_DLL X86_DLL: runs makensis on the
# installer script; each build's sorvex.dll is taken from beside its HxSorvex.dll.
make_windows_installer() {
    local log license
    mkdir -p "$(dirname "$1")"
    license=$(mktemp --suffix=.txt)
    windows_text "$root/LICENSE" >"$license"
    # Warnings are errors, and the log is shown only then.
    if ! log=$(makensis -V2 -WX -NOCD -DOUTFILE="$(realpath -m "$1")" -DVERSION="$2" \
        -DVERSION_NUMBERS="$3" -DX64_DLL="$(realpath "$4")" -DX86_DLL="$(realpath "$5")" \
        -DX64_C_DLL="$(realpath "$(dirname "$4")/sorvex.dll")" \
        -DX86_C_DLL="$(realpath "$(dirname "$5")/sorvex.dll")" \
        -DLICENSE="$license" -DCOPYRIGHT="$(head -n 1 "$root/LICENSE")" \
        "$root/packaging/windows/sorvex.nsi" 2>&1); then
        echo "$log" >&2
        rm -f "$license"
        return 1
    fi
    rm -f "$license"
}

# windows_zip_files: what the zip holds, one path a line, in the order it is written.
windows_zip_files() {
    printf '%s\n' README.txt LICENSE.txt x64/HxSorvex.dll x64/sorvex.dll x86/HxSorvex.dll \
        x86/sorvex.dll include/sorvex/sorvex.h include/sorvex/system_records.h \
        include/sorvex/upmix.h lib/sorvex.def
}

# make_windows_zip OUTFILE VERSION X64_TREE X86_TREE: both builds of both libraries, the README
# for those who register by hand, the licence, the headers a host includes and the exports an
# import library is made from.
make_windows_zip() {
    local out stage
    out=$(realpath -m "$1")
    stage=$(mktemp -d)
    mkdir -p "$stage/x64" "$stage/x86" "$stage/include/sorvex" "$stage/lib"
    cp "$3/com/HxSorvex.dll" "$3/com/sorvex.dll" "$stage/x64/"
    cp "$4/com/HxSorvex.dll" "$4/com/sorvex.dll" "$stage/x86/"
    cp "$root/include/sorvex/sorvex.h" "$root/include/sorvex/system_records.h" \
        "$root/include/sorvex/upmix.h" "$stage/include/sorvex/"
    windows_text "$root/com/sorvex.def" >"$stage/lib/sorvex.def"
    windows_text "$root/packaging/windows/README.txt" -e "s/@VERSION@/$2/g" >"$stage/README.txt"
    windows_text "$root/LICENSE" >"$stage/LICENSE.txt"
    rm -f "$out"
    mapfile -t files < <(windows_zip_files)
    (cd "$stage" && cmake -E tar cf "$out" --format=zip --mtime=2000-01-01 "${files[@]}")
    rm -rf "$stage"
}
