#!/usr/bin/env python3
"""What the demo's working day left behind, for a terminal of 100 columns.

    summary.py DEMO_FOLDER

Reads the dispatch database as it was before the day (dispatch-start.db) and
after it (dispatch.db), the PZN status files (PZN/) and the commands the
terminals received (simulator-commands.txt).
"""
import os
import re
import sqlite3
import sys
from collections import defaultdict

WIDTH = 100
RIDE_STATUS = "P planned, T assigned, K passenger on board, V freed, W refused: back in the pool, L loose"
ACTIONS = {1: "send ride", 2: "withdraw ride", 99: "chat"}
TRANSACTIONS = {7: "boarded", 8: "freed"}
PZN_KINDS = {"4": "call customer", "12": "boarded", "13": "loose", "14": "freed"}


def clip(text, width):
    return text if len(text) <= width else text[: max(width - 3, 0)] + "..."


def heading(title, count=None, noun=""):
    """A section's title; with a count it says how many of what follow."""
    if count is not None:
        title = f"{title}: {count} {noun}"
    print()
    print(f"== {title} ".ljust(WIDTH, "="))


def table(headers, rows):
    """Columns as wide as their widest cell; the last one is cut at WIDTH."""
    if not rows:
        print("  (none)")
        return
    cells = [[str(c) for c in row] for row in [headers] + rows]
    widths = [max(len(row[i]) for row in cells) for i in range(len(headers))]
    for row in cells:
        line = "  " + "  ".join(c.ljust(w) for c, w in zip(row[:-1], widths[:-1]))
        line += ("  " if len(row) > 1 else "") + row[-1]
        print(clip(line.rstrip(), WIDTH))


def clock(stamp):
    return (stamp or "")[11:19] or "-"


