#!/bin/bash
# Runs the window program on a desktop of its own and walks its accessibility tree from outside, as
# a screen reader does: an X server (Xvfb, a free display), a window manager (openbox), a D-Bus
# session with the AT-SPI bus and registry it starts on demand, and a sound server of its own whose
# null sink's monitor is the line's input, so a TTY recording played out is heard by Listen.
# usage: run-accessibility-test.sh <program folder> <test script>
set -u
folder=$1
script=$2
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -z "${QUILLSONG_A11Y_SESSION:-}" ]; then
  exec env QUILLSONG_A11Y_SESSION=1 dbus-run-session -- "$0" "$@"
fi

pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null; done
  wait 2>/dev/null
}
trap cleanup EXIT

displayfile=$(mktemp)
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$displayfile" >/dev/null 2>&1 &
pids+=($!)
# Xvfb names its display once it takes clients; one that ends first leaves nothing to test on.
while [ ! -s "$displayfile" ]; do
  if ! kill -0 "${pids[-1]}" 2>/dev/null; then
    echo "run-accessibility-test: Xvfb ended before it named a display" >&2
    exit 1
  fi
  sleep 0.1
done
export DISPLAY=:$(head -n1 "$displayfile")
rm -f "$displayfile"
openbox >/dev/null 2>&1 &
pids+=($!)

# The window and the player share a file-backed line, faster than real time.
line=$(mktemp -d)
export QUILLSONG_SOUND_LINE="$line" QUILLSONG_SOUND_LINE_SPEED=4

export QT_QPA_PLATFORM=xcb
# Qt joins the AT-SPI bus only when asked to; a screen reader asks through the desktop's settings.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export QUILLSONG_PROGRAM_FOLDER="$folder"
/usr/bin/python3 "$script"
