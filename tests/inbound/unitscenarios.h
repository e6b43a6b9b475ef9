#pragma once
// The messages and outgoing rows of every kind, on a small fleet with the
// program's real handlers, for the tests of what a failure, a lost
// connection or a kill leaves behind.
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <functional>

#include "tests/status/pznfleet.h"

namespace units {
using namespace events;

// The fleet with its real handlers on 1 February 2012 at 09:05:03:
//   vehicle 1 (terminal 012) with the open record 5 holding ride 42 of the
//   external party "004" (order 4711), which may be called back;
//   vehicle 2 (terminal 013) with the open record 6 of driver 8;
//   vehicle 123 (terminal 055) without a record;
//   positions, loose reports at once and call requests switched on;
//   the driver active, for the outgoing rows.
// A fault injector makes the n-th statement fail, once, with a given error.
struct UnitFleet : PznFleet {
    UnitFleet() {
        attachProgramHandlers();
        execAll({QStringLiteral("insert into ritstaten (lsn_id, lsn_wag_id, lsn_chf_id, lsn_bdr_id, lsn_status, "
                                "lsn_actie, lsn_rit) values (5, 1, 7, 1, 0, 'B', 42), (6, 2, 8, 1, 0, 'B', 0)"),
                 QStringLiteral("insert into planning (pla_id, pla_lsn, pla_status, pla_wagen, pla_eigenaar, "
                                "pla_extern, pla_telefoon, pla_mut, pla_bellen) values (42, 5, 'T', 1, '004', 4711, "
                                "'0612345678', 1, 1)")});
        apply({"MapPointOK.Checked=TRUE", "loos.Checked=TRUE", "Loosmelden.Checked=TRUE", "Bellen.Checked=TRUE"});
        ctx().state.DriverActief = true;
        QDir().mkpath(ctx().journals.path());
        ctx().session.db.setFault([this](const QString& statement) {
            if (statement.isEmpty()) return QSqlError();  // openings
            statements << statement;
            return statements.size() == failAt ? fault : QSqlError();
        });
    }
    // An outgoing row for vehicle 1 about ride 42.
    void addOutgoingRow(int action, const QString& text = {}) {
        exec(QStringLiteral("insert into berichtenbox (bbo_id, bbo_soort, bbo_actie, bbo_wag_id, bbo_pla_id, "
                            "bbo_pakket, bbo_datum, bbo_code, bbo_bdr_id) values (90, 13, %1, 1, 42, '%2', "
                            "'2012-02-01 09:00:00', 'C', 1)")
                 .arg(action)
                 .arg(text));
    }
    int unprocessedRows() const {
        return rows(QStringLiteral("select count(*) from berichtenbox where bbo_soort=13 and bbo_verwerkt=0"))
            .value(0)
            .value(0)
            .toInt();
    }
    // Every effect of the handlers, without the moments they were written at.
    QStringList effects() const {
        QStringList out = effectsOutsideTheQueue();
        for (const QString& command : core->outbound().toStringList()) out << QStringLiteral("opdracht ") + command;
        return out;
    }
    // The rows, files and procedure calls, as effects() without the commands.
    //
    // The rows of ritstaten and berichtenbox show their ids. SQLite takes
    // back the ids of a rolled-back transaction, so there a unit that was
    // undone and tried again gives its rows the ids of a run without the
    // failure, and a row that was committed and removed later leaves a gap.
    // A PostgreSQL identity (as SQL Server's) never hands a number out twice,
    // rolled back or not: there the rows the program wrote show as "nieuw 1",
    // "nieuw 2"... in the order of their ids, and the fixture's rows (records
    // 5 and 6, outgoing row 90) with their own ids.
    QStringList effectsOutsideTheQueue() const {
        static const QList<std::pair<const char*, const char*>> tables{
            {"ritstaten", "select lsn_id, lsn_wag_id, lsn_chf_id, lsn_status, lsn_actie, lsn_rit from ritstaten "
                          "order by lsn_id"},
            {"planning", "select pla_id, pla_status, pla_wagen, pla_lsn, pla_spoed from planning order by pla_id"},
            {"berichtenbox", "select bbo_id, bbo_soort, bbo_wag_id, bbo_code, bbo_verwerkt from berichtenbox "
                             "order by bbo_id"},
            {"melding", "select mel_status, mel_wagen, mel_opmerking from StatusMeldingen order by rowid"},
            {"transactie", "select tra_ritstaat, tra_rit, tra_wagen, tra_code from TRANSACTIES order by tra_id"},
            {"skype", "select SkypeNumber, SkypeRitnummer from Skype order by SkypeId"},
            {"gps", "select GPS_Imei, GPS_Latitude, GPS_Longitude from GPS order by GPS_id"},
            {"procedure", "select proc_naam, proc_argument from procedure_calls order by proc_id"}};
        QStringList queries;
        for (const auto& [name, sql] : tables) queries << QLatin1String(sql);
        const QList<QList<QVariantList>> results = dispatchRowsOfEach(dbPath(), queries);
        QStringList out;
        for (qsizetype t = 0; t < tables.size(); ++t) {
            const QString name = QLatin1String(tables[t].first);
            QList<QVariantList> rows = results.value(t);
            const QList<int> fixtureIds = name == QLatin1String("ritstaten")      ? QList<int>{5, 6}
                                          : name == QLatin1String("berichtenbox") ? QList<int>{90}
                                                                                  : QList<int>{};
            int made = 0;
            if (postgreSqlRun() && (name == QLatin1String("ritstaten") || name == QLatin1String("berichtenbox")))
                for (QVariantList& r : rows)
                    if (!fixtureIds.contains(r.value(0).toInt())) r[0] = QStringLiteral("nieuw %1").arg(++made);
            for (const QString& row : joined(rows)) out << name + u' ' + row;
        }
        // The names of the status files without the moment in them.
        for (const QString& name : files(outgoing())) out << QStringLiteral("pzn ") + name.section(u'_', 0, 2);
        for (const QString& name : files(backups())) out << QStringLiteral("backup ") + name.section(u'_', 0, 2);
        return out;
    }

