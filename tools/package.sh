#!/usr/bin/env bash
# Builds the Debian package of the link program as a service:
# build/package/korvelvela_<version>_amd64.deb, its path printed last.
# Installs what building and packaging need, builds into build/ (as
# tools/build.sh does), then lets CPack make the package; the libraries the
# package depends on are found by dpkg-shlibdeps.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --package
# The changelog's date is the last commit's, not the moment of packaging.
SOURCE_DATE_EPOCH="$(git log -1 --format=%ct 2>/dev/null || date +%s)"
export SOURCE_DATE_EPOCH
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake build >/dev/null  # the changelog with this date
cmake --build build --target KorvelVela
rm -f build/package/korvelvela_*.deb
(cd build && cpack -G DEB >/dev/null)
deb=(build/package/korvelvela_*_amd64.deb)
[ -f "${deb[0]}" ] || { echo "tools/package.sh: no package was made" >&2; exit 1; }
echo "${deb[0]}"
