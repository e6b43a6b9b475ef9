#!/usr/bin/env bash
# The demo on a copy of the sources with a planted syntax error: the build
# fails, and the demo must show the compiler's error, say that the build
# failed and end with a non-zero status, before anything else runs.
set -uo pipefail
source_dir=${1:?source folder}
copy=$(mktemp -d "${TMPDIR:-/tmp}/korvel-demo-copy.XXXXXX")
trap 'rm -rf "$copy"' EXIT
tar -C "$source_dir" --exclude=./build --exclude='./build-*' --exclude=./demo-run --exclude=./.git -cf - . |
  tar -C "$copy" -xf -
planted="$copy/host/base/codepage.cpp"
# A source that moved would turn the planted error into a file that nothing
# compiles, and this test into a whole demo run.
[ -f "$planted" ] || { echo "FAIL: no source $planted to plant the error in"; exit 1; }
echo "int planted_error( {" >> "$planted"

output=$("$copy/tools/demo.sh" 2>&1)
status=$?
fail() { echo "FAIL: $1"; echo "--- demo output ---"; echo "$output" | tail -n 60; exit 1; }
[ "$status" -ne 0 ] || fail "the demo ended with status 0 after a failed build"
grep -q "codepage.cpp.*error" <<<"$output" || fail "the compiler's error is not shown"
grep -q "The build FAILED" <<<"$output" || fail "the demo does not say that the build failed"
grep -q "Demo folder:" <<<"$output" && fail "the demo went on after the failed build"
[ -d "$copy/demo-run" ] && fail "the demo made its folder after the failed build"
echo "PASS: status $status, the compiler's error shown"
