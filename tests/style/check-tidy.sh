#!/usr/bin/env bash
# Runs clang-tidy-14 with the tree's .clang-tidy over every translation unit of the build's compilation
# database that lies in the source tree, and fails on any finding.
# usage: check-tidy.sh SOURCE_DIR BUILD_DIR (parallel jobs: QUILLSONG_JOBS, as ./test.sh takes it; default all cores)
# Generated sources (moc output, the built-in message table) live under the build folder and are left out,
# as are Qt's and the system's headers.
set -euo pipefail
src=$(realpath "$1")
build=$(realpath "$2")
jobs=${QUILLSONG_JOBS:-$(nproc)}
if [ ! -f "$build/compile_commands.json" ]; then
    echo "no compile_commands.json in $build" >&2
    exit 1
fi
rooms='(Mortise|tindral|knotwell|core|prompts|sound|gui|convert|tests|bench)'
# Anchored to the source tree so that a build folder inside it does not match.
escaped=$(printf '%s' "$src" | sed 's/[][\.*^$+?(){}|]/\\&/g')
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
run-clang-tidy-14 -quiet -j "$jobs" -p "$build" -header-filter="^$escaped/$rooms/" \
    "^$escaped/$rooms/" >"$log" 2>&1 || status=$?
# A finding is a "file:line:col: warning|error:" line; the per-file command echo and the
# "N warnings generated" summaries are not.
# run-clang-tidy-14 asks for colour whatever the output is: the escapes are taken out first.
sed -i 's/\x1b\[[0-9;]*m//g' "$log"
findings=$(grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' "$log" | sort -u || true)
units=$(grep -c '^clang-tidy-14 ' "$log" || true)
if [ -n "$findings" ] || [ "$status" -ne 0 ]; then
    cat "$log"
    echo
    echo "clang-tidy findings ($(printf '%s\n' "$findings" | grep -c . || true) distinct):"
    printf '%s\n' "$findings"
    exit 1
fi
echo "clang-tidy: $units translation units, no findings"
