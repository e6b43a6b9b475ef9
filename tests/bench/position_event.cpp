// One position event ("_MR" "021", automatic position refresh) through the
// dispatcher with geocoding on: decoding, the number texts of both
// coordinates and the GPS row, on an SQLite file database.
#include "tests/inbound/fleet.h"
#include <benchmark/benchmark.h>

namespace {
void positionEvent(benchmark::State& state) {
    Fleet fleet;
    Context& ctx = fleet.ctx();
    fleet.core->dispatcher().handlers().SysLogConnectVela = fleet.program.SysLogConnectVela;
    fleet.set(QStringLiteral("MapPointOK.Checked"), QStringLiteral("TRUE"));
    const QString message = events::mr(QStringLiteral("021"));
    ctx.session.db.open();
    qint64 events = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ctx.log.clear();
        fleet.core->inbound().append(message);
        state.ResumeTiming();

        fleet.core->RamQInTimerTimer();
        ++events;
    }
    // Every event must have stored its row; otherwise the figure is void.
    if (fleet.count(QStringLiteral("GPS")) != events || !ctx.log.lines().isEmpty())
        state.SkipWithError("a position event did not store its GPS row");
}
BENCHMARK(positionEvent)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
}  // namespace
