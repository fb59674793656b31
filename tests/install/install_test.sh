#!/bin/sh
# Installs the build into a fresh prefix (with a blank in its name) and checks the installed copy:
# the program folder, the links, the desktop entry, the icons, and a conversion through the link
# run from an unrelated folder.
# usage: install_test.sh <cmake> <build dir>
set -eu
cmake=$1
build=$2
prefix="$TMPDIR/install root/usr"
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >"$TMPDIR/install.log" 2>&1 || { cat "$TMPDIR/install.log"; fail "cmake --install"; }

dir="$prefix/lib/quillsong"
[ -d "$dir" ] || fail "no program folder $dir"
for page in Quillsong.htm Quillsong_ENU.htm Quillsong_FRA.htm Quillsong_DEU.htm Quillsong_ESN.htm Quillsong_ENX.htm; do
  [ -s "$dir/$page" ] || fail "help page $page missing"
done
# Every data file of the build's program folder is in the installed one, byte for byte.
for f in "$build"/bin/*.htm "$build"/bin/*.wav "$build"/bin/*.WAV "$build"/bin/*.dll; do
  [ -e "$f" ] || continue
  cmp -s "$f" "$dir/$(basename "$f")" || fail "$(basename "$f") not installed as built"
done

desktop="$prefix/share/applications/quillsong.desktop"
[ -f "$desktop" ] || fail "no desktop entry"
desktop-file-validate "$desktop" || fail "desktop entry rejected"
grep -qx 'Exec=quillsong' "$desktop" || fail "desktop entry does not start quillsong"
grep -qx 'Icon=quillsong' "$desktop" || fail "desktop entry names another icon"

for size in 16 32 48 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/quillsong.png"
  file "$icon" | grep -q "PNG image data, $size x $size" || fail "icon ${size}x${size}: $(file "$icon")"
done

for pair in quillsong:Quillsong quillsong-convert:quillsong-convert knotwell:knotwell; do
  link=${pair%%:*}
  program=${pair#*:}
  [ -e "$build/bin/$program" ] || continue
  [ -L "$prefix/bin/$link" ] || fail "no link $link"
  [ "$(readlink "$prefix/bin/$link")" = "../lib/quillsong/$program" ] || fail "link $link points elsewhere"
  [ -x "$prefix/bin/$link" ] || fail "link $link does not reach a program"
done
[ -e "$build/bin/Quillsong" ] && { [ -L "$prefix/bin/quillsong" ] || fail "no quillsong link"; }

for program in quillsong-convert knotwell; do
  if [ ! -e "$build/bin/$program" ]; then
    echo "SKIP: $program is not built yet; layout, desktop entry and icons checked"
    exit 77
  fi
done

elsewhere="$TMPDIR/some folder"
mkdir -p "$elsewhere"
cd "$elsewhere"
"$prefix/bin/quillsong-convert" -o "out put.wav" "HELLO 123 (TTY)" || fail "conversion through the link failed"
[ -s "out put.wav" ] || fail "no WAV written"
decoded=$(minimodem --rx -q tdd -f "out put.wav" | tr -d '\r\n')
[ "$decoded" = "HELLO 123 (TTY)" ] || fail "decoded '$decoded'"
echo "installed copy converts: $decoded"
