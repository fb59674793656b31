#!/bin/sh
# Checks every manual page in man/: man and groff render it without a single warning, at a
# terminal's width and at the width lintian checks with, and man-db finds its whatis entry. The
# pages keep in step with the programs: each usage line a program prints is a line of its page's
# SYNOPSIS, every option quillsong-convert --help lists is an entry of its OPTIONS and the other way
# round, and every text the window's page quotes or names as a menu is one of the window's own.
set -eu
pages=$QUILLSONG_SOURCE_DIR/man
bin=$QUILLSONG_PROGRAM_DIR
fail() { echo "FAIL: $*" >&2; exit 1; }

# The page as a reader sees it, one paragraph to a line.
render() { LC_ALL=C.UTF-8 MANWIDTH=400 man -l "$pages/$1" 2>/dev/null; }
section() { render "$1" | awk -v want="$2" '/^[A-Z]/ { name = $0; next } name == want'; }
# Option names of an option list: "-h, --help  shows..." gives -h and --help.
option_names() { sed 's/^ *//; s/  .*//' | tr ',' '\n' | awk 'NF { print $1 }' | sort -u; }

for page in "$pages"/*.1; do
  name=$(basename "$page" .1)
  for width in 80 120; do
    warnings=$(cd "$TMPDIR" && LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=$width \
               man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$name.1 at $width columns: $warnings"
  done
  whatis=$(lexgrog "$page") || fail "$name.1 has no whatis entry"
  case $whatis in *"\"$name - "*) ;; *) fail "$name.1's whatis entry is $whatis" ;; esac
done
echo "every page renders without a warning and has its whatis entry"

# Usage lines, in the page's words: placeholders in lower case, no angle brackets.
synopsis_has() {
  synopsis=$(section "$1" SYNOPSIS | sed 's/^ *//; s/  */ /g' | tr 'A-Z' 'a-z')
  while IFS= read -r line; do
    line=$(echo "$line" | sed 's/^usage: //; s/^ *//; s/[<>]//g; s/  */ /g' | tr 'A-Z' 'a-z')
    echo "$synopsis" | grep -qxF "$line" || fail "$1's SYNOPSIS lacks the usage line '$line': $synopsis"
  done
}
"$bin/knotwell" | grep '^usage: ' | synopsis_has knotwell.1
# The converter's first usage line names the program as it was started, here by its path.
"$bin/quillsong-convert" --help | sed '/^$/q' | grep . | sed 's|^Usage: .*/quillsong-convert |usage: quillsong-convert |' \
  | synopsis_has quillsong-convert.1

program_options=$("$bin/quillsong-convert" --help | grep '^  -' | option_names)
page_options=$(section quillsong-convert.1 OPTIONS | grep '^       -' | option_names)
[ -n "$program_options" ] || fail "quillsong-convert --help lists no options"
[ "$program_options" = "$page_options" ] \
  || fail "quillsong-convert --help lists $(echo $program_options), its page $(echo $page_options)"
echo "usage lines and options in step: $(echo $program_options)"

# The window's texts: the built-in message table, without the keyboard marks.
texts=$(sed -n 's/^ *[0-9][0-9]*, *"\(.*\)"$/\1/p' "$QUILLSONG_SOURCE_DIR/gui/resources/Quillsong.rc" | tr -d '&')
[ -n "$texts" ] || fail "no texts read from Quillsong.rc"
quoted=$(render quillsong.1 | grep -o '“[^”]*”' | tr -d '“”')
menus=$(section quillsong.1 MENUS | grep '^       [^ ]' | sed 's/^ *//' | tr ',' '\n' | sed 's/^ *//')
[ -n "$quoted" ] && [ -n "$menus" ] || fail "quillsong.1 names no texts of the window"
echo "$quoted
$menus" | while IFS= read -r text; do
  echo "$texts" | grep -qxF "$text" || fail "quillsong.1 names '$text', which the window does not show"
done
echo "the window's page names only the window's own texts"
