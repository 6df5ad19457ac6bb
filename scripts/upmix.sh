#!/usr/bin/env bash
# The main job in one command: installs what is missing, builds sorvex-upmix in its own tree
# (build/upmix) when needed, and runs it. With no arguments it decodes the built-in demo into demo-5.1.wav;
# otherwise the arguments go to the tool as they are (scripts/upmix.sh [options] INPUT OUTPUT).
set -euo pipefail
source "$(dirname "$0")/lib/test_common.sh"

# What the tool alone needs: the compiler and build tools, libsndfile, libFLAC, libmpg123 and
# libvorbisfile. Its tree is its own (build/upmix, no tests, benchmarks or plugins), so the test
# legs neither need it nor remove it.
ensure_packages cmake ninja-build g++ pkg-config libsndfile1-dev libflac-dev libmpg123-dev \
    libvorbis-dev || exit 1

tree="$root/build/upmix"
if [ ! -f "$tree/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORVEX_BUILD_TESTS=OFF \
        -DSORVEX_BUILD_BENCH=OFF -DSORVEX_BUILD_PLUGINS=OFF >/dev/null
fi
cmake --build "$tree" --target sorvex-upmix >/dev/null
tool="$tree/cli/sorvex-upmix"

if [ $# -eq 0 ]; then
    "$tool" --demo demo-5.1.wav
    echo "wrote demo-5.1.wav (FL, FR, FC, LFE, BL, BR); its levels over time:" \
        "scripts/plot_levels.py demo-5.1.wav demo-5.1.png"
    exit 0
fi
exec "$tool" "$@"
