#!/bin/bash
# What Orca speaks and brailles of the window program, on a desktop of its own: the Sound window
# listening with the focus in the Talk line while a TTY call is played into the line, then a
# conversion from the main window. Orca's speech goes nowhere; its debug log is what it would say.
# usage: scripts/orca-check.sh [program folder [full log]]   (after scripts/install-deps.sh and a build)
set -u
folder=$(cd "${1:-build/bin}" && pwd)
keep=${2:-}
if [ -z "${QUILLSONG_ORCA_SESSION:-}" ]; then
  exec env QUILLSONG_ORCA_SESSION=1 dbus-run-session -- "$0" "$folder" "$keep"
fi
work=$(mktemp -d)
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime GSETTINGS_BACKEND=memory
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
pids=()
trap 'for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null; done; wait 2>/dev/null
      [ -n "$keep" ] && cp "$work/orca.log" "$keep"; rm -rf "$work"' EXIT

pulseaudio -n --daemonize=no --exit-idle-time=-1 --log-target=stderr --log-level=error \
  --load=module-native-protocol-unix "--load=module-null-sink sink_name=line" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl load-module module-remap-source master=line.monitor source_name=linein >/dev/null
pactl set-default-source linein
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$work/display") QT_QPA_PLATFORM=xcb
openbox >/dev/null 2>&1 &
pids+=($!)
/usr/bin/orca --replace --debug-file="$work/orca.log" >/dev/null 2>&1 &
pids+=($!)
sleep 4
"$folder/Quillsong" >/dev/null 2>&1 &
pids+=($!)
sleep 3
"$folder/quillsong-convert" -o "$work/call.wav" "HELLO THIS IS A CALL FROM THE LINE GA" >/dev/null
# Alt+S: the Sound window, the focus in the output list; Down and Up change its entry; two Tabs
# (past Play) to the input list, Down again.
xdotool key alt+s; sleep 2
xdotool key Down; sleep 2
xdotool key Up; sleep 2
xdotool key Tab; sleep 1
xdotool key Tab; sleep 2
xdotool key Down; sleep 2
# F6: Listen, the focus goes to the Talk line; a call is played into the line.
xdotool key F6; sleep 3
"$folder/quillsong-convert" --play "$work/call.wav" 2>/dev/null
sleep 3
# The focus put on the main window's control of role $1 named $2 through the accessibility bus,
# wherever the keys left it (the Tab order from the window's last focus varies).
focus() {
  /usr/bin/python3 - "$1" "$2" <<'PYTHON'
import sys
import time
import pyatspi
def walk(node):
    for child in node:
        if child is not None:
            yield child
            yield from walk(child)
app = next(a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.name == "Quillsong")
main = next(w for w in app if w is not None and w.name == "Quillsong")
control = next(n for n in walk(main) if n.getRoleName() == sys.argv[1] and n.name == sys.argv[2])
control.queryComponent().grabFocus()
end = time.monotonic() + 10
while not control.getState().contains(pyatspi.STATE_FOCUSED) and time.monotonic() < end:
    time.sleep(0.1)
PYTHON
}
# Escape closes the Sound window (a second one leaves the menu bar, which the Alt of Alt+S may
# have left highlighted); text typed into the main window and Create pressed (Alt+C).
xdotool key Escape; sleep 2
xdotool key Escape; sleep 1
focus text "Text to convert into TTY/TDD WAV file"; sleep 1
xdotool type --delay 100 "HI GA"; sleep 1
xdotool key alt+c; sleep 6
# The format list, and its next entry.
xdotool key Escape; sleep 1
focus "combo box" "Output format"; sleep 1
xdotool key Down; sleep 2
grep -E "SPEECH OUTPUT|BRAILLE LINE" "$work/orca.log" | sed -E 's/^[0-9:.]+ - //; s/\{.*\}$//'
