#!/usr/bin/env bash
# The one test command: installs what is missing, builds a Release tree and a sanitizer tree, runs
# every test in both, checks the formatting, and runs the fuzz targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

packages=(cmake ninja-build g++ clang libclang-rt-14-dev clang-format libgtest-dev libbenchmark-dev)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ]; then
        echo "== installing: ${missing[*]}"
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
    else
        echo "missing packages (run as root to install): ${missing[*]}" >&2
        exit 1
    fi
fi

passed=0
failed=0
# run_ctest DIR: runs one tree's tests and adds its counts to the totals.
run_ctest() {
    local log="$1/ctest.log" status=0
    ctest --test-dir "$1" --output-on-failure -j "$jobs" 2>&1 | tee "$log" || status=1
    local line
    line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
    if [ -n "$line" ]; then
        local total bad
        total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
        bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
        passed=$((passed + total - bad))
        failed=$((failed + bad))
    fi
    return $status
}

overall=0

echo "== Release build"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$jobs"
run_ctest build/release || overall=1

echo "== Debug build with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSORVEX_SANITIZE=ON \
    -DSORVEX_BUILD_BENCH=OFF >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_ctest build/asan || overall=1

echo "== Formatting"
mapfile -t sources < <(git ls-files '*.cpp' '*.h' 2>/dev/null || true)
if [ ${#sources[@]} -gt 0 ]; then
    if clang-format --dry-run --Werror "${sources[@]}"; then
        echo "formatting clean (${#sources[@]} files)"
    else
        echo "formatting: run clang-format -i on the files above" >&2
        overall=1
    fi
fi

if [ -x "$root/scripts/fuzz.sh" ]; then
    echo "== Fuzzing"
    "$root/scripts/fuzz.sh" || overall=1
fi

echo "== Summary"
echo "ctest: $passed passed, $failed failed"
exit $overall
