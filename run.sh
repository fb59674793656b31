#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
bin=build/bin
if [ -x "$bin/knotwell" ]; then
  demo=$(mktemp -d)
  sox -n -r 8000 -c 1 -b 16 "$demo/one.wav" synth 0.5 sine 1400
  sox -n -r 8000 -c 1 -b 16 "$demo/two.wav" synth 0.5 sine 1800
  "$bin/knotwell" "$demo/one.wav" "$demo/two.wav" "$demo/joined.wav"
  echo "knotwell joined two files into $demo/joined.wav:"
  soxi "$demo/joined.wav"
fi
