#!/usr/bin/env bash
# The README's players and sound servers, headless, as their users run them: mpv's two commands
# (LV2 and LADSPA) read from the README and run as they stand, a private PulseAudio daemon
# loading the shipped default.pa drop-in and played into with the README's paplay command, and
# Ardour's Lua session tool with the dummy backend inserting the 5.1 plugin and exporting. Each
# gets scripts/lib/player_scenes.py's three tones; mpv's and Ardour's files must equal
# sorvex-upmix's output for them, aligned and as long, and PulseAudio's recording of the master's
# monitor must carry each tone in its channel. Everything started here is stopped here, by pid.
set -euo pipefail
source "$(dirname "$0")/../lib/test_common.sh"
cd "$root"
# Without recommendations: they would bring logind, rtkit and a D-Bus user session for
# PulseAudio, yt-dlp for mpv and the video timeline for Ardour, none of which runs here.
ensure_packages --no-install-recommends mpv pulseaudio pulseaudio-utils ardour python3
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$jobs" --target sorvex-upmix sorvex_lv2 sorvex_ladspa

work="$root/build/players"
rm -rf "$work"
mkdir -p "$work/home"
trap 'stop_started; discard_trees build/players build/release' EXIT
trap 'exit 130' INT TERM
# No user's configuration reaches a host, and the hosts find the plugins in the build tree.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
export LV2_PATH="$root/build/release/plugin/lv2" LADSPA_PATH="$root/build/release/plugin/ladspa"
unset DBUS_SESSION_BUS_ADDRESS PULSE_SERVER

programme="$work/stereo.wav"
reference="$work/reference.wav"
python3 scripts/lib/player_scenes.py write "$programme"
build/release/cli/sorvex-upmix --quiet "$programme" "$reference"
positions_5_1=FL,FR,FC,LFE,BL,BR # the WAV order of 5.1, the plugin's

# guide_commands SECTION PREFIX: the host guide's command lines in "### SECTION" that start with
# PREFIX, with its example file names swapped for the leg's (quoted, for bash -c).
guide_commands() {
    sed -n "/^### $1\$/,/^##/p" docs/hosts.md | grep "^$2" |
        sed -e "s|surround\\.wav|'$work/surround.wav'|g" -e "s|stereo\\.wav|'$programme'|g"
}

echo "== mpv"
mapfile -t commands < <(guide_commands mpv "mpv --ao=pcm")
[ ${#commands[@]} -eq 2 ] || { echo "the README gives ${#commands[@]} mpv commands, not 2" >&2; exit 1; }
status=0
for command in "${commands[@]}"; do
    echo "-- ${command#*--af=}"
    rm -f "$work/surround.wav"
    bash -c "$command" >"$work/mpv.log" 2>&1 || { cat "$work/mpv.log" >&2; status=1; continue; }
    python3 scripts/lib/player_scenes.py check "$work/surround.wav" "$positions_5_1" "$reference" ||
        status=1
done

echo "== PulseAudio"
# The master in ALSA's 5.1 order, so the drop-in's channel_map has to put each output in its
# place; the drop-in is loaded from a folder, as Debian's default.pa includes default.pa.d.
pulse="$work/pulse"
mkdir -p "$pulse/run" "$pulse/default.pa.d"
chmod 700 "$pulse/run"
cp plugin/pulseaudio/sorvex-upmix-5.1.pa "$pulse/default.pa.d/"
master_map=front-left,front-right,rear-left,rear-right,front-center,lfe
cat >"$pulse/test.pa" <<PA
load-module module-native-protocol-unix
load-module module-null-sink sink_name=sorvex_test_sink rate=48000 channels=6 channel_map=$master_map
set-default-sink sorvex_test_sink
.include $pulse/default.pa.d
PA
export XDG_RUNTIME_DIR="$pulse/run"
pulseaudio -n -F "$pulse/test.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    >"$pulse/pulseaudio.log" 2>&1 &
pids+=($!)
if ! wait_for 10 "the upmix sink" bash -c 'pactl list short sinks | grep -q sorvex_upmix_5_1'; then
    tail -n 20 "$pulse/pulseaudio.log" >&2
    exit 1
fi
# Small fragments, or the server holds up to 2 s of the recording when it is stopped.
parecord --device=sorvex_test_sink.monitor --rate=48000 --channels=6 --channel-map="$master_map" \
    --format=s16le --file-format=wav --latency-msec=20 "$pulse/recording.wav" >"$pulse/parecord.log" 2>&1 &
recorder=$!
pids+=($recorder)
wait_for 10 "the recorder" bash -c 'pactl list short source-outputs | grep -q .'
mapfile -t commands < <(guide_commands PulseAudio "paplay ")
[ ${#commands[@]} -eq 1 ] || { echo "the README gives ${#commands[@]} paplay commands, not 1" >&2; exit 1; }
bash -c "${commands[0]}"
# paplay ends when the upmix sink has played its input; the master's own buffer is still to come.
sleep 1.5
kill -INT "$recorder"
wait "$recorder" 2>/dev/null || true
python3 scripts/lib/player_scenes.py check "$pulse/recording.wav" FL,FR,RL,RR,FC,LFE || status=1
stop_started

echo "== Ardour"
ardour="$work/ardour"
mkdir -p "$ardour" "$XDG_CONFIG_HOME/ardour7"
# Ardour offers its dummy backend only with this off.
cat >"$XDG_CONFIG_HOME/ardour7/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
XML
export SORVEX_SESSION_DIR="$ardour/session" SORVEX_EXPORT_DIR="$ardour" \
    SORVEX_PLUGIN_URI=urn:sorvex:upmix:5.1 SORVEX_CHANNELS=6
if ardour7-lua scripts/lib/ardour_create.lua >"$ardour/create.log" 2>&1 &&
    python3 scripts/lib/ardour_source.py "$SORVEX_SESSION_DIR" upmix "$programme" &&
    ardour7-lua scripts/lib/ardour_export.lua >"$ardour/export.log" 2>&1; then
    grep -E '^(input|output|the insert|exported)' "$ardour/export.log"
    python3 scripts/lib/player_scenes.py check "$ardour/upmixed.wav" "$positions_5_1" \
        "$reference" || status=1
else
    cat "$ardour/create.log" "$ardour/export.log" 2>/dev/null | grep -v '^lua/unknown' >&2
    status=1
fi

[ "$status" -eq 0 ] && echo "players: every host puts each tone in its channel"
exit $status
