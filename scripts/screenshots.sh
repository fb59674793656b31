#!/bin/bash
# Pictures of every window as a user with a large desktop font sees them: the window program on a
# desktop of its own (Xvfb, openbox) whose font is set the way a KDE desktop sets it (kdeglobals,
# which Qt reads on such a desktop), the main, Sound, Help and About windows each taken with
# ImageMagick's import, frame and all.
# usage: scripts/screenshots.sh [program folder [output folder [font points [scale]]]]
set -u
folder=$(cd "${1:-build/bin}" && pwd)
out=$(mkdir -p "${2:-screenshots}" && cd "${2:-screenshots}" && pwd)
points=${3:-20}
scale=${4:-1}
work=$(mktemp -d)
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
pids=()
trap 'for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"' EXIT

printf '[General]\nfont=DejaVu Sans,%s,-1,5,50,0,0,0,0,0\n' "$points" >"$XDG_CONFIG_HOME/kdeglobals"
export XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5 QT_SCALE_FACTOR=$scale QT_QPA_PLATFORM=xcb
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$work/display")
openbox >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.1; done

"$folder/Quillsong" >/dev/null 2>&1 &
pids+=($!)
program=$!

# The whole screen into $1.png once $2 windows of the program are shown and framed, with the
# place and size of each.
take() {
  local framed
  for _ in $(seq 200); do
    framed=0
    for id in $(xdotool search --onlyvisible --pid "$program" 2>/dev/null); do
      xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | grep -q = && framed=$((framed + 1))
    done
    [ "$framed" -eq "$2" ] && break
    sleep 0.1
  done
  sleep 1 # drawn, and the focus given
  import -window root "$out/$1.png"
  for id in $(xdotool search --onlyvisible --pid "$program" 2>/dev/null); do
    echo "$1: $(xwininfo -id "$id" | grep -E 'Absolute|Width|Height' | tr -s ' ' | tr '\n' ' ')"
  done
}

# Every window in turn, with the keys a user presses.
take main 1
xdotool key alt+s
take sound 2
xdotool key Escape
take main 1
sleep 1
xdotool key Escape F1 # the first leaves the menu bar the Alt highlighted
take help 2
sleep 1
xdotool key Escape
take main 1
sleep 1
xdotool key alt+h; sleep 1
xdotool key a
take about 2
