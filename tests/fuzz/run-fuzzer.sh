#!/bin/sh
# run-fuzzer.sh <fuzzer> <seconds> <work folder> <input folders...>
# Runs one libFuzzer target for a fixed time. New inputs go to a working corpus under the work
# folder, so the committed seeds stay as they are; a crash, a leak or a hang leaves its input in
# <work folder>/crashes and fails the run.
fuzzer=$1 seconds=$2 work=$3
shift 3
mkdir -p "$work/corpus" "$work/crashes" || exit 1
corpus=
for dir in "$@"; do
  [ -d "$dir" ] && corpus="$corpus $dir"
done
# shellcheck disable=SC2086 # the folder list is meant to split; our folders hold no blanks
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/crashes/" "$work/corpus" $corpus
