#!/usr/bin/env bash
# Records what a build's programs do, as text, so that two builds can be compared with diff: the
# bytes of every file the build puts into the program folder (prompt recordings, language modules,
# help pages), a 10,000-character conversion in every output format with its messages and exit
# status, reading recordings back, the refusals, and knotwell's own output at trace levels 1 and 3.
# usage: snapshot-behaviour.sh PROGRAM_FOLDER OUTPUT_FILE
set -uo pipefail
bin=$(realpath "$1")
out=$(realpath -m "$2")
work=/tmp/quillsong-snapshot
# One snapshot at a time: the paths in the messages must be the same in every run.
exec 9>/tmp/quillsong-snapshot.lock
flock 9
rm -rf "$work"
mkdir -p "$work/run" "$work/config"
cp -a "$bin" "$work/program"
prog=$work/program
cd "$work/run"
exec 3>"$out"
note() { printf '%s\n' "$*" >&3; }
# Runs a command and records its exit status, standard output and standard error.
record() {
  local title=$1; shift
  note "=== $title"
  "$@" >"$work/stdout" 2>"$work/stderr" <"${INPUT:-/dev/null}"
  note "exit $?"
  note "--- stdout"; cat "$work/stdout" >&3
  note "--- stderr"; cat "$work/stderr" >&3
}
hash() { note "sha256 $1 $(sha256sum <"$1" | cut -d' ' -f1)"; }

note "=== program folder files"
(cd "$prog" && find . -type f \( -iname '*.wav' -o -name '*.dll' -o -name '*.htm' \) -print0 | sort -z |
  xargs -0 sha256sum) >&3

# Every printable ASCII character, a few the prompts lack, and line breaks, cycled to 10,000.
python3 - >"$work/text" <<'PY'
import sys
pool = [chr(c) for c in range(32, 127)] + ["é", "ß", "\t", "\n", "€", "ÿ"]
sys.stdout.write("".join(pool[(i * 7 + i // 13) % len(pool)] for i in range(10000)))
PY
export XDG_CONFIG_HOME=$work/config
for format in "" "--encoding ulaw" "--encoding alaw" "--rate 16000" "--rate 48000"; do
  INPUT=$work/text record "convert 10000 characters $format" "$prog/quillsong-convert" $format -o "$work/run/out.wav"
  hash "$work/run/out.wav"
  [ -z "$format" ] || cp "$work/run/out.wav" "$work/run/out${format// /}.wav"
done
record "convert text arguments" "$prog/quillsong-convert" -o "$work/run/words.wav" Hello, "TTY  world" 555-1234 GA
hash "$work/run/words.wav"
record "decode" "$prog/quillsong-convert" --decode "$work/run/out.wav"
record "decode timestamps" "$prog/quillsong-convert" --decode --timestamps "$work/run/words.wav"
record "decode at 50" "$prog/quillsong-convert" --decode --baud 50 "$work/run/words.wav"
record "decode several, one missing" "$prog/quillsong-convert" --decode "$work/run/words.wav" "$work/run/none.wav" "$work/run/out--encodingulaw.wav"
record "decode a text file" "$prog/quillsong-convert" --decode "$work/text"
record "no text" "$prog/quillsong-convert" -o "$work/run/empty.wav"
python3 -c 'print("A" * 40000, end="")' >"$work/long"
INPUT=$work/long record "too long" "$prog/quillsong-convert" -o "$work/run/long.wav"
record "into the program folder" "$prog/quillsong-convert" -o "$prog/new.wav" hello
record "over a program file" "$prog/quillsong-convert" -o "$prog/a.wav" hello
record "into a missing folder" "$prog/quillsong-convert" -o "$work/run/missing/x.wav" hello
record "mu-law at 16000" "$prog/quillsong-convert" --encoding ulaw --rate 16000 -o "$work/run/x.wav" hello
record "rate 11025" "$prog/quillsong-convert" --rate 11025 -o "$work/run/x.wav" hello
record "encoding gsm" "$prog/quillsong-convert" --encoding gsm -o "$work/run/x.wav" hello
record "-o without a name" "$prog/quillsong-convert" -o
record "text after --" "$prog/quillsong-convert" -o "$work/run/dash.wav" -- -o --help
hash "$work/run/dash.wav"
# knotwell's reasons in the messages, whatever the user's trace.ini says.
mv "$prog/a.wav" "$prog/a.wav.away"
record "a prompt missing" "$prog/quillsong-convert" -o "$work/run/x.wav" abc
printf '[TRACE]\nLevel=0\n' >"$work/config/trace.ini"
record "a prompt missing, user trace level 0" "$prog/quillsong-convert" -o "$work/run/x.wav" abc
printf '[TRACE]\nLevel=3\nOutputTo=Nowhere\n' >"$work/config/trace.ini"
record "a prompt missing, user trace output unknown" "$prog/quillsong-convert" -o "$work/run/x.wav" abc
rm -f "$work/config/trace.ini"
mv "$prog/a.wav.away" "$prog/a.wav"
# knotwell on its own.
for level in 1 3; do
  printf '[TRACE]\nLevel=%s\n' $level >"$work/config/trace.ini"
  record "knotwell joins, level $level" "$prog/knotwell" "$prog/a.wav" "$prog/b.wav" "$prog/LTRS.WAV" "$work/run/k.wav"
  hash "$work/run/k.wav"
  record "knotwell missing source, level $level" "$prog/knotwell" "$prog/a.wav" "$work/run/none.wav" "$work/run/k2.wav"
  record "knotwell destination is a source, level $level" "$prog/knotwell" "$prog/a.wav" "$work/run/k.wav" "$work/run/k.wav"
  record "knotwell not a WAV, level $level" "$prog/knotwell" "$work/text" "$work/run/k3.wav"
  record "knotwell usage, level $level" "$prog/knotwell" "$prog/a.wav"
done
rm -f "$work/config/trace.ini"
export QT_QPA_PLATFORM=offscreen
record "window --version" "$prog/Quillsong" --version
record "window --help" "$prog/Quillsong" --help
record "converter --help" "$prog/quillsong-convert" --help
record "converter unknown option" "$prog/quillsong-convert" --bogus
