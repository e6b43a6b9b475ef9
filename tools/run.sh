#!/usr/bin/env bash
# Installs what is needed, builds, and starts the link program.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build.sh
exec build/KorvelVela "$@"
