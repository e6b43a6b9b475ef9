#!/usr/bin/env bash
# Runs a command so that nothing it does can leave the machine: in a network
# namespace that has only loopback, where one can be made. KORVEL_NO_NETNS=1
# runs it on the normal network (tests still use loopback by configuration).
set -euo pipefail
if [ "${KORVEL_NO_NETNS:-}" != "1" ] && unshare -n true 2>/dev/null; then
  exec unshare -n bash -c 'ip link set lo up && exec "$@"' loopback-only "$@"
fi
echo "(no network namespace available: running on the normal network, loopback only by configuration)"
exec "$@"
