# Shared by scripts/test.sh and its legs (scripts/test.d/*.sh): package installation and ctest runs
# whose counts add up across legs. Source it; it sets root and jobs.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
counts_file="${SORVEX_COUNTS_FILE:-$root/build/ctest-counts}"

# ensure_packages [--no-install-recommends] PKG...: installs whichever of the Debian packages are
# missing (as root), with their recommendations unless told otherwise.
ensure_packages() {
    local missing=() p options=()
    if [ "${1:-}" = --no-install-recommends ]; then
        options+=("$1")
        shift
    fi
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing packages (run as root to install): ${missing[*]}" >&2
        return 1
    fi
    echo "== installing: ${missing[*]}"
    # A stale or empty list finds nothing; refresh it once per run.
    if [ -z "${SORVEX_APT_UPDATED:-}" ]; then
        apt-get update -qq
        export SORVEX_APT_UPDATED=1
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${options[@]}" "${missing[@]}" >/dev/null
    # The downloaded archives are not needed once installed; on a small disk they are what fills it.
    apt-get clean
}

# discard_trees DIR...: removes build trees a leg has finished with, so the legs' trees never pile
# up on a small disk (a Wine prefix alone is over a gigabyte). SORVEX_KEEP_TREES=1 keeps them
# for incremental rebuilds and a look at what a failed leg left.
discard_trees() {
    [ "${SORVEX_KEEP_TREES:-0}" = 1 ] && return 0
    local tree
    for tree in "$@"; do
        rm -rf "${root:?}/$tree"
    done
}

# run_ctest DIR [CTEST-ARGS...]: runs one tree's tests and records its counts for the summary.
run_ctest() {
    local tree="$1" status=0 line total bad
    shift
    ctest --test-dir "$tree" --output-on-failure -j "$jobs" "$@" 2>&1 | tee "$tree/ctest.log" ||
        status=1
    line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$tree/ctest.log" | tail -n 1 ||
        true)
    if [ -n "$line" ]; then
        total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
        bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
        mkdir -p "$(dirname "$counts_file")"
        echo "$tree $((total - bad)) $bad" >>"$counts_file"
    else
        status=1
    fi
    return $status
}

# Processes a leg starts in the background: it adds each one's pid to pids, and stop_started
# (which the leg's EXIT trap calls) stops them by pid, newest first, and waits for them.
pids=()
stop_started() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
    done
    for i in "${pids[@]}"; do
        wait "$i" 2>/dev/null || true
    done
    pids=()
}

# wait_for SECONDS DESCRIPTION COMMAND...: polls until the command succeeds.
wait_for() {
    local seconds="$1" what="$2" tries
    shift 2
    for ((tries = 0; tries < seconds * 10; tries++)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "timed out waiting for $what" >&2
    return 1
}

# bench_input SECONDS PATH: the benches' input, pink noise on the left and a 220 Hz tone on the
# right (stereo that the decoders have to steer), 48 kHz 16-bit WAV.
bench_input() {
    ffmpeg -hide_banner -loglevel error -filter_complex \
        "anoisesrc=d=$1:c=pink:r=48000:a=0.3:seed=7[a];sine=f=220:r=48000:d=$1[b];[a][b]amerge=inputs=2" \
        -c:a pcm_s16le "$2"
}
