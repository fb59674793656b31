#!/usr/bin/env bash
# Installs what is missing, builds the default and the sanitizer build, and runs every test in both;
# then the threaded tests under ThreadSanitizer and every fuzz target for a short, fixed time.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
jobs=${QUILLSONG_JOBS:-$(nproc)}
status=0
for preset in default asan tsan fuzz; do
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset: tests"
  ctest --preset "$preset" -j "$jobs" || status=1
done
exit $status
