#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
./scripts/configure.sh default
cmake --build --preset default -j "$(nproc)"
bin=build/bin
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$bin/Quillsong"
fi
# No display: the same conversion without a window.
out="$PWD/build/TTYOutput.wav"
"$bin/quillsong-convert" -o "$out" "Hello, this is Quillsong. Call 555-1234 GA"
echo "No display found, so the greeting was converted without the window."
echo "The TTY/TDD recording is in $out"
