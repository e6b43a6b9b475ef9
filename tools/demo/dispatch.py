#!/usr/bin/env python3
"""The dispatchers' side of the demo's working day.

Plays what the dispatch application does in the shared database while the
link runs: it assigns rides (ride and ride-state record to "T", an outgoing
berichtenbox row of kind 13, action 1), sends a chat (action 99) and
withdraws a ride (action 2). Each step waits for what the terminals of
tools/demo/working-day.sim have done before it, so both sides keep step at
any speed. When the last shift has ended, and the terminals' command log
(--commands, the simulator's) has stood still for a while, so that the
commands of the day's last events have gone out at the driver's pace, it
stops the link program, when given its process id (SIGTERM: the orderly
shut-down without a question).
DATABASE is the SQLite dispatch database file; with --postgresql it is the
connection text of a PostgreSQL dispatch database instead, in libpq's
"host=... port=... dbname=... user=... password=..." form (psycopg2, Debian's
python3-psycopg2).
Exit status 0 when the day was played, 1 when it got stuck.

    dispatch.py [--postgresql] DATABASE [PROGRAM_PID] [--timeout SECONDS] [--commands FILE]
"""
import argparse
import os
import signal
import sqlite3
import sys
import time

POLL_SECONDS = 0.25
QUIET_SECONDS = 2.0  # the command log still for this long: every command is out
RIDE_IN_STATUS = "SELECT 1 FROM planning WHERE pla_id = ? AND pla_status = ?"


class PostgreSql:
    """A PostgreSQL connection that takes the statements as the sqlite3 one
    does: "?" for each value, each statement committed on its own unless
    between an explicit BEGIN and COMMIT."""

    def __init__(self, conninfo):
        import psycopg2  # only here: the SQLite demo needs nothing but Python itself
        self.connection = psycopg2.connect(conninfo)
        self.connection.autocommit = True

    def execute(self, sql, args=()):
        cursor = self.connection.cursor()
        cursor.execute(sql.replace("%", "%%").replace("?", "%s"), tuple(args))
        return cursor


def connect(database, postgresql):
    if postgresql:
        return PostgreSql(database)
    return sqlite3.connect(database, timeout=30, isolation_level=None)


def local_time(seconds_ahead):
    """The local time this many seconds from now, to the second, as the
    dispatch database keeps it."""
    return time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(time.time() + seconds_ahead))


