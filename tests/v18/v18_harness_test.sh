#!/usr/bin/env bash
# The V.18 harness against minimodem, both ways: what it sends minimodem reads, what minimodem sends it
# reads, at the modem's own rate and at another one. A fault here would otherwise look like a fault of
# whatever the harness is used to judge.
set -uo pipefail
v18=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

check() {  # name expected actual
  if [ "$2" == "$3" ]; then
    echo "ok   $1"
  else
    echo "FAIL $1: expected [$2], got [$3]"
    failures=$((failures + 1))
  fi
}

mixed="CALL 555-1234 AT 9:30, ROOM #12 (ASK FOR PAT) \$5.00! 'Q' \"YES\" 1/2 & 3;4 OK? GA"
letters="THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG"

# Sent by the harness, read by both decoders. minimodem shows the blank code as "_" in letters case.
while read -r rate text; do
  wav=$work/tx-$rate.wav
  "$v18" tx "$text" "$wav" "$rate"; check "tx $rate Hz: exit status" 0 $?
  check "tx $rate Hz: file rate" "$rate" "$(soxi -r "$wav" 2>&1)"
  check "tx $rate Hz: read by minimodem" "$text" "$(minimodem --rx -q tdd -f "$wav" | tr _ '~')"
  check "tx $rate Hz: read by the harness" "$text" "$("$v18" rx "$wav")"
done <<EOF
8000 $mixed
8000 $letters ~ A~1
16000 $mixed
48000 $letters
EOF

# Sent by minimodem (letters only: it relies on the receiver unshifting on a space, which spandsp's
# receiver does not), read by the harness, also as a float file at another rate.
printf '%s' "$letters" | minimodem --tx tdd -R 8000 -f "$work/mm.wav"
check "minimodem's transmission read by the harness" "$letters" "$("$v18" rx "$work/mm.wav")"
sox -v 0.5 "$work/mm.wav" -e floating-point -b 32 -r 44100 "$work/mm-float.wav"
check "minimodem's transmission, float at 44100 Hz" "$letters" "$("$v18" rx "$work/mm-float.wav")"
# The same code at 50 bit/s, as TTYs outside the US send it, read in the harness's 50 bit/s mode.
printf '%s' "$letters" | minimodem --tx --baudot -M 1400 -S 1800 --stopbits 1.5 -R 8000 -f "$work/mm50.wav" 50
check "minimodem's 50 bit/s transmission read at 50 bit/s" "$letters" "$("$v18" rx "$work/mm50.wav" 50)"

# Refusals.
"$v18" >/dev/null 2>&1; check "no arguments" 2 $?
"$v18" tx ONLY >/dev/null 2>&1; check "tx without a file" 2 $?
"$v18" tx A "$work/x.wav" 7999 >/dev/null 2>&1; check "tx at a rate too low" 2 $?
"$v18" tx A "$work/x.wav" 8000Hz >/dev/null 2>&1; check "tx with a rate that is not a number" 2 $?
"$v18" rx "$work/missing.wav" >/dev/null 2>&1; check "rx of a missing file" 1 $?
"$v18" rx "$work/mm50.wav" 75 >/dev/null 2>&1; check "rx at a bit rate it has no mode for" 2 $?
"$v18" tx A "$work/no/such/folder/x.wav" >/dev/null 2>&1; check "tx into a missing folder" 1 $?

[ "$failures" -eq 0 ]
