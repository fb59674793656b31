#!/bin/sh
# Installs the build into a fresh prefix (with a blank in its name) and checks the installed copy:
# the program folder, the links, the desktop entry, the icons, and a conversion through the link
# run from an unrelated folder; both copies carry a manual page for each command. With "package",
# the copy is the Debian package that CPack makes, checked by lintian, unpacked with dpkg -x, and
# its declared dependencies are checked against what the programs link and load; its copyright file
# is read as the machine-readable format and its changelog must name the package's version.
# usage: install_test.sh <cmake> <build dir> [package <cpack>]
set -eu
cmake=$1
build=$2
mode=${3:-install}
source=$QUILLSONG_SOURCE_DIR
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "$mode" = package ]; then
  cpack=$4
  (cd "$TMPDIR" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$TMPDIR/package") \
    >"$TMPDIR/cpack.log" 2>&1 || { cat "$TMPDIR/cpack.log"; fail "cpack -G DEB"; }
  version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
  deb="$TMPDIR/package/quillsong_${version}_amd64.deb"
  [ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$TMPDIR/package")"
  [ "$(dpkg-deb -f "$deb" Package)" = quillsong ] || fail "package name"
  [ "$(dpkg-deb -f "$deb" Architecture)" = amd64 ] || fail "architecture"
  package_version=$(dpkg-deb -f "$deb" Version)

  # What Debian itself checks a package with: no error and no warning.
  command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps.sh)"
  lintian --fail-on error,warning "$deb" >"$TMPDIR/lintian.log" 2>&1 || { cat "$TMPDIR/lintian.log"; fail "lintian"; }
  echo "lintian: no errors, no warnings"

  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  root="$TMPDIR/unpacked root"
  dpkg -x "$deb" "$root"
  prefix="$root/usr"
  declared=$(echo "$depends" | tr ',|' '\n\n' | sed 's/(.*//; s/:.*//; s/ //g' | sort -u)

  # What the programs load without linking it: Qt's translations of its own dialogs, its X11
  # platform plugin (the window cannot open without one) and its further platform plugins.
  for package in qt6-translations-l10n qt6-qpa-plugins; do
    echo "$declared" | grep -qx "$package" || fail "Depends lacks $package"
  done
  for loaded in /qt6/translations/qtbase_fr.qm /qt6/plugins/platforms/libqxcb.so; do
    owner=$(dpkg -S "*$loaded" 2>/dev/null | sed -n '1s/:.*//p')
    [ -n "$owner" ] || fail "no installed package holds $loaded"
    echo "$declared" | grep -qx "$owner" || fail "$loaded comes from $owner, not among the dependencies"
  done

  # The copyright file in the machine-readable format, read by Debian's own parser; the changelog
  # of this version.
  doc="$prefix/share/doc/quillsong"
  /usr/bin/python3 "$(dirname "$0")/check_copyright.py" "$doc/copyright" || fail "copyright file"
  changelog_version=$(gzip -dc "$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version) \
    || fail "changelog.gz does not read as a changelog"
  [ "$changelog_version" = "$package_version" ] \
    || fail "the changelog's latest entry is $changelog_version, the package is $package_version"
  gzip -dc "$doc/changelog.gz" | gzip -9n | cmp -s - "$doc/changelog.gz" || fail "changelog.gz is not gzip -9n"

  # Every library a program links comes from a package that the package depends on.
  for program in "$prefix"/lib/quillsong/*; do
    file "$program" | grep -q ELF || continue
    for soname in $(objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }'); do
      owners=$(dpkg -S "*/$soname" 2>/dev/null \
               | awk -v tail="/$soname" 'substr($0, length($0) - length(tail) + 1) == tail' \
               | sed 's/: .*//' | tr ',' '\n' | sed 's/ //g; s/:.*//' | sort -u)
      [ -n "$owners" ] || fail "$(basename "$program") links $soname, which no installed package holds"
      found=
      for owner in $owners; do
        echo "$declared" | grep -qx "$owner" && found=$owner
      done
      [ -n "$found" ] || fail "$(basename "$program") links $soname from $(echo $owners), not among the dependencies"
    done
  done
else
  prefix="$TMPDIR/install root/usr"
  "$cmake" --install "$build" --prefix "$prefix" >"$TMPDIR/install.log" 2>&1 || { cat "$TMPDIR/install.log"; fail "cmake --install"; }
fi

dir="$prefix/lib/quillsong"
[ -d "$dir" ] || fail "no program folder $dir"
# Every shipped language (QUILLSONG_LANGUAGES, from cmake/QuillsongLanguages.cmake) has its module and
# its help page, and the page without a language is there.
[ -n "${QUILLSONG_LANGUAGES:-}" ] || fail "QUILLSONG_LANGUAGES names no language"
[ -s "$dir/Quillsong.htm" ] || fail "help page Quillsong.htm missing"
for code in $QUILLSONG_LANGUAGES; do
  [ -s "$dir/Quillsong_$code.htm" ] || fail "help page Quillsong_$code.htm missing"
  [ -s "$dir/Quillsong_$code.dll" ] || fail "language module Quillsong_$code.dll missing"
done
# Every data file of the build's program folder is in the installed one, byte for byte.
for f in "$build"/bin/*.htm "$build"/bin/*.wav "$build"/bin/*.WAV "$build"/bin/*.dll; do
  [ -e "$f" ] || continue
  cmp -s "$f" "$dir/$(basename "$f")" || fail "$(basename "$f") not installed as built"
done
# The prompt sets of the other output formats, each in its folder.
sets=0
for folder in "$build"/bin/prompts-*/; do
  [ -d "$folder" ] || continue
  sets=$((sets + 1))
  name=$(basename "$folder")
  for f in "$folder"*.wav "$folder"*.WAV; do
    [ -e "$f" ] || continue
    cmp -s "$f" "$dir/$name/$(basename "$f")" || fail "$name/$(basename "$f") not installed as built"
  done
done
# As many as the conversion's table of output formats has besides the default set, which the tool
# that writes them lists.
expected=$("$build/tools/quillsong-prompts" --list-formats | grep -vcx '\.') || fail "quillsong-prompts --list-formats"
[ "$sets" -eq "$expected" ] || fail "$sets prompt sets of other formats built, not $expected"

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

# A manual page for every command, as the source tree has it, compressed the reproducible way.
for command in "$prefix"/bin/*; do
  page="$prefix/share/man/man1/$(basename "$command").1.gz"
  [ -f "$page" ] || fail "no manual page for $(basename "$command")"
  gzip -dc "$page" | cmp -s - "$source/man/$(basename "$command").1" || fail "$(basename "$page") is not man/$(basename "$command").1"
  gzip -dc "$page" | gzip -9n | cmp -s - "$page" || fail "$(basename "$page") is not gzip -9n"
done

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

# Another output format, from the installed copy's own set of it.
"$prefix/bin/quillsong-convert" --encoding ulaw -o "mu-law.wav" "HELLO 123 (TTY)" 2>"convert.err" \
  || { cat convert.err; fail "a mu-law conversion through the link failed"; }
[ "$(soxi -e "mu-law.wav")" = "u-law" ] || fail "mu-law.wav is $(soxi -e "mu-law.wav")"
grep -q "^8000 Hz mu-law, " convert.err || fail "no summary line: $(cat convert.err)"
decoded=$(minimodem --rx -q tdd -f "mu-law.wav" | tr -d '\r\n')
[ "$decoded" = "HELLO 123 (TTY)" ] || fail "the mu-law file decoded '$decoded'"
echo "installed copy converts to mu-law: $decoded"

# knotwell through its link, from the same unrelated folder, on the installed prompts.
"$prefix/bin/knotwell" "$dir/smallsilence.wav" "$dir/LTRS.wav" "$dir/h.wav" "$dir/i.wav" "joined.wav" >/dev/null \
  || fail "knotwell through the link failed"
decoded=$(minimodem --rx -q tdd -f "joined.wav" | tr -d '\r\n')
[ "$decoded" = "HI" ] || fail "knotwell's join decoded '$decoded'"
echo "installed knotwell joins: $decoded"