    QStringList statements;
    int failAt = 0;
    QSqlError fault;
};

// A message from a terminal, or an outgoing row, and its handling.
struct Scenario {
    std::function<void(UnitFleet&)> setUp;
    std::function<void(UnitFleet&)> tick;  // of the dispatcher or the poller
    std::function<bool(UnitFleet&)> pending;
    QString message;  // the inbound message; empty for an outgoing row
};

inline Scenario inbound(const QString& message, std::function<void(UnitFleet&)> setUp = [](UnitFleet&) {}) {
    return {std::move(setUp), [](UnitFleet& f) { f.core->RamQInTimerTimer(); },
            [](UnitFleet& f) { return !f.core->inbound().isEmpty(); }, message};
}

inline Scenario outgoingRow(int action, const QString& text = {}) {
    return {[action, text](UnitFleet& f) { f.addOutgoingRow(action, text); },
            [](UnitFleet& f) { f.core->UitgaandeBerichtenTimer(); },
            [](UnitFleet& f) { return f.unprocessedRows() > 0; }, {}};
}

// Event data carrying a ride number and the card, as a boarding or an alighting.
inline QString rideEvent(const char* code, const QString& ride) {
    return mr(QLatin1String(code), QStringLiteral("VELDA12345,VELDB123,+52.12345,+04.12345,0") + ride + u',' +
                                       card(QStringLiteral("456")) + QStringLiteral(",EXTRA"));
}

inline Scenario scenario(const QString& name) {
    if (name == "aanvang dienst") return inbound(mr("030", cardData(card("321")), "055"));
    if (name == "einde dienst") return inbound(mr("032", cardData(card("789")), "013"));
    if (name == "klant ingestapt") return inbound(rideEvent("041", "000042"));
    if (name == "vrijmelden") return inbound(rideEvent("042", "000042"));
    if (name == "loosmelding")
        return inbound(mr("003"), [](UnitFleet& f) { f.exec("update ritstaten set lsn_actie='T' where lsn_id=5"); });
    if (name == "weigering") return inbound(mr("025"));
    if (name == "belverzoek") return inbound(mr("002", buttonData("0001", "0000042")));
    if (name == "positie") return inbound(mr("011"));
    if (name == "uitgaande rit") return outgoingRow(1);
    if (name == "rit ongedaan") return outgoingRow(2);
    if (name == "chatbericht") return outgoingRow(99, QStringLiteral("Graag bellen"));
    return {};
}

inline const QStringList kScenarios{"aanvang dienst", "einde dienst", "klant ingestapt", "vrijmelden", "loosmelding",
                             "weigering",      "belverzoek",   "positie",         "uitgaande rit", "rit ongedaan",
                             "chatbericht"};

// What one list of effects has that the other lacks, for a failure message;
// when only their counts or order differ, both lists.
inline QString differences(const QStringList& got, const QStringList& expected) {
    QStringList out;
    for (const QString& e : got)
        if (!expected.contains(e)) out << QStringLiteral("+ ") + e;
    for (const QString& e : expected)
        if (!got.contains(e)) out << QStringLiteral("- ") + e;
    if (out.isEmpty() && got != expected)
        out << QStringLiteral("same effects, other count or order:") << got << QStringLiteral("expected:") << expected;
    return out.join(u'\n');
}
// A failure of a statement as the driver of a site's server reports it:
// "unavailable", "busy", or anything else, a refusal.
inline QSqlError failure(const QString& kind) {
    if (kind == "unavailable")
        return {QStringLiteral("QODBC: Unable to execute statement"),
                QStringLiteral("[FreeTDS][SQL Server]Write to the server failed"), QSqlError::StatementError,
                QStringLiteral("20006")};
    if (kind == "busy")
        return {QStringLiteral("QODBC: Unable to execute statement"),
                QStringLiteral("Lock request time out period exceeded."), QSqlError::StatementError,
                QStringLiteral("1222")};
    return {QStringLiteral("QODBC: Unable to execute statement"), QStringLiteral("Invalid column name 'x'., 42S22"),
            QSqlError::StatementError, QStringLiteral("207")};
}

// Handles the queued messages or the scenario's row to the end: after a
// failure the database is opened again (as the link supervision does) or
// the busy pause is waited out, and the next tick tries again.
inline void tickToTheEnd(UnitFleet& f, const Scenario& s) {
    s.tick(f);
    for (int tick = 0; tick < 10 && s.pending(f); ++tick) {
        if (f.ctx().session.db.isLost()) f.ctx().session.db.open();
        f.clock.advanceSeconds(10);
        s.tick(f);
    }
}

// The scenario's message queued, and handled to the end.
inline void runToTheEnd(UnitFleet& f, const Scenario& s) {
    if (!s.message.isEmpty()) f.core->inbound().append(s.message);
    tickToTheEnd(f, s);
}

}  // namespace units
