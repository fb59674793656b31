#!/usr/bin/env bash
# Types a 200-character mixed text into the Sound window's Talk line (the sound window test's
# talkLineTypedIsHeardExactly: QTest key events, its own PulseAudio, the sink's monitor recorded by
# parec and read by minimodem and the V.18 harness) while every core runs a busy loop and the window
# runs at nice 10, as it does on a desktop. Prints what each reader heard in each run and the count
# of exact runs.
#
#   bench/sound/window-talk-under-load.sh [BUILD_FOLDER] [RUNS]
set -euo pipefail
build=$(realpath "${1:-build}")
runs=${2:-5}
test_binary="$build/tests-bin/sound_window_test"
export QUILLSONG_PROGRAM_DIR="$build/bin" QUILLSONG_SOURCE_DIR
QUILLSONG_SOURCE_DIR=$(realpath "$(dirname "$0")/../..")
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

work=$(mktemp -d)
busy=()
cleanup() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq "$(nproc)"); do sh -c 'while :; do :; done' & busy+=($!); done

exact=0
for run in $(seq "$runs"); do
  if nice -n 10 "$QUILLSONG_SOURCE_DIR/tests/run-isolated.sh" "$test_binary" talkLineTypedIsHeardExactly >"$work/run$run.log" 2>&1; then
    verdict=exact
    exact=$((exact + 1))
  else
    verdict=FAILED
  fi
  echo "run $run: $verdict"
  grep -hE "heard:|FAIL|Loc:|went silent" "$work/run$run.log" | sed 's/^/  /' || true
done
echo "exact window Talk line runs with $(nproc) cores busy, window at nice 10: $exact/$runs (minimodem and V.18 both)"
