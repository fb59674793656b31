#!/bin/sh
# Runs one test with a home, configuration, runtime and temporary folder of its own, removed afterwards.
root=$(mktemp -d "${TMPDIR:-/tmp}/quillsong-test.XXXXXX") || exit 1
mkdir -p "$root/home" "$root/config" "$root/runtime" "$root/tmp"
chmod 700 "$root/runtime"
HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_RUNTIME_DIR="$root/runtime" TMPDIR="$root/tmp" \
  QUILLSONG_TEST_ROOT="$root" "$@"
status=$?
chmod -R u+rwX "$root" 2>/dev/null
rm -rf "$root"
exit $status
