#!/usr/bin/env bash
# Debug tree with AddressSanitizer and UndefinedBehaviorSanitizer: every suite; a leak fails.
set -euo pipefail
source "$(dirname "$0")/../lib/test_common.sh"
cd "$root"
# The tool's suite reads the layouts back with ffprobe.
ensure_packages ffmpeg
trap 'discard_trees build/asan' EXIT
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSORVEX_SANITIZE=ON \
    -DSORVEX_BUILD_BENCH=OFF >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_ctest build/asan
