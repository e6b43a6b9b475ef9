// One driver-card event ("_MR" "030") through the dispatcher: decoding, the
// reset command, the start of shift with its lookups, the ride-state record,
// the inbox row and two status notifications, on an SQLite file database.
#include "fleet.h"
#include <benchmark/benchmark.h>

namespace {
// Argument 1: the database file as the project's schema makes it, in
// write-ahead mode. Argument 0: the same file switched back to SQLite's
// rollback journal, where each of the event's four autocommit writes costs
// several flushes of the whole file.
void driverCardEvent(benchmark::State& state) {
    Fleet fleet;
    if (state.range(0) == 0) fleet.rows(QStringLiteral("PRAGMA journal_mode=DELETE"));
    Context& ctx = fleet.ctx();
    const QString message = events::mr(QStringLiteral("030"), events::cardData(events::card(QStringLiteral("456"))));
    for (auto _ : state) {
        state.PauseTiming();
        ctx.db.exec(QStringLiteral("delete from ritstaten"));
        ctx.db.exec(QStringLiteral("delete from berichtenbox"));
        ctx.db.exec(QStringLiteral("delete from StatusMeldingen"));
        fleet.core->outbound().clear();
        ctx.log.clear();
        fleet.core->inbound().append(message);
        state.ResumeTiming();

        fleet.core->RamQInTimerTimer();
    }
    // The last event must have opened a shift; otherwise the figure is void.
    if (fleet.count(QStringLiteral("ritstaten")) != 1 || fleet.core->outbound().size() != 1)
        state.SkipWithError("the driver-card event did not start a shift");
}
BENCHMARK(driverCardEvent)->ArgName("wal")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
}  // namespace
