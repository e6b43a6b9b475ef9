#!/usr/bin/env bash
# The demo on the embedded default: installs what is needed, builds, makes a
# fresh demo folder with an SQLite dispatch database and a sample fleet,
# starts the driver simulator playing a stretch of a working day, and runs the
# link program against both (windowed where a display exists, headless
# otherwise). Stop the program (Ctrl-C, or "AFSLUITEN" in the window) and the
# simulator stops too; a summary of the database follows.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build.sh >/dev/null

demo="$PWD/demo-run"
rm -rf "$demo"
mkdir -p "$demo"
sqlite3 "$demo/dispatch.db" < tools/sql/dispatch-sqlite.sql >/dev/null
sqlite3 "$demo/dispatch.db" < tools/demo/sample-fleet.sql

# The simulator picks a free port on 127.0.0.1 and says which.
build/korvel-driver-sim --port 0 --script tools/demo/working-day.sim --log "$demo/simulator-commands.txt" \
  > "$demo/simulator.txt" 2>&1 &
sim=$!
cleanup() { kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; }
trap cleanup EXIT
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^LISTENING .*:\([0-9]*\)$/\1/p' "$demo/simulator.txt" | head -n 1)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "De driversimulator is niet gestart:"; cat "$demo/simulator.txt"; exit 1; }

# Settings: the SQLite database, the link switched on towards the simulator,
# notifications on the loopback broadcast address only.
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
    <xDatabaseSoort_Text>SQLite</xDatabaseSoort_Text>
    <xLoginDatabase_Text>dispatch.db</xLoginDatabase_Text>
    <UDPAdres_Text>127.255.255.255</UDPAdres_Text>
  </Hoofdscherm>
</Configuration>
XML

echo "Demo folder: $demo (driver simulator on 127.0.0.1:$port). Stop the program with Ctrl-C or AFSLUITEN."
rc=0
build/KorvelVela --folder "$demo" "$@" || rc=$?
cleanup
trap - EXIT

echo
echo "== What the link wrote into the dispatch database =="
sqlite3 -header -column "$demo/dispatch.db" \
  "SELECT lsn_id, lsn_wag_id AS wagen, lsn_chf_id AS chauffeur, lsn_status AS status, lsn_actie AS actie,
          lsn_omschrijving, lsn_aanvang, lsn_einde FROM ritstaten;"
echo
sqlite3 -header -column "$demo/dispatch.db" \
  "SELECT bbo_id, bbo_wag_id AS wagen, bbo_code FROM berichtenbox;"
echo
sqlite3 -header -column "$demo/dispatch.db" \
  "SELECT mel_datum, mel_status AS status, mel_wagen AS wagen, mel_opmerking FROM StatusMeldingen ORDER BY rowid;"
echo
sqlite3 -header -column "$demo/dispatch.db" \
  "SELECT GPS_Datum, GPS_Imei, GPS_Statuscode, GPS_Latitude, GPS_Longitude FROM GPS ORDER BY GPS_id;"
echo
echo "Commands the terminals received (driver simulator):"
cat "$demo/simulator-commands.txt" 2>/dev/null || true
echo "Journals and settings: $demo"
exit "$rc"
