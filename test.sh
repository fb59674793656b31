#!/usr/bin/env bash
# Installs what is missing, builds the default and the sanitizer build, and runs every test in both
# (in the default build every tier: everyday, sound, package, slow and style); then the threaded tests
# under ThreadSanitizer and every fuzz target for a short, fixed time.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
jobs=${QUILLSONG_JOBS:-$(nproc)}
# The style check's clang-tidy runs on as many jobs as ctest does.
export QUILLSONG_JOBS=$jobs
status=0
for preset in default asan tsan fuzz; do
  echo "== $preset: configure and build"
  ./scripts/configure.sh "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  tests=$preset
  if [ "$preset" = default ]; then
    tests=all
  fi
  echo "== $preset: tests (test preset $tests)"
  ctest --preset "$tests" -j "$jobs" || status=1
done
exit $status
