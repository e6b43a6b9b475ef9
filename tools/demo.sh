#!/usr/bin/env bash
# The demo on the embedded default: installs what is needed, builds, makes a
# fresh demo folder with an SQLite dispatch database and a sample fleet, and
# plays a working day: the driver simulator plays the terminals
# (tools/demo/working-day.sim), tools/demo/dispatch.py the dispatchers who
# assign rides in the database, and the link program runs between them
# (windowed where a display exists, headless otherwise). When the day is over
# the link shuts down in order and tools/demo/summary.py tells what happened.
# Ctrl-C ends the day early.
set -euo pipefail
cd "$(dirname "$0")/.."
# The build shows its progress (ninja's own lines, one per step); a failed
# build ends the demo with the compiler's errors and says so.
echo "Installing what is needed and building (the first time takes 5 to 15 minutes) ..."
build_log=$(mktemp "${TMPDIR:-/tmp}/korvel-demo-build.XXXXXX")
set +e
tools/build.sh 2>&1 | tee "$build_log"
build_status=${PIPESTATUS[0]}
set -e
if [ "$build_status" -ne 0 ]; then
  echo
  echo "The build FAILED (exit status $build_status); the demo cannot run. The errors:"
  grep -E -A3 "error:|Error|FAILED" "$build_log" | head -n 40 || true
  echo "The whole build output is in $build_log."
  exit "$build_status"
fi
rm -f "$build_log"
echo "Build ready."

demo="$PWD/demo-run"
rm -rf "$demo"
mkdir -p "$demo"
sqlite3 "$demo/dispatch.db" < tools/sql/dispatch-sqlite.sql >/dev/null
sqlite3 "$demo/dispatch.db" < tools/demo/sample-fleet.sql
sqlite3 "$demo/dispatch.db" ".backup '$demo/dispatch-start.db'"
mkdir -p "$demo/PZN"

# The simulator picks a free port on 127.0.0.1 and says which.
build/korvel-driver-sim --port 0 --script tools/demo/working-day.sim --log "$demo/simulator-commands.txt" \
  > "$demo/simulator.txt" 2>&1 &
sim=$!
prog=""
cleanup() {
  for p in $prog $sim; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
}
trap cleanup EXIT
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^LISTENING .*:\([0-9]*\)$/\1/p' "$demo/simulator.txt" | head -n 1)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "De driversimulator is niet gestart:"; cat "$demo/simulator.txt"; exit 1; }

# Settings: the SQLite database, the link switched on towards the simulator,
# geocoding, the call function, loose reports carried out at once, the PZN
# files into the demo folder, notifications on the loopback broadcast address
# only.
cat > "$demo/KorvelVela.xml" <<XML
<?xml version="1.0" encoding="iso-8859-1"?>
<Configuration>
  <Hoofdscherm>
    <FormVersion>0</FormVersion>
    <RamActive_Checked>TRUE</RamActive_Checked>
    <RamPoort_Text>$port</RamPoort_Text>
    <Serveradres_Text>127.0.0.1</Serveradres_Text>
    <MapPointOK_Checked>TRUE</MapPointOK_Checked>
    <stop_Checked>TRUE</stop_Checked>
    <Bellen_Checked>TRUE</Bellen_Checked>
    <loos_Checked>TRUE</loos_Checked>
    <Loosmelden_Checked>TRUE</Loosmelden_Checked>
    <xPZNUitgaand_Text>$demo/PZN</xPZNUitgaand_Text>
    <xDatabaseSoort_Text>SQLite</xDatabaseSoort_Text>
    <xLoginDatabase_Text>dispatch.db</xLoginDatabase_Text>
    <UDPAdres_Text>127.255.255.255</UDPAdres_Text>
  </Hoofdscherm>
</Configuration>
XML

echo "Demo folder: $demo (driver simulator on 127.0.0.1:$port)."
echo "The working day takes about a minute; Ctrl-C ends it early."
# The program runs at twice the normal pace; a --speed given to the demo wins.
build/KorvelVela --folder "$demo" --speed 2 "$@" &
prog=$!
python3 tools/demo/dispatch.py "$demo/dispatch.db" "$prog" --commands "$demo/simulator-commands.txt" &
dispatch=$!
trap 'kill -TERM "$prog" 2>/dev/null || true' INT TERM
rc=0
while kill -0 "$prog" 2>/dev/null; do
  rc=0
  wait "$prog" || rc=$?
done
trap - INT TERM
kill "$dispatch" 2>/dev/null || true
wait "$dispatch" 2>/dev/null || true
cleanup
trap - EXIT

echo
python3 tools/demo/summary.py "$demo"
exit "$rc"
