#!/usr/bin/env bash
# consume.sh TREE WORK SOURCE CXX: installs the built TREE under WORK/prefix, then builds the host
# program in SOURCE against that prefix twice (pkg-config, and CMake's find_package) with CXX and
# runs both builds against the installed library.
set -euo pipefail
tree=$1
work=$2
source=$3
cxx=$4

rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"
cmake --install "$tree" --prefix "$prefix" >/dev/null

pc=$(find "$prefix" -name sorvex.pc)
[ -n "$pc" ] || { echo "no sorvex.pc under $prefix" >&2; exit 1; }
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$pc")
libdir=$(pkg-config --variable=libdir sorvex)
# shellcheck disable=SC2046 # the flags are meant to split
"$cxx" -std=c++17 -Wall -Wextra -Wpedantic -Wconversion -Werror -o "$work/host-pkgconfig" \
    "$source/host.cpp" $(pkg-config --cflags --libs sorvex)
LD_LIBRARY_PATH="$libdir" "$work/host-pkgconfig"

cmake -S "$source" -B "$work/host-cmake" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/host-cmake" >/dev/null
"$work/host-cmake/sorvex_host"
