#!/usr/bin/env bash
# The clang-tidy check on a tree of its own (one unit that includes one header): it checks a unit again
# exactly when the unit, a file it includes, its compile command or .clang-tidy changed, and a finding
# fails it every time, also after a clean run.
# usage: tidy-cache-test.sh CHECK_TIDY SOURCE_DIR (the real tree, for its .clang-tidy)
set -euo pipefail
check=$1
source_dir=$2
tree="$TMPDIR/tree"
build="$tree/build"
mkdir -p "$tree/core" "$build"
cp "$source_dir/.clang-tidy" "$tree/.clang-tidy"
fail() { echo "FAIL: $*" >&2; exit 1; }

cat >"$tree/core/Sum.h" <<'EOF'
inline int twice(int value) { return 2 * value; }
EOF
cat >"$tree/core/Sum.cpp" <<'EOF'
#include "Sum.h"
int sum(int a, int b) { return twice(a) + b; }
EOF
database() {
  printf '[{"directory": "%s", "command": "c++ -std=c++20 %s -o Sum.o -c %s/core/Sum.cpp", "file": "%s/core/Sum.cpp"}]\n' \
    "$build" "$1" "$tree" "$tree" >"$build/compile_commands.json"
}
# Runs the check; $1 is the number of units it must check, $2 (optional) "fails" when it must fail.
run() {
  local status=0
  QUILLSONG_JOBS=1 "$check" "$tree" "$build" >"$TMPDIR/out" 2>&1 || status=$?
  cat "$TMPDIR/out"
  grep -q "1 translation units, $1 checked" "$TMPDIR/out" || fail "expected $1 units checked"
  if [ "${2:-}" = fails ]; then
    [ "$status" -ne 0 ] || fail "a finding passed"
    grep -q 'bugprone-integer-division' "$TMPDIR/out" || fail "the finding is not shown"
  else
    [ "$status" -eq 0 ] || fail "a clean unit failed"
  fi
}

database -O2
run 1
run 0
echo '// a comment' >>"$tree/core/Sum.h"
run 1
run 0
database -O1
run 1
run 0
echo '# a comment' >>"$tree/.clang-tidy"
run 1
run 0
# A finding in the header: reported on every run, never remembered as clean.
cat >"$tree/core/Sum.h" <<'EOF'
inline double twice(int value) { return value / 3 * 2.0; }
EOF
run 1 fails
run 1 fails
