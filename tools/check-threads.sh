#!/usr/bin/env bash
# The whole test suite under ThreadSanitizer: the main thread and the
# database work's thread, in the tests that run them both and in every run
# of the real program, must share nothing without an order between them.
#
# Its own clang configuration in build-tsan (clang 16: the sanitizer of
# clang 14 fails its own check when the tests start the program); the fuzz
# targets and the benchmarks are left out. Qt itself is not built with the
# sanitizer: every crossing from one thread to the other hands its work over
# under a standard mutex (host/threadhop.*), and every lock of the program is
# a standard mutex, which the sanitizer sees.
#
#   KORVEL_NO_NETNS=1    run the suite without the loopback-only namespace
#   Arguments are passed to ctest (e.g. -R test_handover).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --threads

build=build-tsan
sanitize="-fsanitize=thread -fno-omit-frame-pointer"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-16 \
    -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_EXE_LINKER_FLAGS="$sanitize" \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
fi
cmake --build "$build"

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:external_symbolizer_path=/usr/lib/llvm-14/bin/llvm-symbolizer:suppressions=$PWD/tools/sanitizers/tsan.supp"
export QT_QPA_PLATFORM=offscreen

# Tests that start a process run from the normal build (the sanitizer's
# runtime fails its own check when a process with threads starts another),
# with the sanitizer's program; its reports go to build-tsan/reports.
starting='test_e2e|test_endtoend|test_program|test_updateprogram|test_simulator|test_metrics|check_|demo_failed'
[ -f build/build.ninja ] || tools/build.sh
rm -rf "$build/reports" && mkdir -p "$build/reports"

echo "== Test suite under ThreadSanitizer =="
tools/loopback-only.sh bash -c 'cd "$0" && ctest --output-on-failure --timeout 900 -E "$1"' "$build" "$starting"
echo "== The program under ThreadSanitizer, started by the tests of the normal build =="
export KORVEL_PROGRAM_BUILD="$PWD/$build"
export TSAN_OPTIONS="$TSAN_OPTIONS:log_path=$PWD/$build/reports/program"
tools/loopback-only.sh bash -c 'cd build && ctest --output-on-failure --timeout 900 -R "$0"' "$starting"
if ls "$build/reports"/program.* >/dev/null 2>&1; then
  cat "$build/reports"/program.*
  exit 1
fi
