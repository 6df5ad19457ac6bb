#!/usr/bin/env bash
# Formatting of every tracked C++ file with the tree's .clang-format.
set -euo pipefail
source "$(dirname "$0")/../lib/test_common.sh"
cd "$root"
mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.c' 2>/dev/null || true)
[ ${#sources[@]} -gt 0 ] || exit 0
if clang-format --dry-run --Werror "${sources[@]}"; then
    echo "formatting clean (${#sources[@]} files)"
else
    echo "formatting: run clang-format -i on the files above" >&2
    exit 1
fi
