#!/usr/bin/env bash
# Checks the Debian package on a clean Debian 12: builds it (tools/package.sh),
# runs lintian on it, makes a minimal Debian 12 tree with mmdebstrap from
# Debian's registry (through this machine's apt sources), installs the package
# there with "apt-get install ./korvelvela_...deb" so that its dependencies come
# from the registry, and inside the tree (chroot, the run in a network namespace
# with only loopback): the program's version, the user and the program folder
# the package made, a headless start as the service user against an SQLite
# database that must log that the database is open and stop in order on
# SIGTERM, and a removal that keeps the program folder.
# Where this machine cannot make a tree (no mmdebstrap, not root, the registry
# out of reach) it says so on a line with SKIPPED and exits 0.
set -euo pipefail
self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
root="$(dirname "$(dirname "$self")")"
say() { echo "check-package: $*"; }
fail() { say "FAILED: $*" >&2; exit 1; }

# Lines the program logs, as it writes them.
readonly db_open="Vuruv Korvel SQL werd database met succes geopend"
readonly stopped="M-> Vuruv Korvel Vela server normaal uitgeschakeld"

# The headless start inside the tree; runs in the loopback-only namespace.
run_program() {
    local tree="$1" log="$2" uid gid pid rc=0
    uid="$(chroot "$tree" id -u korvel)"
    gid="$(chroot "$tree" id -g korvel)"
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/var/lib/korvelvela LANG=C.UTF-8 \
        chroot --userspec="$uid:$gid" --groups="$gid" "$tree" \
        /usr/bin/KorvelVela --headless --folder /var/lib/korvelvela >"$log" 2>&1 &
    pid=$!
    for _ in $(seq 300); do
        grep -qF "$db_open" "$log" && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if ! grep -qF "$db_open" "$log"; then
        kill -KILL "$pid" 2>/dev/null || true
        cat "$log" >&2
        fail "the program did not log \"$db_open\" within 30 s"
    fi
    kill -TERM "$pid"
    wait "$pid" || rc=$?
    [ "$rc" -eq 0 ] || { cat "$log" >&2; fail "the program ended with exit code $rc after SIGTERM"; }
    grep -qF "$stopped" "$log" || { cat "$log" >&2; fail "no orderly shut-down in the log"; }
}

# Runs in the tree that mmdebstrap made, the package installed.
check_tree() {
    local tree="$1" work="$2" version folder
    version="$(cat "$work/version")"
    local shown
    shown="$(chroot "$tree" /usr/bin/KorvelVela --version)"
    [ "$shown" = "Vuruv Korvel voor Vela $version" ] || fail "--version says \"$shown\", not version $version"
    say "ok: installed, --version says \"$shown\""

    chroot "$tree" getent passwd korvel >/dev/null || fail "the installation made no user korvel"
    folder="$(chroot "$tree" stat -c '%U:%G %a' /var/lib/korvelvela)"
    [ "$folder" = "korvel:korvel 700" ] || fail "/var/lib/korvelvela is \"$folder\", not korvel:korvel 700"
    [ -f "$tree/lib/systemd/system/korvelvela.service" ] || fail "the unit is not in /lib/systemd/system"
    say "ok: user korvel, /var/lib/korvelvela korvel:korvel 700, the unit in /lib/systemd/system"

    install -o "$(chroot "$tree" id -u korvel)" -g "$(chroot "$tree" id -g korvel)" -m 0600 \
        "$work/KorvelVela.xml" "$work/dispatch.db" "$tree/var/lib/korvelvela/"
    "$root/tools/loopback-only.sh" bash "$self" --run "$tree" "$work/program.log" | sed 's/^/check-package: /'
    grep -q '^korvelvela_database_up 0$' "$tree/var/lib/korvelvela/korvelvela.prom" ||
        fail "no metrics file with the database closed after the stop"
    ls "$tree"/var/lib/korvelvela/Vela/[0-9]*.TXT >/dev/null 2>&1 || fail "no journal of the log after the stop"
    # The queues were empty: an empty queue leaves no journal.
    ! ls "$tree"/var/lib/korvelvela/Vela/RAM-IN*.TXT >/dev/null 2>&1 || fail "an inbound-queue journal of an empty queue"
    say "ok: headless start as korvel, \"$db_open\", SIGTERM: orderly stop with exit code 0, journals and metrics written"

    chroot "$tree" apt-get remove -y -q korvelvela >"$work/remove.log" 2>&1 || { cat "$work/remove.log" >&2; fail "removal failed"; }
    [ ! -e "$tree/usr/bin/KorvelVela" ] || fail "the program is still there after the removal"
    [ -f "$tree/var/lib/korvelvela/KorvelVela.xml" ] || fail "the removal took the settings file with it"
    say "ok: removed, /var/lib/korvelvela with its settings file kept"
}

