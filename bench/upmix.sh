#!/usr/bin/env bash
# sorvex-upmix against ffmpeg on one 10-minute 48 kHz 16-bit stereo file: ffmpeg's surround
# filter and its passive pan matrix, both on one thread, all three writing 6-channel 16-bit WAV.
# Prints each one's multiple of real time and the ratios. SORVEX_BENCH_SECONDS changes the
# length; the tool is taken from the Release tree (built when missing) or from SORVEX_UPMIX.
set -euo pipefail
source "$(dirname "$0")/../scripts/lib/test_common.sh"

seconds=${SORVEX_BENCH_SECONDS:-600}
tool="${SORVEX_UPMIX:-$root/build/release/cli/sorvex-upmix}"
if ! command -v ffmpeg >/dev/null; then
    echo "bench/upmix.sh: ffmpeg is not installed; nothing to compare with" >&2
    exit 1
fi
if [ ! -x "$tool" ]; then
    cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$root/build/release" --target sorvex-upmix >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bench_input "$seconds" "$work/in.wav"

# elapsed COMMAND...: wall-clock seconds of one run.
elapsed() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

one_thread=(-hide_banner -loglevel error -threads 1 -filter_threads 1 -y -i "$work/in.wav")
# The passive matrix: fronts as they are, centre the sum, the surrounds the difference.
pan="pan=hexagonal|FL=FL|FR=FR|FC=0.7071*FL+0.7071*FR|BL=0.7071*FL-0.7071*FR"
pan+="|BR=0.7071*FL-0.7071*FR|BC=0.7071*FL-0.7071*FR"

tool_s=$(elapsed "$tool" --quiet "$work/in.wav" "$work/sorvex.wav")
surround_s=$(elapsed ffmpeg "${one_thread[@]}" -af "surround=chl_out=5.1" -c:a pcm_s16le \
    "$work/surround.wav")
pan_s=$(elapsed ffmpeg "${one_thread[@]}" -af "$pan" -c:a pcm_s16le "$work/pan.wav")

for out in sorvex surround pan; do
    channels=$(ffprobe -v error -show_entries stream=channels -of csv=p=0 "$work/$out.wav")
    [ "$channels" = 6 ] || { echo "bench/upmix.sh: $out.wav has $channels channels" >&2; exit 1; }
done

printf '%-28s %9s %12s\n' "upmixer ($seconds s, 48 kHz)" "seconds" "x real time"
for row in "sorvex-upmix:$tool_s" "ffmpeg surround:$surround_s" "ffmpeg pan (passive):$pan_s"; do
    name=${row%%:*}
    t=${row##*:}
    printf '%-28s %9.2f %12.1f\n' "$name" "$t" "$(awk -v a="$seconds" -v b="$t" 'BEGIN { print a / b }')"
done
printf 'surround / sorvex-upmix time: %.1f (target at least 10)\n' \
    "$(awk -v a="$surround_s" -v b="$tool_s" 'BEGIN { print a / b }')"
printf 'sorvex-upmix / pan time:      %.2f (target at most 2)\n' \
    "$(awk -v a="$tool_s" -v b="$pan_s" 'BEGIN { print a / b }')"
