-- For the tests only, loaded by PgServer::createDispatchDatabase after the
-- dispatch tables of tools/sql/dispatch-postgresql.sql: what the checks need
-- of the SQLite stand-in that the real tables do not have.
-- Every statement ends with ";" at the end of a line and nowhere else at a
-- line end, as in the schema file.

-- The order in which status notifications were written. StatusMeldingen has a
-- GUID key and a time to the second, so nothing in the real table tells which
-- of two rows came first; in SQLite the checks order by its rowid, here by a
-- column of that name that numbers the rows as they are inserted.
ALTER TABLE StatusMeldingen ADD COLUMN rowid BIGSERIAL;
