#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite through CTest,
# two tests at a time (most of them wait on timers, servers and the program
# they run). Where it can, the suite runs in a network namespace that has only
# loopback, so that nothing a test does can leave the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build.sh
export QT_QPA_PLATFORM=offscreen
exec tools/loopback-only.sh bash -c 'cd build && ctest --output-on-failure --parallel 2 --timeout 300 "$@"' ctest "$@"