case "${1:-}" in
    --run) run_program "$2" "$3"; exit ;;
    --in-tree) check_tree "$2" "$3"; exit ;;
esac

started=$(date +%s)
cd "$root"
deb="$(tools/package.sh | tail -1)"
say "package $deb"
lintian_rc=0
lintian_out="$(lintian --fail-on error "$deb" 2>&1)" || lintian_rc=$?
grep -v 'running with root privileges' <<<"$lintian_out" | sed 's/^/check-package: lintian: /' || true
[ "$lintian_rc" -eq 0 ] || fail "lintian reports errors"
say "ok: lintian without errors"

command -v mmdebstrap >/dev/null || { say "SKIPPED: mmdebstrap is not installed (tools/install-deps.sh --package)"; exit 0; }
[ "$(id -u)" -eq 0 ] || { say "SKIPPED: making and entering a Debian tree needs root"; exit 0; }

work="$(mktemp -d /tmp/korvelvela-check-package.XXXXXX)"
trap 'rm -rf "$work"' EXIT
cp "$deb" "$work/"
debname="$(basename "$deb")"
dpkg-deb -f "$deb" Version >"$work/version"
sqlite3 "$work/dispatch.db" <tools/sql/dispatch-sqlite.sql >/dev/null
# The link on towards a port where nothing listens: the database is opened
# before the connection is tried. Notifications stay on this machine.
cat >"$work/KorvelVela.xml" <<'EOF'
<?xml version="1.0" encoding="iso-8859-1"?>
<Configuration>
  <Hoofdscherm>
    <FormVersion>0</FormVersion>
    <xLoginDatabase_Text>dispatch.db</xLoginDatabase_Text>
    <xDatabaseSoort_Text>SQLite</xDatabaseSoort_Text>
    <RamActive_Checked>TRUE</RamActive_Checked>
    <Serveradres_Text>127.0.0.1</Serveradres_Text>
    <RamPoort_Text>9</RamPoort_Text>
    <UDPAdres_Text>127.255.255.255</UDPAdres_Text>
    <UDPPoort_Text>54297</UDPPoort_Text>
    <MetriekenMap_Text>/var/lib/korvelvela</MetriekenMap_Text>
  </Hoofdscherm>
</Configuration>
EOF

# This machine's apt sources where they name bookworm (a mirror or proxy may
# be set there), else Debian's own; and its apt proxy, if any.
mirrors=()
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && grep -Eq '^[^#]*bookworm' "$f" && mirrors+=("$f")
done
aptopts=()
proxy="$(apt-config dump Acquire::http::Proxy --format '%v' 2>/dev/null || true)"
[ -n "$proxy" ] && aptopts+=(--aptopt="Acquire::http::Proxy \"$proxy\"")

set +e
mmdebstrap --variant=apt --format=null "${aptopts[@]}" \
    --customize-hook="touch '$work/tree-made'" \
    --customize-hook="copy-in '$work/$debname' /tmp" \
    --customize-hook="DEBIAN_FRONTEND=noninteractive chroot \"\$1\" sh -c 'cd /tmp && apt-get install -y -q ./$debname' >'$work/install.log' 2>&1 || { tail -30 '$work/install.log'; exit 1; }" \
    --customize-hook="grep -E 'newly installed' '$work/install.log' | sed 's/^/check-package: apt-get install .\/$debname: /'" \
    --customize-hook="'$self' --in-tree \"\$1\" '$work'" \
    bookworm /dev/null "${mirrors[@]}" >"$work/mmdebstrap.log" 2>&1
rc=$?
set -e
grep '^check-package:' "$work/mmdebstrap.log" || true
if [ "$rc" -ne 0 ]; then
    if [ ! -e "$work/tree-made" ]; then
        tail -5 "$work/mmdebstrap.log"
        say "SKIPPED: this machine could not make a Debian 12 tree with mmdebstrap (exit code $rc; its last lines above)"
        exit 0
    fi
    grep -v '^check-package:' "$work/mmdebstrap.log" | tail -40 >&2
    fail "in the Debian 12 tree (mmdebstrap exit code $rc)"
fi
say "passed in $(($(date +%s) - started)) s"
