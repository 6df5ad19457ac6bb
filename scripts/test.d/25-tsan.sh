#!/usr/bin/env bash
# ThreadSanitizer tree: the library and every suite built with -fsanitize=thread; the threads
# suite drives one object from several threads at once. Any reported race fails the leg.
set -euo pipefail
source "$(dirname "$0")/../lib/test_common.sh"
cd "$root"
# The tool's suite reads the layouts back with ffprobe.
ensure_packages libtsan2 ffmpeg
trap 'discard_trees build/tsan' EXIT
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVEX_TSAN=ON \
    -DSORVEX_BUILD_BENCH=OFF >/dev/null
cmake --build build/tsan -j "$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_ctest build/tsan
