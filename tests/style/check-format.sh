#!/usr/bin/env bash
# Fails when any C or C++ file of the tree differs from what clang-format-14 makes of it; with --apply,
# rewrites those files instead (the build's `format` target; `format-check` and the style test check).
# usage: check-format.sh [--apply] SOURCE_DIR
# Build folders, hidden folders and the fuzz inputs (data, not code) are left out.
set -euo pipefail
apply=0
if [ "${1:-}" = --apply ]; then
    apply=1
    shift
fi
src=$(realpath "$1")
mapfile -d '' files < <(find "$src" \
    \( -path "$src/build" -o -path "$src/build-*" -o -name '.*' -o -name '*_autogen' \
       -o -path "$src/tests/fuzz/corpus" -o -path "$src/tests/fuzz/regressions" \) -prune \
    -o -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -print0 | sort -z)
if [ "${#files[@]}" -eq 0 ]; then
    echo "no C or C++ files found under $src" >&2
    exit 1
fi
if [ "$apply" -eq 1 ]; then
    echo "formatting ${#files[@]} files"
    clang-format-14 --style=file -i "${files[@]}"
else
    echo "checking ${#files[@]} files"
    clang-format-14 --style=file --dry-run -Werror "${files[@]}"
fi
