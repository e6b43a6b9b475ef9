#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite through CTest.
# Where it can, the suite runs in a network namespace that has only loopback,
# so that nothing a test does can leave the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build.sh
export QT_QPA_PLATFORM=offscreen
run_ctest='cd build && ctest --output-on-failure --timeout 300 "$@"'
if [ "${KORVEL_NO_NETNS:-}" != "1" ] && unshare -n true 2>/dev/null; then
  exec unshare -n bash -c "ip link set lo up && $run_ctest" ctest "$@"
fi
echo "(no network namespace available: running on the normal network, loopback only by configuration)"
bash -c "$run_ctest" ctest "$@"
