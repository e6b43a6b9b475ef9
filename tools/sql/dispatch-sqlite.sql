-- The dispatch database's tables as the link program uses them, for SQLite.
-- This is the embedded stand-in for the dispatch system's SQL Server database,
-- used by the tests and the demo; the link program never creates tables itself.
-- Date-time defaults are local time; mel_id gets a GUID like SQL Server's NEWID().
-- The file is kept in write-ahead mode, so that readers (the dispatch side, a
-- person looking on) never block the link's writes.

PRAGMA journal_mode=WAL;

CREATE TABLE BEDRIJVEN (
  bdr_id   INTEGER PRIMARY KEY AUTOINCREMENT,
  bdr_naam VARCHAR(50) NOT NULL DEFAULT ''
);

CREATE TABLE wagens (
  wag_id       INTEGER PRIMARY KEY AUTOINCREMENT,
  wag_bdr_id   INTEGER NOT NULL DEFAULT 0,
  wag_taxis    INTEGER NOT NULL DEFAULT 0,
  wag_kenteken VARCHAR(10) NOT NULL DEFAULT '',
  wag_imei     VARCHAR(100) NOT NULL DEFAULT ''
);

CREATE TABLE chauffeurs (
  chf_id        INTEGER PRIMARY KEY AUTOINCREMENT,
  chf_bdr_id    INTEGER NOT NULL DEFAULT 0,
  chf_pasnummer VARCHAR(40) NOT NULL DEFAULT '',
  chf_naam      VARCHAR(50) NOT NULL DEFAULT ''
);

