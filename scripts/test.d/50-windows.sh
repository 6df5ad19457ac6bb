#!/usr/bin/env bash
# Windows trees: the library and every suite cross-built with mingw-w64 for x86_64 and i686 and run
# under Wine, each tree with a fresh prefix of its own.
set -euo pipefail
source "$(dirname "$0")/../lib/test_common.sh"
source "$(dirname "$0")/../lib/windows_trees.sh"
cd "$root"

ensure_windows_run_packages

# Stops the server of the tree being tested, whichever way the leg ends.
stop_server() {
    if [ -n "${WINEPREFIX:-}" ]; then /usr/lib/wine/wineserver -k 2>/dev/null || true; fi
    unset WINEPREFIX
    return 0
}
trap stop_server EXIT

status=0
for arch in "${windows_arches[@]}"; do
    tree=build/windows-$arch
    loader=$(windows_loader "$arch")
    configure_windows_tree "$arch"
    # A fresh prefix, made before the build starts: test discovery already runs the programs.
    # The server is not kept alive between programs: with a persistent one, the prefix's RpcSs
    # service stopped answering part way through the suites, and every COM start then waited
    # 10 s for it.
    export WINEPREFIX="$root/$tree/wineprefix" WINEDEBUG=-all
    rm -rf "$WINEPREFIX"
    WINEDLLOVERRIDES="mscoree,mshtml=" "$loader" wineboot -i </dev/null >/dev/null 2>&1
    /usr/lib/wine/wineserver -w
    # Test discovery runs each program under Wine while building, so the same start-up deaths
    # that the ctest retry covers can stop the build; ninja reruns only what failed.
    built=0
    for attempt in 1 2 3; do
        if cmake --build "$tree" -j "$jobs"; then
            built=1
            break
        fi
        echo "== windows-$arch: build attempt $attempt failed"
    done
    if [ "$built" -eq 1 ]; then
        # Under load a Wine process now and then dies before main() with no output (about one in
        # ten full runs); a test that really fails fails all three tries.
        run_ctest "$tree" --repeat until-pass:3 || status=1
    else
        status=1
    fi
    stop_server
    # The prefix is made afresh each run and is over a gigabyte: only one exists at a time.
    discard_trees "$tree/wineprefix"
done
exit $status
