#!/usr/bin/env bash
# The Debian package: cpack -G DEB from the Release tree holds the tool, the library, the public
# headers, the pkg-config file and the LV2 and LADSPA plugins, and the unpacked tool runs against
# the unpacked library.
set -euo pipefail
source "$(dirname "$0")/../lib/test_common.sh"
cd "$root"
# dpkg-shlibdeps works out the package's dependencies.
ensure_packages dpkg-dev

tree=build/release
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$tree" -j "$jobs" >/dev/null
rm -f "$tree"/sorvex_*.deb
(cd "$tree" && cpack -G DEB >/dev/null)
deb=$(ls "$tree"/sorvex_*.deb)
contents=$(dpkg-deb -c "$deb")
status=0
for wanted in 'usr/bin/sorvex-upmix$' 'usr/lib/.*libsorvex\.so' 'usr/include/sorvex/sorvex\.h$' \
    'usr/lib/.*pkgconfig/sorvex\.pc$' 'usr/lib/lv2/sorvex\.lv2/manifest\.ttl$' \
    'usr/lib/lv2/sorvex\.lv2/sorvex\.so$' 'usr/lib/ladspa/sorvex\.so$'; do
    if ! grep -Eq "$wanted" <<<"$contents"; then
        echo "$deb: nothing matches $wanted" >&2
        status=1
    fi
done
echo "depends: $(dpkg-deb -f "$deb" Depends)"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
library=$(find "$unpacked/usr/lib" -name 'libsorvex.so*' -type f | head -n 1)
LD_LIBRARY_PATH=$(dirname "$library") "$unpacked/usr/bin/sorvex-upmix" --quiet --demo \
    "$unpacked/demo.wav"
[ -s "$unpacked/demo.wav" ] || { echo "the packaged tool wrote no demo" >&2; status=1; }
echo "$(basename "$deb"): $(wc -c <"$deb") bytes, $(grep -c . <<<"$contents") entries"
exit $status
