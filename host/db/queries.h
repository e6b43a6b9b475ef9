#pragma once
#include <QLatin1StringView>
#include <QString>
#include <optional>

// The shared statements on the dispatch database, written for SQL Server,
// each named after the query object that runs it. A lookup whose first row is
// used orders its rows, so that the same rows always give the same first one. Every value goes in
// through a named parameter; no value is ever joined into a statement text.
// Rows are appended with Database::insert, which sets exactly the columns
// it is given (the empty selections "where 1=0" of the original design).
namespace queries {

// The vehicle lookup by terminal identity; its first row stays in use
// until the next lookup. Parameter :imei (text).
inline constexpr QLatin1StringView ADOWAGEN{
    "select * from (wagens\nINNER JOIN BEDRIJVEN ON bdr_id =wag_bdr_id)\nwhere wag_imei =:imei\norder by wag_id"};
// Driver by pass number within a company. :Pasnummer (text), :Bedrijfsnummer.
inline constexpr QLatin1StringView ADOChauffeurs{
    "select * from chauffeurs\nwhere chf_pasnummer=:Pasnummer\nand chf_bdr_id=:Bedrijfsnummer\norder by chf_id"};
// A company's constants. :Bedrijf.
inline constexpr QLatin1StringView ADOConstanten{"select * from constanten\nwhere con_bdr_id=:Bedrijf\norder by con_id"};
// Open ride-state record of a vehicle and driver. :Wagennummer, :Chauffeurnummer.
inline constexpr QLatin1StringView ADOLSNDIENST{
    "select * from ritstaten\nwhere lsn_wag_id=:Wagennummer\nAND lsn_chf_id=:Chauffeurnummer\nAND lsn_status=0 "
    "order by lsn_id"};
// Open ride-state records of a vehicle, oldest first. :Wagennummer.
inline constexpr QLatin1StringView ADODIENSTEINDE{
    "select * from ritstaten\nwhere lsn_wag_id=:Wagennummer\nAND lsn_status=0 order by lsn_id"};
// Open record of a vehicle with an assigned ride in hand (lsn_rit), oldest first. :Wagennummer.
inline constexpr QLatin1StringView ADOZOEKACTIEVERIT{
    "select * from ritstaten\nwhere lsn_wag_id=:Wagennummer\nAND lsn_status=0\nAND lsn_actie = 'T' order by lsn_id"};
// A ride by number. :Ritnummer.
inline constexpr QLatin1StringView ADORITBIJWERKEN{"select * from planning\nwhere pla_id=:Ritnummer"};
inline constexpr QLatin1StringView ADORITUIT{"select * from planning\nwhere pla_id=:Ritnummer"};
// The rides of a route in their order. :routenummer.
inline constexpr QLatin1StringView ADORoute{"select * from planning\nwhere pla_route=:routenummer\norder by pla_van"};
// Unprocessed messages for vehicles, oldest first; rows of the same moment
// in the order they were written, so a withdrawal never overtakes its ride.
inline constexpr QLatin1StringView ADOUitgaand{
    "select * from (berichtenbox\nINNER JOIN wagens ON wag_id=bbo_wag_id)\nwhere bbo_soort=13\nAND bbo_verwerkt=0\n"
    "ORDER by bbo_datum, bbo_id\n"};

// The statements that once had a value joined into their text. :imei (text).
inline constexpr QLatin1StringView ADOWagens{"select * from wagens where wag_imei=:imei order by wag_id"};
// :wagen.
inline constexpr QLatin1StringView ADOZOEKWAGEN{"select * from wagens where wag_id=:wagen"};
// A ride with its traveller and the traveller's pass for the kind of transport. :rit.
inline constexpr QLatin1StringView ADOPlanning{
    "select * from planning left join reizigers on rei_id=pla_reiziger left join VervoersVormenPerDebiteur on "
    "vpd_vor_id=pla_soortvervoer and vpd_rei_id=pla_reiziger where pla_id=:rit order by vpd_id"};
// A ride that may be called back, with the terminal of its vehicle. :rit.
inline constexpr QLatin1StringView ADOBEL{
    "select pla_telefoon, pla_eigenaar, pla_extern, wag_kenteken, wag_imei from planning inner join wagens on "
    "wag_id=pla_wagen where (len(pla_telefoon) > 0) AND pla_mut=1 AND pla_bellen=1 and pla_id=:rit"};

// Statements without result (the command object ADOCommand).
// :gebruiker, :ritstaat, :rit, :wagen, :chauffeur, :code, :opmerking (text).
inline constexpr QLatin1StringView TransactieInvoegen{
    "INSERT INTO TRANSACTIES (tra_gebruiker, tra_ritstaat, tra_rit, tra_wagen, tra_chauffeur, tra_code, "
    "tra_opmerking) VALUES  (:gebruiker,:ritstaat,:rit,:wagen,:chauffeur,:code,:opmerking)"};
// :nummer (text), :rit.
inline constexpr QLatin1StringView SkypeInvoegen{
    "insert into Skype (SkypeNumber, SkypeRitnummer) values (:nummer , :rit)"};
// Ride-state actions on one record. :lsn.
inline constexpr QLatin1StringView RitstaatVrij{"UPDATE RITSTATEN SET lsn_actie='B' where lsn_id=:lsn"};
inline constexpr QLatin1StringView RitstaatKlantIngestapt{"UPDATE RITSTATEN SET lsn_actie='K' where lsn_id=:lsn"};
inline constexpr QLatin1StringView RitstaatLoos{"UPDATE RITSTATEN SET lsn_actie='L' where lsn_route=0 AND lsn_id=:lsn"};
// The end of a shift on one record. :einde, :actie, :kilometerstand, :id.
inline constexpr QLatin1StringView RitstaatEinde{
    "update ritstaten set lsn_einde=:einde, lsn_status=1, lsn_actie=:actie,\nlsn_kilometerstand_einde=:kilometerstand\n"
    "where lsn_id=:id"};
// The dispatch database's route check for a vehicle. :wagen.
inline constexpr QLatin1StringView RoutestatusControle{"EXEC PROC_ROUTESTATUS_CONTROLE :wagen"};
// Ride saves that write only the columns the handler sets, so that what the
// dispatch application changes in the same row meanwhile stays. :id;
// :retour 1 sets pla_retour_rbs to 1, 0 leaves it as it is.
inline constexpr QLatin1StringView RitBestemmen{
    "update planning set pla_status='K', pla_tijdstip_bestemmen=:tijdstip, pla_bedrag_5=:bedrag, "
    "pla_km_map=:km, pla_pasnummer=:pasnummer, pla_odo_start=:odo, "
    "pla_retour_rbs=CASE WHEN :retour=1 THEN 1 ELSE pla_retour_rbs END where pla_id=:id"};
inline constexpr QLatin1StringView RitVrijmelden{
    "update planning set pla_status='V', pla_tijdstip_vrijmelden=:tijdstip, pla_bedrag_5=:bedrag, "
    "pla_km_map=:km, pla_odo_stop=:odo, pla_retour_rbs=CASE WHEN :retour=1 THEN 1 ELSE pla_retour_rbs END "
    "where pla_id=:id"};
inline constexpr QLatin1StringView RitLoosmelden{
    "update planning set pla_status='L', pla_tijdstip_vrijmelden=:tijdstip, pla_opmerking=:opmerking, "
    "pla_retour_rbs=CASE WHEN :retour=1 THEN 1 ELSE pla_retour_rbs END where pla_id=:id"};
// A refused ride back to the pool: urgent, without vehicle, driver or record. :rit.
inline constexpr QLatin1StringView RitGeweigerd{
    "update planning set pla_status='W', pla_spoed=1, pla_wagen=0, pla_chauffeur=0, pla_lsn=0\nwhere pla_id=:rit"};
// An outgoing message marked processed at the given time. :datum, :id.
inline constexpr QLatin1StringView BerichtVerwerkt{
    "UPDATE berichtenbox SET bbo_verwerkt=1, bbo_datum=:datum WHERE bbo_id=:id"};

// The program's own table of work that reached the dispatch database: one
// row per inbound message (stap 0) and per route check it caused (stap 1),
// written in the same transaction as the work, so that the database itself
// answers whether a message was handled. Made by the program where it may;
// the statement for a site's administrator is tools/sql/KorvelVelaVerwerkt.sql.
inline constexpr QLatin1StringView VerwerktMakenSqlServer{
    "IF OBJECT_ID('KorvelVelaVerwerkt') IS NULL CREATE TABLE KorvelVelaVerwerkt (bericht_id BIGINT NOT NULL, "
    "stap INT NOT NULL, verwerkt_op DATETIME NOT NULL, CONSTRAINT PK_KorvelVelaVerwerkt PRIMARY KEY (bericht_id, "
    "stap))"};
inline constexpr QLatin1StringView VerwerktMakenSqlite{
    "CREATE TABLE IF NOT EXISTS KorvelVelaVerwerkt (bericht_id INTEGER NOT NULL, stap INTEGER NOT NULL, "
    "verwerkt_op DATETIME NOT NULL, PRIMARY KEY (bericht_id, stap)) WITHOUT ROWID"};
inline constexpr QLatin1StringView VerwerktMakenPostgreSql{
    "CREATE TABLE IF NOT EXISTS KorvelVelaVerwerkt (bericht_id BIGINT NOT NULL, stap INTEGER NOT NULL, "
    "verwerkt_op TIMESTAMP NOT NULL, PRIMARY KEY (bericht_id, stap))"};
inline constexpr QLatin1StringView VerwerktProberen{"select count(*) from KorvelVelaVerwerkt where 1=0"};
// :id, :stap.
inline constexpr QLatin1StringView VerwerktLezen{
    "select count(*) from KorvelVelaVerwerkt where bericht_id=:id and stap=:stap"};
// :grens: the rows written before it go.
inline constexpr QLatin1StringView VerwerktOpruimen{"delete from KorvelVelaVerwerkt where verwerkt_op < :grens"};
inline constexpr QLatin1StringView Verwerkt{"KorvelVelaVerwerkt"};
// Whether an outgoing row has been processed. :id.
inline constexpr QLatin1StringView BerichtIsVerwerkt{"select bbo_verwerkt from berichtenbox where bbo_id=:id"};

// The longest wait of a statement for a lock held by another session, set on
// every new server session. %1: milliseconds, a whole number the program
// formats itself (SET takes no parameter).
inline constexpr QLatin1StringView VergrendelWachttijd{"SET LOCK_TIMEOUT %1"};
inline constexpr QLatin1StringView VergrendelWachttijdPostgreSql{"SET lock_timeout = %1"};

// Tables appended to with Database::insert.
inline constexpr QLatin1StringView StatusMeldingen{"StatusMeldingen"};
inline constexpr QLatin1StringView Berichtenbox{"berichtenbox"};
inline constexpr QLatin1StringView Ritstaten{"ritstaten"};
inline constexpr QLatin1StringView Gps{"GPS"};

// The statement dialects: SQL Server's own, PostgreSQL's, and that of the
// SQLite stand-in of the dispatch database (tests, demo).
enum class Dialect { SqlServer, Sqlite, PostgreSql };
// The dialect of a data source by the name it reports for itself (over ODBC
// SQL_DBMS_NAME: "Microsoft SQL Server", "PostgreSQL", "SQLite"); none for a
// data source the program has no statements for.
std::optional<Dialect> dialectOfDbms(const QString& dbmsName);
// The statement as the dialect runs it.
QString inDialect(const QString& sql, Dialect dialect);
// The statement that makes KorvelVelaVerwerkt where it is missing, and the
// one that sets the lock wait of a session (none: the dialect has no such
// setting per session).
QString verwerktMaken(Dialect dialect);
QString vergrendelWachttijd(Dialect dialect, int ms);
// A savepoint inside a transaction, and the way back to it: every dialect
// goes back to the newest savepoint of the name, so one name serves all.
QString savepoint(Dialect dialect);
QString rollbackToSavepoint(Dialect dialect);

// The same statement for the SQLite stand-in of the dispatch database:
// "len(" becomes "length(", and a procedure call "EXEC name :param" becomes
// a row in procedure_calls (name, argument), so that the call can be seen.
QString forSqlite(const QString& sql);
// The same statement for PostgreSQL: "len(" becomes "length(", and a
// procedure call "EXEC name :param" becomes "CALL name(:param)".
QString forPostgreSql(const QString& sql);

}  // namespace queries
