#!/usr/bin/env bash
# One 10-minute 48 kHz 16-bit stereo file at 1, 2, 4 and 8 threads, through the media object
# alone (its decoding loop, as pipeline_bench times it) and through sorvex-upmix -j (the whole
# run: reading the file and writing 5.1 WAV), against ffmpeg's surround filter on one thread (to
# nothing, and to a 6-channel 16-bit WAV as the tool writes), in paired runs: each round times
# everything back to back, and the best of the rounds is printed, wall and CPU seconds.
# SORVEX_BENCH_SECONDS changes the length, SORVEX_BENCH_ROUNDS the rounds, and
# SORVEX_BENCH_INTAKE the frames the host hands over per ProcessInput (default one second).
set -euo pipefail
source "$(dirname "$0")/../scripts/lib/test_common.sh"

seconds=${SORVEX_BENCH_SECONDS:-600}
rounds=${SORVEX_BENCH_ROUNDS:-3}
intake=${SORVEX_BENCH_INTAKE:-48000}
bench="$root/build/release/bench/pipeline_bench"
tool="${SORVEX_UPMIX:-$root/build/release/cli/sorvex-upmix}"
if ! command -v ffmpeg >/dev/null; then
    echo "bench/pipeline.sh: ffmpeg is not installed; nothing to compare with" >&2
    exit 1
fi
if [ ! -x "$bench" ] || [ ! -x "$tool" ]; then
    cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$root/build/release" --target pipeline_bench sorvex-upmix >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bench_input "$seconds" "$work/in.wav"

# cpu_wall COMMAND...: "wall cpu" seconds of one run (CPU: user + system of the process).
cpu_wall() {
    /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null 2>&1
    awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$work/time"
}

declare -A best_wall best_cpu
keep_best() { # name wall cpu
    if [ -z "${best_wall[$1]:-}" ] || awk -v a="$2" -v b="${best_wall[$1]}" 'BEGIN { exit !(a < b) }'; then
        best_wall[$1]=$2
        best_cpu[$1]=$3
    fi
}
for ((r = 0; r < rounds; ++r)); do
    read -r w c < <(cpu_wall ffmpeg -hide_banner -loglevel error -threads 1 -filter_threads 1 \
        -i "$work/in.wav" -af surround -f null -)
    keep_best ffmpeg "$w" "$c"
    read -r w c < <(cpu_wall ffmpeg -hide_banner -loglevel error -y -threads 1 -filter_threads 1 \
        -i "$work/in.wav" -af surround -c:a pcm_s16le "$work/ffmpeg.wav")
    keep_best ffmpeg-wav "$w" "$c"
    for t in 1 2 4 8; do
        # The bench times its own decoding loop, without reading the file into memory.
        read -r w c < <("$bench" --file "$work/in.wav" "$t" "$intake" |
            awk '{ print $4, $6 }')
        keep_best "$t" "$w" "$c"
        read -r w c < <(cpu_wall "$tool" -f -j "$t" "$work/in.wav" "$work/out.wav")
        keep_best "tool$t" "$w" "$c"
    done
done

# row NAME KEY BASE: one line, its wall time as a multiple of BASE's.
row() {
    printf '%-30s %8.2f %8.2f %12.1f\n' "$1" "${best_wall[$2]}" "${best_cpu[$2]}" \
        "$(awk -v a="${best_wall[$3]}" -v b="${best_wall[$2]}" 'BEGIN { print a / b }')"
}
printf '%-30s %8s %8s %12s\n' "$seconds s of 48 kHz stereo" "wall s" "CPU s" "x ffmpeg"
row "ffmpeg surround, to nothing" ffmpeg ffmpeg
row "ffmpeg surround, to WAV" ffmpeg-wav ffmpeg-wav
for t in 1 2 4 8; do
    row "media object, $t thread(s)" "$t" ffmpeg
done
for t in 1 2 4 8; do
    row "sorvex-upmix -j $t, to WAV" "tool$t" ffmpeg-wav
done