class Day:
    def __init__(self, db, deadline):
        self.db = db
        self.deadline = deadline
        self.sent = 0  # outgoing rows written so far; keeps their bbo_datum in order

    def say(self, text):
        print(f"[centralist] {text}", flush=True)

    def value(self, sql, *args):
        row = self.db.execute(sql, args).fetchone()
        return row[0] if row else None

    def wait_until(self, what, sql, *args):
        while not self.value(sql, *args):
            if time.monotonic() > self.deadline:
                raise TimeoutError(what)
            time.sleep(POLL_SECONDS)

    def open_record(self, vehicle):
        return self.value("SELECT lsn_id FROM ritstaten WHERE lsn_wag_id = ? AND lsn_status = 0", vehicle)

    def outgoing(self, vehicle, action, ride=0, text=""):
        # bbo_datum orders the rows for the link's poller, one second apart.
        self.db.execute(
            "INSERT INTO berichtenbox (bbo_soort, bbo_actie, bbo_wag_id, bbo_pla_id, bbo_pakket, bbo_datum) "
            "VALUES (13, ?, ?, ?, ?, ?)",
            (action, vehicle, ride, text, local_time(self.sent)))
        self.sent += 1

    def assign(self, ride, vehicle):
        record = self.open_record(vehicle)
        driver = self.value("SELECT lsn_chf_id FROM ritstaten WHERE lsn_id = ?", record)
        self.db.execute("BEGIN")
        self.db.execute("UPDATE planning SET pla_status = 'T', pla_wagen = ?, pla_chauffeur = ?, pla_lsn = ?, "
                        "pla_spoed = 0 WHERE pla_id = ?", (vehicle, driver, record, ride))
        self.db.execute("UPDATE ritstaten SET lsn_actie = 'T', lsn_rit = ? WHERE lsn_id = ?", (ride, record))
        self.outgoing(vehicle, 1, ride)
        self.db.execute("COMMIT")
        self.say(f"rit {ride} toegewezen aan {self.taxi(vehicle)} en klaargezet om te verzenden")

    def withdraw(self, ride, vehicle):
        record = self.open_record(vehicle)
        self.db.execute("BEGIN")
        self.db.execute("UPDATE planning SET pla_status = 'P', pla_wagen = 0, pla_chauffeur = 0, pla_lsn = 0 "
                        "WHERE pla_id = ?", (ride,))
        self.db.execute("UPDATE ritstaten SET lsn_actie = 'B', lsn_rit = 0 WHERE lsn_id = ?", (record,))
        self.outgoing(vehicle, 2, ride)
        self.db.execute("COMMIT")
        self.say(f"rit {ride} ingetrokken bij {self.taxi(vehicle)}")

    def chat(self, vehicle, text):
        self.outgoing(vehicle, 99, 0, text)
        self.say(f"chat naar {self.taxi(vehicle)}: {text}")

    def taxi(self, vehicle):
        return f"wagen {self.value('SELECT wag_taxis FROM wagens WHERE wag_id = ?', vehicle)}"

    def play(self):
        self.wait_until("three shifts open",
                        "SELECT count(*) = 3 FROM ritstaten WHERE lsn_status = 0 AND lsn_wag_id IN (1, 2, 4)")
        self.assign(1001, 1)
        self.assign(1002, 2)
        self.assign(1003, 4)

        self.wait_until("ride 1002 refused", RIDE_IN_STATUS, 1002, "W")
        self.wait_until("ride 1001 freed", RIDE_IN_STATUS, 1001, "V")
        self.assign(1004, 2)
        self.chat(1, "Na deze rit graag tanken, bedankt")
        self.assign(1005, 1)

        self.wait_until("ride 1005 sent",
                        "SELECT bbo_verwerkt FROM berichtenbox WHERE bbo_soort = 13 AND bbo_pla_id = 1005")
        self.withdraw(1005, 1)

        self.wait_until("three shifts ended", "SELECT count(*) = 3 FROM ritstaten WHERE lsn_status = 1")
        self.say("de werkdag is voorbij")

    def wait_for_quiet(self, path):
        last, still_since = None, time.monotonic()
        while time.monotonic() - still_since < QUIET_SECONDS:
            if time.monotonic() > self.deadline:
                raise TimeoutError("the last commands")
            size = os.path.getsize(path) if os.path.exists(path) else -1
            if size != last:
                last, still_since = size, time.monotonic()
            time.sleep(POLL_SECONDS)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("database", help="the SQLite dispatch database file, or with --postgresql the "
                        "connection text of a PostgreSQL one")
    parser.add_argument("program_pid", type=int, nargs="?")
    parser.add_argument("--timeout", type=float, default=240, help="seconds the whole day may take")
    parser.add_argument("--commands", help="the terminals' command log, waited for until it stands still")
    parser.add_argument("--postgresql", action="store_true",
                        help='DATABASE is a PostgreSQL connection text: "host=... port=... dbname=... user=... '
                        'password=..."')
    args = parser.parse_args()
    status = 0
    try:
        day = Day(connect(args.database, args.postgresql), time.monotonic() + args.timeout)
        day.play()
        if args.commands:
            day.wait_for_quiet(args.commands)
    except TimeoutError as e:
        print(f"[centralist] de werkdag liep vast; gewacht op: {e}", flush=True)
        status = 1
    if args.program_pid:
        try:
            os.kill(args.program_pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    sys.exit(status)


if __name__ == "__main__":
    main()
