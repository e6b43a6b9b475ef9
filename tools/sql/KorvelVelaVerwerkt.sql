-- The table in which Vuruv Korvel voor Vela marks every terminal event it
-- has handled, in the same transaction as the event's own rows, so that
-- after a hard stop or a connection lost at a commit the dispatch database
-- itself answers whether an event was handled: nothing is then handled
-- twice. The program makes the table itself when its login may; otherwise
-- the database administrator runs this once on the dispatch database, and
-- gives the program's login SELECT, INSERT and DELETE on it.
IF OBJECT_ID('KorvelVelaVerwerkt') IS NULL
CREATE TABLE KorvelVelaVerwerkt (
    bericht_id BIGINT NOT NULL,   -- the event's id in the program's queue store
    stap INT NOT NULL,            -- 0: the event; 1: the route check it caused
    verwerkt_op DATETIME NOT NULL,
    CONSTRAINT PK_KorvelVelaVerwerkt PRIMARY KEY (bericht_id, stap)
);
-- Rows older than the retention days (BewaarDagen) are removed by the program once a day.
