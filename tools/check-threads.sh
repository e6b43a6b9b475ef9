#!/usr/bin/env bash
# The whole test suite under ThreadSanitizer: the main thread and the
# database work's thread, in the tests that run them both and in every run
# of the real program, must share nothing without an order between them.
#
# Its own configuration in build-tsan, with the clang of the other
# sanitizers (tools/check-sanitizers.sh); the fuzz targets and the
# benchmarks are left out. Qt and GLib are not built with the sanitizer and
# their own locks are not all seen by it, so the memory calls made from
# inside them are left out (tools/sanitizers/tsan.supp); everything the
# program's own code touches is checked. Every crossing from one thread to
# the other hands its work over under a standard mutex (host/runtime/threadhop.*),
# and every lock of the program is a standard mutex, which the sanitizer sees.
#
#   tools/check-threads.sh              build, then run the suite
#   tools/check-threads.sh --self-test  prove that the options used here still
#                                       report a race in the program's own code
#   KORVEL_NO_NETNS=1    run the suite without the loopback-only namespace
#   Other arguments are passed to the first ctest run (e.g. -R test_handover).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --sanitizers

build=build-tsan
compiler=clang++-14
sanitize="-fsanitize=thread -fno-omit-frame-pointer"
export TSAN_OPTIONS="halt_on_error=0:second_deadlock_stack=1:external_symbolizer_path=/usr/lib/llvm-14/bin/llvm-symbolizer:suppressions=$PWD/tools/sanitizers/tsan.supp"
export QT_QPA_PLATFORM=offscreen
export KORVEL_TEST_QUICK=1  # rows that only lengthen a wait run in the plain suite

if [ "${1:-}" = --self-test ]; then
  mkdir -p "$build/selftest"
  # shellcheck disable=SC2046
  $compiler -std=c++20 -fPIC $sanitize $(pkg-config --cflags Qt6Core) tools/sanitizers/race_selftest.cpp \
    -o "$build/selftest/race" $(pkg-config --libs Qt6Core)
  status=0
  "$build/selftest/race" >"$build/selftest/report" 2>&1 || status=$?
  if [ "$status" -ne 66 ] || ! grep -q "WARNING: ThreadSanitizer: data race" "$build/selftest/report" \
     || ! grep -q "raiseCounter" "$build/selftest/report"; then
    cat "$build/selftest/report"
    echo "self-test failed: the planted race was not reported (exit $status)" >&2
    exit 1
  fi
  echo "self-test passed: the planted race was reported ($build/selftest/report)"
  exit 0
fi

if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=$compiler \
    -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_EXE_LINKER_FLAGS="$sanitize" \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
fi
cmake --build "$build"

# A process with threads that starts a child through QProcess makes the
# sanitizer's runtime fail its own check in the child. The tests that start a
# process therefore run from the normal build, with the sanitizer's program
# (KORVEL_PROGRAM_BUILD); the program's reports go to build-tsan/reports.
starting='test_e2e|test_endtoend|test_program|test_updateprogram|test_simulator|test_metrics|test_crashsweep|check_|demo_failed'
# The tests against PostgreSQL start the server's programs from the test
# process: the in-process ones are left out here (they run in the normal and
# the AddressSanitizer build), and so are the end-to-end runs against a server
# that is stopped, paused and slowed down, which spend their minutes waiting
# on it (they run in the plain suite); the demo's day against it runs below.
inprocess_postgresql='test_pgserver|_postgresql$'
[ -f build/build.ninja ] || tools/build.sh
rm -rf "$build/reports" && mkdir -p "$build/reports"

echo "== Test suite under ThreadSanitizer =="
tools/loopback-only.sh bash -c 'cd "$0" && ctest --output-on-failure --timeout 900 -E "$1" "${@:2}"' \
  "$build" "$starting|$inprocess_postgresql" "$@"
echo "== The program under ThreadSanitizer, started by the tests of the normal build =="
export KORVEL_PROGRAM_BUILD="$PWD/$build"
export TSAN_OPTIONS="$TSAN_OPTIONS:log_path=$PWD/$build/reports/program"
tools/loopback-only.sh bash -c 'cd build && ctest --output-on-failure --timeout 900 -R "$0" -E "$1"' "$starting" \
  "test_e2e_postgresql_"
if ls "$build/reports"/program.* >/dev/null 2>&1; then
  cat "$build/reports"/program.*
  exit 1
fi
echo "No report from ThreadSanitizer."
