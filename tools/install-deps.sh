#!/usr/bin/env bash
# Installs what building, testing and running the link program needs on Debian 12.
# With --sanitizers also what the fuzz targets and the sanitizer run of the
# suite need (tools/check-sanitizers.sh): clang, its runtime libraries with
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, and the
# symbolizer for readable reports. The normal build does not need them.
# Skips apt entirely when everything is already there, so repeated runs are quick.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libqt6sql6-sqlite libqt6sql6-odbc unixodbc odbcinst tdsodbc libsqliteodbc
  libbenchmark-dev sqlite3 iproute2 util-linux python3 ccache
  libsystemd-dev
  qt6-translations-l10n
  qt6-charts-dev libqt6opengl6-dev
)
if [ "${1:-}" = "--sanitizers" ]; then
  packages+=(clang-14 libclang-rt-14-dev llvm-14)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# ODBC drivers are found by their registered name; Debian ships the
# registrations but does not always apply them. "FreeTDS" carries the SQL
# Server connection; "SQLite3" (libsqliteodbc) lets the test suite run the
# database work through ODBC over an SQLite file.
register_odbc_driver() {  # name, template
  odbcinst -q -d -n "$1" >/dev/null 2>&1 && return 0
  local sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd odbcinst -i -d -f "$2"
}
register_odbc_driver FreeTDS /usr/share/tdsodbc/odbcinst.ini
register_odbc_driver SQLite3 /usr/share/sqliteodbc/unixodbc.ini
