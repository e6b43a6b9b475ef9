-- A small sample fleet for the demo: two companies, their shift constants,
-- vehicles with their terminal identities, drivers with pass numbers, a few
-- travellers and the day's rides: two of them of the external ride-exchange
-- party "004", one whose customer may be called back from the vehicle.

INSERT INTO BEDRIJVEN (bdr_id, bdr_naam) VALUES (1, 'Taxi Centrale Noord'), (2, 'Rolstoelvervoer Zuid');

INSERT INTO constanten (con_bdr_id, con_standaard_uren) VALUES (1, 8), (2, 10);

INSERT INTO wagens (wag_id, wag_bdr_id, wag_taxis, wag_kenteken, wag_imei) VALUES
  (1, 1, 12, '12-TXA-1', 'FFFFFFFFFF012'),
  (2, 1, 15, '15-TXB-2', 'FFFFFFFFFF015'),
  (3, 1, 17, '17-TXC-3', 'FFFFFFFFFF017'),
  (4, 2, 21, '21-RLS-4', 'FFFFFFFFFF021'),
  (5, 2, 23, '23-RLS-5', 'FFFFFFFFFF023');

INSERT INTO chauffeurs (chf_id, chf_bdr_id, chf_pasnummer, chf_naam) VALUES
  (1, 1, '101', 'J. de Vries'),
  (2, 1, '102', 'A. Jansen'),
  (3, 1, '103', 'M. Bakker'),
  (4, 2, '201', 'S. Visser'),
  (5, 2, '202', 'P. Smit');

INSERT INTO reizigers (rei_id, rei_naam) VALUES (1, 'Mevr. Mulder'), (2, 'Dhr. de Boer'), (3, 'Mevr. Kuipers');

INSERT INTO planning (pla_id, pla_status, pla_eigenaar, pla_extern, pla_tijdstip, pla_ophstraat, pla_ophnummer,
                      pla_ophstad, pla_besstraat, pla_bestnummer, pla_beststad, pla_naam_reiziger, pla_telefoon,
                      pla_reiziger, pla_bedrag, pla_lopers, pla_soortvervoer, pla_mut, pla_bellen) VALUES
  (1001, 'P', '000', 0, datetime('now', 'localtime', '+1 hour'), 'Stationsplein', '1', 'Groningen',
   'Ziekenhuislaan', '12', 'Groningen', 'Mevr. Mulder', '050-1234567', 1, 18.50, 1, 'A', 0, 0),
  (1002, 'P', '000', 0, datetime('now', 'localtime', '+2 hours'), 'Markt', '5', 'Assen',
   'Kerkstraat', '8', 'Assen', 'Dhr. de Boer', '0592-765432', 2, 24.00, 2, 'A', 0, 0),
  (1003, 'P', '004', 778899, datetime('now', 'localtime', '+3 hours'), 'Luchthavenweg', '100', 'Eelde',
   'Hoofdstraat', '3', 'Haren', 'Dhr. de Boer', '050-7654321', 2, 32.75, 1, 'R', 1, 1),
  (1004, 'P', '004', 778900, datetime('now', 'localtime', '+4 hours'), 'Vismarkt', '20', 'Groningen',
   'Paterswoldseweg', '80', 'Groningen', 'Mevr. Kuipers', '050-3131313', 3, 14.20, 1, 'A', 0, 0),
  (1005, 'P', '000', 0, datetime('now', 'localtime', '+5 hours'), 'Oosterstraat', '44', 'Groningen',
   'Emmaplein', '2', 'Groningen', 'Mevr. Mulder', '050-1234567', 1, 11.00, 1, 'A', 0, 0);
