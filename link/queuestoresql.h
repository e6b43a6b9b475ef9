#pragma once
#include <QLatin1StringView>

// The program's own queue store, an SQLite file in the journal folder (not
// the dispatch database): one row per queued message, in the order of wq_id.
// The program gives each new row its id, never used twice, also across runs
// and once its row is gone: an inbound message's id is its mark in the
// dispatch database. The ids handed out stay below the ceiling in teller,
// which is raised a block at a time (without AUTOINCREMENT, which would make
// every commit write two pages instead of one); a file made afresh starts
// from the time in microseconds, an hour on.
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

// The effects of units of work, kept from before the dispatch database's
// commit until their release: us_bron and us_sleutel the work (WorkKey),
// us_soort the effect's kind, us_inhoud its data.
inline constexpr QLatin1StringView UitstelMaken{
    "CREATE TABLE IF NOT EXISTS uitstel (us_id INTEGER PRIMARY KEY, us_bron INTEGER NOT NULL, us_sleutel INTEGER NOT "
    "NULL, us_soort INTEGER NOT NULL, us_inhoud BLOB NOT NULL)"};
// :bron, :sleutel, :soort, :inhoud.
inline constexpr QLatin1StringView UitstelToevoegen{
    "INSERT INTO uitstel (us_bron, us_sleutel, us_soort, us_inhoud) VALUES (:bron, :sleutel, :soort, :inhoud)"};
inline constexpr QLatin1StringView UitstelLezen{
    "SELECT us_bron, us_sleutel, us_soort, us_inhoud FROM uitstel ORDER BY us_id"};
// :bron, :sleutel.
inline constexpr QLatin1StringView UitstelVerwijderen{"DELETE FROM uitstel WHERE us_bron = :bron AND us_sleutel = :sleutel"};
inline constexpr QLatin1StringView UitstelAllesVerwijderen{"DELETE FROM uitstel"};

// The ceiling of the ids handed out: one row.
inline constexpr QLatin1StringView TellerMaken{"CREATE TABLE IF NOT EXISTS teller (t_hoogste INTEGER NOT NULL)"};
inline constexpr QLatin1StringView TellerLezen{"SELECT coalesce(max(t_hoogste), 0) FROM teller"};
// :hoogste.
inline constexpr QLatin1StringView TellerZetten{"INSERT OR REPLACE INTO teller (rowid, t_hoogste) VALUES (1, :hoogste)"};
}  // namespace queuestore::sql
