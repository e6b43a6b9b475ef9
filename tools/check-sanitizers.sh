#!/usr/bin/env bash
# The fuzz targets for a bounded time each, then the whole test suite once
# more under AddressSanitizer and UndefinedBehaviorSanitizer.
#
# One clang configuration in build-asan serves both, so CI compiles the
# project twice and not three times: every library and test is built with
# ASan, UBSan without recovery (undefined behaviour fails the run) and
# libFuzzer's coverage instrumentation; the fuzz targets add libFuzzer's
# driver. The normal gcc build in build/ is untouched.
#
#   KORVEL_FUZZ_SECONDS  time per fuzz target (default 60)
#   KORVEL_NO_NETNS=1    run the suite without the loopback-only namespace
#   Arguments are passed to ctest (e.g. -R test_framer).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --sanitizers

build=build-asan
seconds="${KORVEL_FUZZ_SECONDS:-60}"
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_CXX_FLAGS="$sanitize -fsanitize=fuzzer-no-link" -DCMAKE_EXE_LINKER_FLAGS="$sanitize" \
    -DKORVEL_FUZZ=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
fi
cmake --build "$build"

export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tools/sanitizers/lsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen
export KORVEL_TEST_QUICK=1  # rows that only lengthen a wait run in the plain suite

echo "== Fuzz targets, ${seconds} s each =="
mkdir -p "$build/fuzz/findings"
for target in fuzz_framer fuzz_eventlayout fuzz_settingsfile fuzz_updatelist; do
  corpus="$build/fuzz/corpus/$target"  # grows from run to run; the seeds stay as committed
  mkdir -p "$corpus"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$build/fuzz/findings/$target-")
  dict="tests/fuzz/dict/${target#fuzz_}.dict"
  [ -f "$dict" ] && options+=(-dict="$dict")
  log="$build/fuzz/$target.log"
  if ! "$build/fuzz/$target" "${options[@]}" "$corpus" "tests/fuzz/seeds/$target" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "$target found a fault; the input is in $build/fuzz/findings/"
    exit 1
  fi
  echo "$target: $(grep -E '^Done [0-9]+ runs' "$log" | tail -n 1), corpus $(ls "$corpus" | wc -l) inputs"
done

echo "== Test suite under AddressSanitizer and UndefinedBehaviorSanitizer =="
# The end-to-end runs against a PostgreSQL server that is stopped, paused,
# restarted and slowed down spend their minutes waiting on the server; they
# run in the plain suite, and the same code runs here in the handlers' tests
# against PostgreSQL.
exec tools/loopback-only.sh bash -c 'cd "$0" && ctest --output-on-failure --timeout 600 -E "test_e2e_postgresql_" "$@"' \
  "$build" "$@"
