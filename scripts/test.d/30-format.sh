#!/usr/bin/env bash
# Formatting of every tracked C++ file with the tree's .clang-format.
set -euo pipefail
source "$(dirname "$0")/../lib/test_common.sh"
cd "$root"
# Outside a git checkout, or with nothing listed, there is nothing checked: that is a failure,
# never a pass.
listing=$(git ls-files '*.cpp' '*.h' '*.c') || {
    echo "formatting: git cannot list the tracked sources" >&2
    exit 1
}
mapfile -t sources <<<"$listing"
if [ -z "$listing" ]; then
    echo "formatting: git lists no C or C++ sources to check" >&2
    exit 1
fi
if clang-format --dry-run --Werror "${sources[@]}"; then
    echo "formatting clean (${#sources[@]} files)"
else
    echo "formatting: run clang-format -i on the files above" >&2
    exit 1
fi