class Summary:
    def __init__(self, folder):
        self.folder = folder
        self.db = sqlite3.connect(os.path.join(folder, "dispatch.db"))
        self.start = sqlite3.connect(os.path.join(folder, "dispatch-start.db"))
        self.taxis = dict(self.db.execute("SELECT wag_id, wag_taxis FROM wagens"))
        self.taxi_of_imei = {imei: taxi for imei, taxi in self.db.execute("SELECT wag_imei, wag_taxis FROM wagens")}
        self.drivers = dict(self.db.execute("SELECT chf_id, chf_pasnummer || ' ' || chf_naam FROM chauffeurs"))
        self.commands = self.read_commands()

    def rows(self, sql):
        return self.db.execute(sql).fetchall()

    def count(self, table_name):
        return self.db.execute(f"SELECT COUNT(*) FROM {table_name}").fetchone()[0]

    def taxi(self, wag_id):
        return str(self.taxis.get(wag_id, "-")) if wag_id else "-"

    def read_commands(self):
        path = os.path.join(self.folder, "simulator-commands.txt")
        if not os.path.exists(path):
            return []
        with open(path, encoding="latin-1") as f:
            return [line.rstrip("\n") for line in f if line.strip()]

    def rides(self):
        heading("Rides (planning)", self.count("planning"), "rides")
        print(clip("  status: " + RIDE_STATUS, WIDTH))
        before = dict(self.start.execute("SELECT pla_id, pla_status FROM planning"))
        sent = defaultdict(list)
        for command in self.commands:
            m = re.match(r"_CS_RDT2_MS(\d{3})(01021|01020)\[(\d{6})", command)
            if m:
                sent[int(m.group(3))].append(m.group(1) if m.group(2) == "01021" else "withdrawn")
        done = defaultdict(list)
        for ride, code, at in self.rows("SELECT tra_rit, tra_code, tra_datum FROM TRANSACTIES ORDER BY tra_id"):
            done[ride].append(f"{code} {TRANSACTIONS.get(code, '')} {clock(at)}")
        table(["ride", "owner", "order", "status", "sent to", "vehicle", "transactions"],
              [[r, owner, order or "-", f"{before.get(r, '?')} -> {status}", ", ".join(sent[r]) or "-",
                self.taxi(wagen), "; ".join(done[r]) or "-"]
               for r, owner, order, status, wagen in self.rows(
                  "SELECT pla_id, pla_eigenaar, pla_extern, pla_status, pla_wagen FROM planning ORDER BY pla_id")])

    def records(self):
        heading("Ride-state records (ritstaten)", self.count("ritstaten"), "records")
        table(["id", "vehicle", "driver", "action", "shift", "start", "end", "last ride"],
              [[i, self.taxi(wagen), self.drivers.get(driver, driver), action, "ended" if status else "open",
                clock(start), clock(end), ride or "-"]
               for i, wagen, driver, action, status, start, end, ride in self.rows(
                  "SELECT lsn_id, lsn_wag_id, lsn_chf_id, lsn_actie, lsn_status, lsn_aanvang, lsn_einde, lsn_rit "
                  "FROM ritstaten ORDER BY lsn_id")])

    def inbox(self):
        heading("Inbox rows (berichtenbox)", self.count("berichtenbox"),
                "rows (kind 1: written by the link; kind 13: for the terminals)")
        table(["id", "kind", "vehicle", "code or action", "ride", "processed", "date"],
              [[i, kind, self.taxi(wagen), code if kind != 13 else ACTIONS.get(action, action), ride or "-",
                "yes" if done else "-", clock(at)]
               for i, kind, wagen, code, action, ride, done, at in self.rows(
                  "SELECT bbo_id, bbo_soort, bbo_wag_id, bbo_code, bbo_actie, bbo_pla_id, bbo_verwerkt, bbo_datum "
                  "FROM berichtenbox ORDER BY bbo_id")])

    def notifications(self):
        heading("Status notifications (StatusMeldingen), in order", self.count("StatusMeldingen"), "rows")
        table(["time", "status", "text"],
              [[clock(at), status, text] for at, status, text in self.rows(
                  "SELECT mel_datum, mel_status, mel_opmerking FROM StatusMeldingen ORDER BY rowid")])

    def positions(self):
        per = defaultdict(list)
        for imei, lat, lon, at in self.rows(
                "SELECT GPS_Imei, GPS_Latitude, GPS_Longitude, GPS_Datum FROM GPS ORDER BY GPS_id"):
            per[imei].append((lat, lon, at))
        heading("Positions stored (GPS), per vehicle", self.count("GPS"), f"rows for {len(per)} terminals")
        table(["terminal", "vehicle", "rows", "first", "last", "last position"],
              [[imei, self.taxi_of_imei.get(imei, "unknown"), len(p), clock(p[0][2]), clock(p[-1][2]),
                f"{p[-1][0]:.4f} N {p[-1][1]:.4f} E"] for imei, p in per.items()])

    def calls(self):
        heading("Call orders (Skype)", self.count("Skype"), "orders")
        table(["time", "number", "ride"],
              [[clock(at), number, ride] for number, ride, at in self.rows(
                  "SELECT SkypeNumber, SkypeRitnummer, SkypeDatum FROM Skype ORDER BY SkypeId")])

    def pzn(self):
        folder = os.path.join(self.folder, "PZN")
        files = []
        for name in os.listdir(folder) if os.path.isdir(folder) else []:
            with open(os.path.join(folder, name), encoding="latin-1") as f:
                xml = f.read()
            field = lambda tag: (re.search(f"<{tag}>(.*?)</{tag}>", xml) or [None, ""])[1]
            kind = field("TaskEventKindCode")
            files.append([field("taskevent_DateTime")[11:], name, f"{kind} {PZN_KINDS.get(kind, '')}",
                          field("orderId"), field("comment") or "-", f"{field('x_coord')} {field('y_coord')}"])
        heading("PZN status files (PZN/, copies in PZNXML/BACKUPS/UIT/)", len(files), "files")
        table(["time", "file", "kind", "order", "comment", "coordinates"], sorted(files))

    def terminals(self):
        heading("Commands the terminals received (driver simulator)", len(self.commands), "commands")
        rows = []
        for command in self.commands:
            m = re.match(r"_CS_RDT2_MS(\d{3})(\d{5})\[(.*)\]$", command)
            rows.append([m.group(1) if m else "?", *self.described(m, command)])
        rows.sort(key=lambda row: row[0])  # stable: each terminal's commands stay in the order received
        table(["terminal", "command", "as received"], rows)

    @staticmethod
    def described(m, command):
        if not m:
            return "?", command
        code, body = m.group(2), m.group(3)
        kinds = {"00002": "reset", "01021": f"ride {body[:6]}", "01020": f"withdraw {body}",
                 "01010": "chat"}
        return kinds.get(code, code), command

    def print(self):
        print("What the working day left behind")
        self.rides()
        self.records()
        self.inbox()
        self.notifications()
        self.positions()
        self.calls()
        self.pzn()
        self.terminals()
        print()
        print(clip(f"Journals, settings, database and PZN files: {self.folder}", WIDTH))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    Summary(sys.argv[1]).print()
