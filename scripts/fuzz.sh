#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each for a bounded time from a
# small seed corpus made here. Exits non-zero on any finding (crash, sanitizer report, leak,
# timeout, memory limit, or a stream the target's oracle finds different from the same input fed
# whole) and prints one summary line per target.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
tree="$root/build/fuzz"
seconds="${SORVEX_FUZZ_SECONDS:-60}"
jobs=$(nproc 2>/dev/null || echo 2)
if [ "$jobs" -gt 4 ]; then jobs=4; fi

# Every library gets coverage instrumentation; only the fuzz target links the fuzzer's main.
CC=clang CXX=clang++ cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSORVEX_FUZZ=ON -DSORVEX_SANITIZE=ON -DSORVEX_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" >/dev/null
cmake --build "$tree" --target media_object_fuzz upmix_fuzz -j "$jobs" >/dev/null

# Seeds in the target's own encoding (one operation byte, then its arguments; see
# tests/fuzz/media_object_fuzz.cpp): offered types completed as a host would, an intake of 4096
# bytes and a drain, varied by mode, rate and speaker map; intakes of 1001 bytes (cut inside a
# frame) at converted rates after a restart, so the oracle has streams to compare; and a buffer
# that claims more bytes than it holds.
corpus="$tree/corpus"
artifacts="$tree/artifacts"
rm -rf "$corpus"
mkdir -p "$corpus" "$artifacts"
intake='\x04\x00\x10\x2a\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x07\x00\x04'
odd='\x04\xe9\x03\x2b\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x07\x00\x04'
lying='\x04\x00\x10\x2a\x00\x00\x00\xe5\x00\x00\x00\x00\x00\x00\x07\x00\x04'
# Offered input type 1 at rate index R, then offered output type 0.
offered() { printf "\x00\x00\x01\x$1\x00\x00\x01\x00\x00\x00"; }
{ offered 04; printf "$intake"; } >"$corpus/decode_44100"
{ printf '\x0b\x01'; offered 04; printf "$intake"; } >"$corpus/pass_through"
{ printf '\x0b\x05'; offered 05; printf "$intake\x08$intake\x09"; } >"$corpus/three_channels"
{ offered 09; printf "$intake\x06\x10\x00\x00"; } >"$corpus/converted_11025"
{ offered 0a; printf "$intake"; } >"$corpus/converted_192000"
{ printf '\x0c\x00\x01\x02\x04\x05\x08\x01'; offered 05; printf "$intake"; } >"$corpus/speaker_map"
# Discontinuity with nothing pending restarts the decoder at the stream's rate; the second one
# drains the stream.
{ offered 02; printf "\x08$odd$odd$odd\x08\x07\x00\x04"; } >"$corpus/odd_buffers_22050"
{ offered 0a; printf "\x08$odd$odd\x09$odd$odd\x08\x07\x00\x04"; } >"$corpus/odd_buffers_192000"
{ offered 04; printf "\x08$lying$intake"; } >"$corpus/lying_buffer"
# Inputs longer runs found, kept as regression seeds (base64, one file each).
for seed in "$root"/tests/fuzz/seeds/*.b64; do
    base64 -d "$seed" >"$corpus/$(basename "$seed" .b64)"
done

# Seeds of the C interface's target (see tests/fuzz/upmix_fuzz.cpp): alignment, rate, shape,
# LFE level, sample format, frames and programme, then operations. File alignment at 48000 Hz and
# at converted rates, live alignment, PCM and float, slices cut inside blocks.
upmix_corpus="$tree/upmix_corpus"
rm -rf "$upmix_corpus"
mkdir -p "$upmix_corpus"
printf '\x00\x00\x00\x14\x00\x40\x1f\x07\x03\xe9\x03\x05\x41\x00\x04\x10\x00' >"$upmix_corpus/file_48000_float"
printf '\x00\x02\x09\x14\x01\x40\x1f\x07\x04\x3f\x00\x02\x41\x03\x81\x05' >"$upmix_corpus/file_22050_pcm16"
printf '\x00\x03\x41\x14\x02\x30\x11\x07\x05\x01\x00\x01\x05\x40\x00' >"$upmix_corpus/file_192000_pcm24"
printf '\x01\x01\x01\x14\x00\x40\x1f\x07\x83\x11\x00\x05\x00\x02\x00\x84\x00\x01' >"$upmix_corpus/live_44100_float"
printf '\x00\x04\x0b\x14\x04\x10\x0f\x03\x05\x07\x00\x02\xc2\x03\x07\x00' >"$upmix_corpus/file_8000_pcm8"

status=0
run_target() {
    local target=$1 corpus=$2 log="$tree/$1.log" target_status=0
    ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$tree/tests/fuzz/$target" "$corpus" -seed=20261222 -max_total_time="$seconds" \
        -rss_limit_mb=2048 -timeout=10 -max_len=4096 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" >"$log" 2>&1 || target_status=$?
    local runs coverage finding
    runs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$log" | tail -n 1)
    coverage=$(grep -oE 'cov: [0-9]+' "$log" | tail -n 1 | sed 's/cov: //' || true)
    if [ "$target_status" -eq 0 ] && [ "${runs:-0}" -eq 0 ]; then
        # A target that ran no input found nothing because it looked at nothing.
        echo "fuzz: $target ran no input (log $log)" >&2
        status=1
    elif [ "$target_status" -eq 0 ]; then
        echo "fuzz: $target ${runs:-0} runs in ${seconds} s, coverage ${coverage:-?}, no findings"
    else
        finding=$(grep -m1 -E 'ERROR: |finding: |SUMMARY: ' "$log" || echo "exit status $target_status")
        echo "fuzz: $target FINDING after ${runs:-?} runs: $finding (log $log, input in $artifacts)" >&2
        status=$target_status
    fi
}
run_target media_object_fuzz "$corpus"
run_target upmix_fuzz "$upmix_corpus"
exit "$status"
