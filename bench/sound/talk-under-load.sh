#!/usr/bin/env bash
# Talks a 200-character mixed text on a private PulseAudio while every core runs a busy loop, the
# talker at nice 10 as the window runs, and reads what reached the sink with minimodem and the V.18
# harness. Prints each run's verdict and the count of exact reads.
#
#   bench/sound/talk-under-load.sh [BUILD_FOLDER] [RUNS]
set -euo pipefail
build=$(realpath "${1:-build}")
runs=${2:-5}
convert="$build/bin/quillsong-convert"
v18="$build/tools/quillsong-v18"
text='CALL ME AT (212) 555-0199, EXT 42 AFTER 5:30 PM; ASK FOR J. SMITH OR K. DOE. MEETING ROOM #7 IS $15/HR. "HELLO" AND 3/4 OF 100 IS 75! WHY? OK, 8 9 0 GA SK QUICK BROWN FOX JUMPS OVER LAZY DOGS 12345678'
text=${text:0:200}

work=$(mktemp -d)
export XDG_RUNTIME_DIR="$work/run" HOME="$work/home" PULSE_SERVER="unix:$work/run/pulse/native"
mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --load=module-native-protocol-unix \
  --load="module-null-sink sink_name=line" >"$work/pulse.log" 2>&1 &
pulse=$!
busy=()
cleanup() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  kill "$pulse" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink line >/dev/null
sleep 1 # the first samples of a new server can be lost

for _ in $(seq "$(nproc)"); do sh -c 'while :; do :; done' & busy+=($!); done

exact_minimodem=0
exact_v18=0
for run in $(seq "$runs"); do
  parec -d line.monitor --rate=8000 --channels=1 --format=s16le --file-format=wav "$work/line$run.wav" &
  rec=$!
  sleep 0.5
  printf '%s' "$text" | nice -n 10 "$convert" --talk 2>"$work/talk$run.err"
  sleep 0.5
  kill "$rec"; wait "$rec" 2>/dev/null || true
  heard_mm=$(minimodem --rx -q tdd -f "$work/line$run.wav" 2>/dev/null | tr -d '\n' | sed 's/ *$//')
  heard_v18=$("$v18" rx "$work/line$run.wav" 2>/dev/null | tr -d '\n' | sed 's/ *$//')
  [ "$heard_mm" = "$text" ] && exact_minimodem=$((exact_minimodem + 1)) && mm=exact || mm="DIFFERS: $heard_mm"
  [ "$heard_v18" = "$text" ] && exact_v18=$((exact_v18 + 1)) && vv=exact || vv="DIFFERS: $heard_v18"
  echo "run $run: minimodem $mm; V.18 $vv"
  grep -h "went silent" "$work/talk$run.err" || true
done
echo "exact reads with $(nproc) cores busy, talker at nice 10: minimodem $exact_minimodem/$runs, V.18 $exact_v18/$runs"