CREATE TABLE constanten (
  con_id             INTEGER PRIMARY KEY AUTOINCREMENT,
  con_bdr_id         INTEGER NOT NULL DEFAULT 0,
  con_standaard_uren INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE reizigers (
  rei_id   INTEGER PRIMARY KEY AUTOINCREMENT,
  rei_naam VARCHAR(50) NOT NULL DEFAULT ''
);

CREATE TABLE VervoersVormenPerDebiteur (
  vpd_id        INTEGER PRIMARY KEY AUTOINCREMENT,
  vpd_vor_id    VARCHAR(1) NOT NULL DEFAULT '',
  vpd_rei_id    INTEGER NOT NULL DEFAULT 0,
  vpd_pasnummer VARCHAR(40) NOT NULL DEFAULT ''
);

CREATE TABLE planning (
  pla_id                  INTEGER PRIMARY KEY AUTOINCREMENT,
  pla_lsn                 INTEGER NOT NULL DEFAULT 0,
  pla_status              VARCHAR(1) NOT NULL DEFAULT '',
  pla_wagen               INTEGER NOT NULL DEFAULT 0,
  pla_chauffeur           INTEGER NOT NULL DEFAULT 0,
  pla_eigenaar            VARCHAR(3) NOT NULL DEFAULT '000',
  pla_extern              INTEGER NOT NULL DEFAULT 0,
  pla_retour_rbs          INTEGER NOT NULL DEFAULT 0,
  pla_spoed               INTEGER NOT NULL DEFAULT 0,
  pla_tijdstip            DATETIME,
  pla_tijdstip_bestemmen  DATETIME,
  pla_tijdstip_vrijmelden DATETIME,
  pla_pasnummer           VARCHAR(40) NOT NULL DEFAULT '',
  pla_odo_start           DECIMAL(18,2) NOT NULL DEFAULT 0,
  pla_odo_stop            DECIMAL(18,2) NOT NULL DEFAULT 0,
  pla_km_map              DECIMAL(18,2) NOT NULL DEFAULT 0,
  pla_bedrag              DECIMAL(18,2) NOT NULL DEFAULT 0,
  pla_bedrag_3            DECIMAL(18,2) NOT NULL DEFAULT 0,
  pla_bedrag_5            DECIMAL(18,2) NOT NULL DEFAULT 0,
  pla_ophstraat           VARCHAR(50) NOT NULL DEFAULT '',
  pla_ophnummer           VARCHAR(10) NOT NULL DEFAULT '',
  pla_ophnummertoe        VARCHAR(6) NOT NULL DEFAULT '',
  pla_ophstad             VARCHAR(50) NOT NULL DEFAULT '',
  pla_besstraat           VARCHAR(50) NOT NULL DEFAULT '',
  pla_bestnummer          VARCHAR(10) NOT NULL DEFAULT '',
  pla_bestnummertoe       VARCHAR(6) NOT NULL DEFAULT '',
  pla_beststad            VARCHAR(50) NOT NULL DEFAULT '',
  pla_opmerking           VARCHAR(50) NOT NULL DEFAULT '',
  pla_naam_reiziger       VARCHAR(50) NOT NULL DEFAULT '',
  pla_telefoon            VARCHAR(40) NOT NULL DEFAULT '',
  pla_soortrit            VARCHAR(1) NOT NULL DEFAULT '',
  pla_soortvervoer        VARCHAR(1) NOT NULL DEFAULT '',
  pla_filter              VARCHAR(1) NOT NULL DEFAULT '',
  pla_lopers              INTEGER NOT NULL DEFAULT 0,
  pla_rolstoel            INTEGER NOT NULL DEFAULT 0,
  pla_route               INTEGER NOT NULL DEFAULT 0,
  pla_van                 INTEGER NOT NULL DEFAULT 0,
  pla_mut                 INTEGER NOT NULL DEFAULT 0,
  pla_bellen              INTEGER NOT NULL DEFAULT 0,
  pla_reiziger            INTEGER NOT NULL DEFAULT 0,
  pla_tekst               TEXT NOT NULL DEFAULT ''
);

CREATE TABLE ritstaten (
  lsn_id                     INTEGER PRIMARY KEY AUTOINCREMENT,
  lsn_wag_id                 INTEGER NOT NULL DEFAULT 0,
  lsn_chf_id                 INTEGER NOT NULL DEFAULT 0,
  lsn_bdr_id                 INTEGER NOT NULL DEFAULT 0,
  lsn_status                 INTEGER NOT NULL DEFAULT 0,
  lsn_rit                    INTEGER NOT NULL DEFAULT 0,
  lsn_route                  INTEGER NOT NULL DEFAULT 0,
  lsn_actie                  VARCHAR(1) NOT NULL DEFAULT '',
  lsn_omschrijving           VARCHAR(20) NOT NULL DEFAULT '',
  lsn_aanvang                DATETIME,
  lsn_einde                  DATETIME,
  lsn_kilometerstand_aanvang DECIMAL(18,2) NOT NULL DEFAULT 0,
  lsn_kilometerstand_einde   DECIMAL(18,2) NOT NULL DEFAULT 0,
  lsn_ritten                 INTEGER NOT NULL DEFAULT 0,
  lsn_kilometers             DECIMAL(18,2) NOT NULL DEFAULT 0
);

CREATE TABLE berichtenbox (
  bbo_id         INTEGER PRIMARY KEY AUTOINCREMENT,
  bbo_soort      INTEGER NOT NULL DEFAULT 0,
  bbo_wag_id     INTEGER NOT NULL DEFAULT 0,
  bbo_bdr_id     INTEGER NOT NULL DEFAULT 0,
  bbo_pla_id     INTEGER NOT NULL DEFAULT 0,
  bbo_actie      INTEGER NOT NULL DEFAULT 0,
  bbo_code       VARCHAR(20) NOT NULL DEFAULT '',
  bbo_pakket     TEXT NOT NULL DEFAULT '',
  bbo_verwerkt   INTEGER NOT NULL DEFAULT 0,
  bbo_datum      DATETIME NOT NULL DEFAULT (datetime('now', 'localtime')),
  bbo_verwerking DATETIME
);

CREATE TABLE StatusMeldingen (
  mel_id        VARCHAR(36) PRIMARY KEY NOT NULL DEFAULT (upper(
                  hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' || substr(hex(randomblob(2)), 2) || '-' ||
                  substr('89AB', 1 + (abs(random()) % 4), 1) || substr(hex(randomblob(2)), 2) || '-' || hex(randomblob(6)))),
  mel_datum     DATETIME NOT NULL DEFAULT (datetime('now', 'localtime')),
  mel_type      INTEGER NOT NULL DEFAULT 0,
  mel_status    INTEGER NOT NULL DEFAULT 0,
  mel_ritnummer INTEGER NOT NULL DEFAULT 0,
  mel_wagen     INTEGER NOT NULL DEFAULT 0,
  mel_chauffeur INTEGER NOT NULL DEFAULT 0,
  mel_actief    INTEGER NOT NULL DEFAULT 0,
  mel_opmerking VARCHAR(100) NOT NULL DEFAULT ''
);

CREATE TABLE GPS (
  GPS_id         INTEGER PRIMARY KEY AUTOINCREMENT,
  GPS_Datum      DATETIME,
  GPS_Datum_UTC  DATETIME,
  GPS_IP         VARCHAR(20) NOT NULL DEFAULT '',
  GPS_Imei       VARCHAR(100) NOT NULL DEFAULT '',
  GPS_Statuscode VARCHAR(20) NOT NULL DEFAULT '',
  GPS_Latitude   DECIMAL(18,4) NOT NULL DEFAULT 0,
  GPS_Longitude  DECIMAL(18,4) NOT NULL DEFAULT 0,
  GOS_bdr_id     INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE TRANSACTIES (
  tra_id        INTEGER PRIMARY KEY AUTOINCREMENT,
  tra_datum     DATETIME NOT NULL DEFAULT (datetime('now', 'localtime')),
  tra_gebruiker INTEGER NOT NULL DEFAULT 0,
  tra_ritstaat  INTEGER NOT NULL DEFAULT 0,
  tra_rit       INTEGER NOT NULL DEFAULT 0,
  tra_wagen     INTEGER NOT NULL DEFAULT 0,
  tra_chauffeur INTEGER NOT NULL DEFAULT 0,
  tra_code      INTEGER NOT NULL DEFAULT 0,
  tra_opmerking VARCHAR(255) NOT NULL DEFAULT ''
);

CREATE TABLE Skype (
  SkypeId        INTEGER PRIMARY KEY AUTOINCREMENT,
  SkypeNumber    VARCHAR(40) NOT NULL DEFAULT '',
  SkypeRitnummer INTEGER NOT NULL DEFAULT 0,
  SkypeDatum     DATETIME NOT NULL DEFAULT (datetime('now', 'localtime'))
);

-- SQLite has no stored procedures: a call of PROC_ROUTESTATUS_CONTROLE is
-- recorded here instead, so that tests and the demo can see it ran.
CREATE TABLE procedure_calls (
  proc_id       INTEGER PRIMARY KEY AUTOINCREMENT,
  proc_naam     VARCHAR(100) NOT NULL,
  proc_argument TEXT,
  proc_datum    DATETIME NOT NULL DEFAULT (datetime('now', 'localtime'))
);

-- Indexes for the lookups of the outgoing-message poller, which runs every few
-- seconds: the rides of a route in their order, and the unprocessed outgoing
-- messages oldest first.
CREATE INDEX planning_route ON planning (pla_route, pla_van);
CREATE INDEX berichtenbox_outgoing ON berichtenbox (bbo_soort, bbo_verwerkt, bbo_datum, bbo_id);
