#!/usr/bin/env bash
# Installs what building, testing and running the link program needs on Debian 12.
# With --sanitizers also what the fuzz targets and the sanitizer run of the
# suite need (tools/check-sanitizers.sh): clang, its runtime libraries with
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, and the
# symbolizer for readable reports; the ThreadSanitizer run
# (tools/check-threads.sh) needs the same. With --windows the MinGW-w64 cross
# compiler with which tools/check-windows.sh compiles every source of the
# program for Windows. With --package also what the Debian package and its
# check need (tools/package.sh, tools/check-package.sh): dpkg-shlibdeps and
# file for the dependencies, lintian, mmdebstrap with the archive keys for the
# clean Debian tree. The normal build needs none of them.
# Skips apt entirely when everything is already there, so repeated runs are quick.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libqt6sql6-sqlite libqt6sql6-odbc unixodbc odbcinst tdsodbc libsqliteodbc
  postgresql odbc-postgresql python3-psycopg2
  libbenchmark-dev sqlite3 iproute2 util-linux python3 ccache
  libsystemd-dev libsodium-dev
  qt6-translations-l10n
  qt6-charts-dev libqt6opengl6-dev
)
for option in "$@"; do
  case "$option" in
    --sanitizers) packages+=(clang-14 libclang-rt-14-dev llvm-14) ;;
    --windows) packages+=(g++-mingw-w64-x86-64-posix) ;;
    --package) packages+=(dpkg-dev file lintian mmdebstrap debian-archive-keyring gpg mount) ;;
    *) echo "install-deps.sh: unknown option $option (--sanitizers, --windows, --package)" >&2; exit 2 ;;
  esac
done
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
# database work through ODBC over an SQLite file; "PostgreSQL Unicode"
# (odbc-postgresql) reaches the PostgreSQL server that the tests start from
# the postgresql package's programs in a folder of their own.
register_odbc_driver() {  # name, template
  odbcinst -q -d -n "$1" >/dev/null 2>&1 && return 0
  local sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd odbcinst -i -d -f "$2"
}
register_odbc_driver FreeTDS /usr/share/tdsodbc/odbcinst.ini
register_odbc_driver SQLite3 /usr/share/sqliteodbc/unixodbc.ini
register_odbc_driver "PostgreSQL Unicode" /usr/share/psqlodbc/odbcinst.ini.template
