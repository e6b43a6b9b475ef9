#pragma once
#include <QLatin1StringView>

// The program's own queue store, an SQLite file in the journal folder (not
// the dispatch database): one row per queued message, in the order of wq_id.
// The program gives each new row its id, above every id of the run so far:
// an id is never used twice in a run, also once its row is gone, as the note
// of handled messages needs (without AUTOINCREMENT, which would make a
// commit write two pages instead of one).
// wq_rij: 0 the inbound queue, 1 the outbound queue; wq_tijd: when it was
// queued, in milliseconds since 1970; wq_tekst: the text in UTF-8.
namespace queuestore::sql {
inline constexpr QLatin1StringView Maken{
    "CREATE TABLE IF NOT EXISTS wachtrij (wq_id INTEGER PRIMARY KEY, wq_rij INTEGER NOT NULL, "
    "wq_tijd INTEGER NOT NULL, wq_tekst BLOB NOT NULL)"};
inline constexpr QLatin1StringView Lezen{"SELECT wq_id, wq_rij, wq_tijd, wq_tekst FROM wachtrij ORDER BY wq_id"};
// :id, :rij, :tijd, :tekst.
inline constexpr QLatin1StringView Toevoegen{
    "INSERT INTO wachtrij (wq_id, wq_rij, wq_tijd, wq_tekst) VALUES (:id, :rij, :tijd, :tekst)"};
inline constexpr QLatin1StringView HoogsteId{"SELECT coalesce(max(wq_id), 0) FROM wachtrij"};
// :id.
inline constexpr QLatin1StringView Verwijderen{"DELETE FROM wachtrij WHERE wq_id = :id"};
inline constexpr QLatin1StringView AllesVerwijderen{"DELETE FROM wachtrij"};
}  // namespace queuestore::sql
