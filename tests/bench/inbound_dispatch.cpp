// Inbound events through the dispatcher with their database work, on an
// SQLite file database:
// - one driver-card event ("_MR" "030"): decoding, the reset command, the
//   start of shift with its lookups, the ride-state record, the inbox row and
//   two status notifications;
// - a ride of the external exchange party boarded and freed ("041", then
//   "042"): per event the ride save, the record update, the transaction, the
//   route check and a PZN status file with its backup copy.
#include "tests/status/pznfleet.h"
#include <QFile>
#include <benchmark/benchmark.h>

namespace {
// wal:1: the database file as the project's schema makes it, in write-ahead
// mode. wal:0: the same file switched back to SQLite's rollback journal,
// where each of the event's four autocommit writes costs several flushes of
// the whole file. store:1: the queues kept in their store on disk (the event
// stored when queued and deleted when handled, its reset command stored);
// store:0: in memory only.
void driverCardEvent(benchmark::State& state) {
    Fleet fleet;
    if (state.range(0) == 0) fleet.rows(QStringLiteral("PRAGMA journal_mode=DELETE"));
    if (state.range(1) == 1) fleet.core->durableQueues().start();
    Context& ctx = fleet.ctx();
    const QString message = events::mr(QStringLiteral("030"), events::cardData(events::card(QStringLiteral("456"))));
    for (auto _ : state) {
        state.PauseTiming();
        ctx.session.db.exec(QStringLiteral("delete from ritstaten"));
        ctx.session.db.exec(QStringLiteral("delete from berichtenbox"));
        ctx.session.db.exec(QStringLiteral("delete from StatusMeldingen"));
        fleet.core->outbound().clear();
        ctx.log.clear();
        state.ResumeTiming();

        fleet.core->inbound().append(message);
        fleet.core->RamQInTimerTimer();
    }
    // The last event must have opened a shift; otherwise the figure is void.
    if (fleet.count(QStringLiteral("ritstaten")) != 1 || fleet.core->outbound().size() != 1)
        state.SkipWithError("the driver-card event did not start a shift");
}
BENCHMARK(driverCardEvent)
    ->ArgNames({"wal", "store"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

QString rideEvent(const QString& code) {
    return events::mr(code, QStringLiteral("VELDA12345,VELDB123,+52.12345,+04.12345,0000042,") +
                                events::card(QStringLiteral("456")) + QStringLiteral(",EXTRA6"));
}

void boardingAndFreeing(benchmark::State& state) {
    PznFleet fleet;
    fleet.attachProgramHandlers();
    fleet.exec(QStringLiteral("insert into ritstaten (lsn_id, lsn_wag_id, lsn_status, lsn_actie) values (5, 1, 0, 'T')"));
    fleet.exec(QStringLiteral("insert into planning (pla_id, pla_lsn, pla_wagen, pla_eigenaar, pla_extern) "
                              "values (42, 5, 1, '004', 4711)"));
    Context& ctx = fleet.ctx();
    const QString boarding = rideEvent(QStringLiteral("041")), alighting = rideEvent(QStringLiteral("042"));
    for (auto _ : state) {
        state.PauseTiming();
        for (const QString& folder : {fleet.outgoing(), fleet.backups()})
            for (const QString& name : PznFleet::files(folder)) QFile::remove(folder + u'/' + name);
        ctx.log.clear();
        state.ResumeTiming();

        fleet.core->inbound().append(boarding);
        fleet.core->RamQInTimerTimer();
        fleet.core->inbound().append(alighting);
        fleet.core->RamQInTimerTimer();
    }
    // The last pair must have written both status files; otherwise the figure is void.
    if (PznFleet::files(fleet.outgoing()).size() != 2 || PznFleet::files(fleet.backups()).size() != 2)
        state.SkipWithError("the ride events did not write their status files");
}
BENCHMARK(boardingAndFreeing)->Unit(benchmark::kMicrosecond);
}  // namespace
