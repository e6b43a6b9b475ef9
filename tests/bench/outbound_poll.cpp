// One tick of the outgoing-message poller that turns a ride row of
// berichtenbox into a queued ride command: the outgoing query, the ride
// check, the ride with its traveller and its route, the marking of the row,
// on an SQLite file database holding a few thousand rides and as many
// messages handled before.
#include "tests/inbound/fleet.h"
#include <benchmark/benchmark.h>

namespace {
constexpr int kRides = 5000;
constexpr int kRoute = 7;  // the benchmarked ride is the middle one of this route's three

void fillPlanning(Fleet& fleet) {
    fleet.exec(QStringLiteral(
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
        "insert into planning (pla_id, pla_tijdstip, pla_lopers, pla_soortvervoer, pla_bedrag, pla_ophstraat, "
        "pla_ophnummer, pla_ophstad, pla_besstraat, pla_bestnummer, pla_beststad, pla_naam_reiziger, pla_reiziger, "
        "pla_route, pla_van) select i, '2026-12-12 07:05:00', 1, 'A', 12.5, 'Stationsweg', '12', 'Zeist', "
        "'Dorpsstraat', '3', 'Epe', 'Jan de Vries', i, case when i > 100 and i % 500 < 3 then i / 500 + 1 else 0 end, "
        "i from n")
                   .arg(kRides));
    fleet.exec(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                              "insert into reizigers (rei_id, rei_naam) select i, 'Reiziger ' || i from n")
                   .arg(kRides));
    // The messages of earlier days, all processed.
    fleet.exec(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                              "insert into berichtenbox (bbo_id, bbo_soort, bbo_actie, bbo_wag_id, bbo_pla_id, "
                              "bbo_verwerkt, bbo_datum) select i, 13, 1, 1, i, 1, datetime('2026-12-01', "
                              "'+' || i || ' minutes') from n")
                   .arg(kRides));
}

// Argument 1: the database as the project's schema makes it. Argument 0: the
// same without its indexes on planning and berichtenbox, where every tick
// reads both tables whole.
void rideRowToQueuedCommand(benchmark::State& state) {
    Fleet fleet;
    if (state.range(0) == 0) {
        fleet.exec(QStringLiteral("drop index planning_route"));
        fleet.exec(QStringLiteral("drop index berichtenbox_outgoing"));
    }
    fillPlanning(fleet);
    Context& ctx = fleet.ctx();
    ctx.state.DriverActief = true;
    const int ride = (kRoute - 1) * 500 + 1;  // 3001, second of 3000..3002
    for (auto _ : state) {
        state.PauseTiming();
        ctx.session.db.exec(QStringLiteral("delete from berichtenbox where bbo_id > %1").arg(kRides));
        ctx.session.db.exec(QStringLiteral("insert into berichtenbox (bbo_soort, bbo_actie, bbo_wag_id, bbo_pla_id) "
                                   "values (13, 1, 1, :rit)"),
                    {{QStringLiteral(":rit"), ride}});
        fleet.core->outbound().clear();
        ctx.log.clear();
        state.ResumeTiming();

        fleet.core->UitgaandeBerichtenTimer();
    }
    const QString expected =
        QStringLiteral("_CS_RDT2_MS01201021[%1,0705000000,2/3-1/A/R=N/B=012.50").arg(ride, 6, 10, QLatin1Char('0'));
    if (fleet.core->outbound().size() != 1 || !fleet.core->outbound().first().startsWith(expected) ||
        fleet.count(QStringLiteral("berichtenbox where bbo_verwerkt = 0")) != 0)
        state.SkipWithError("the tick did not queue the ride command and mark its row");
}
BENCHMARK(rideRowToQueuedCommand)
    ->ArgName("indexed")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);
}  // namespace
