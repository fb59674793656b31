#!/usr/bin/env bash
# Configures one CMake preset (usage: scripts/configure.sh PRESET), as ./test.sh and ./run.sh do.
# A build folder that another generator made (the Makefiles of an older tree) is configured afresh:
# CMake does not switch a folder's generator in place.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=$1
# Standard output (the progress) is left out; what CMake says on standard error is shown.
if output=$(cmake --preset "$preset" 2>&1 >/dev/null); then
  [ -z "$output" ] || printf '%s\n' "$output" >&2
else
  if grep -q 'Does not match the generator used previously' <<<"$output"; then
    echo "== $preset: the build folder was made by another generator; configuring it afresh"
    cmake --preset "$preset" --fresh >/dev/null
  else
    printf '%s\n' "$output" >&2
    exit 1
  fi
fi
