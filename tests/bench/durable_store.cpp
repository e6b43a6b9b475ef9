// What the queue store on disk adds: argument store:0 runs with the queues in
// memory only, store:1 with the store attached (write-ahead SQLite file, one
// commit when an entry is queued and one when it has been dealt with). The
// difference between the two is the store's cost.
// - one command queued and written by the sender to a driver on 127.0.0.1;
// - the store's own work for one entry: queued, then dealt with.
// The driver-card event through the dispatcher, with and without the store,
// is in inbound_dispatch.cpp.
#include <benchmark/benchmark.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "tests/inbound/fleet.h"

namespace {
void withStore(Fleet& fleet, const benchmark::State& state) {
    if (state.range(0) == 1) fleet.core->durableQueues().start();
}

void commandThroughTheSender(benchmark::State& state) {
    Fleet fleet;
    withStore(fleet, state);
    QTcpServer driver;
    driver.listen(QHostAddress::LocalHost, 0);
    fleet.set(QStringLiteral("RamActive.Checked"), QStringLiteral("TRUE"));
    fleet.set(QStringLiteral("Serveradres.Text"), QStringLiteral("127.0.0.1"));
    fleet.set(QStringLiteral("RamPoort.Text"), QString::number(driver.serverPort()));
    fleet.core->link().supervisionStep();
    QTest::qWaitFor([&] { return fleet.core->link().isActive() && driver.hasPendingConnections(); }, 5000);
    QTcpSocket* peer = driver.nextPendingConnection();
    fleet.core->link().supervisionStep();  // takes the connection into the state
    Context& c = fleet.ctx();
    Sender sender(c.settings, c.log, c.clock, c.state, c.stats, c.journals, fleet.core->link(), fleet.core->inbound(),
                  fleet.core->outbound());
    const QString command = QStringLiteral("_CS_RDT2_MS01200002[]");
    qint64 sent = 0;
    for (auto _ : state) {
        fleet.core->outbound().append(command);
        sender.sendingStep();
        state.PauseTiming();
        if (++sent % 256 == 0) {
            QCoreApplication::processEvents();
            if (peer) peer->readAll();
            fleet.ctx().log.clear();
        }
        state.ResumeTiming();
    }
    if (!fleet.core->outbound().isEmpty() || !fleet.core->link().isActive())
        state.SkipWithError("the commands were not sent");
}
BENCHMARK(commandThroughTheSender)->ArgName("store")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void storeWorkForOneEntry(benchmark::State& state) {
    Fleet fleet;
    withStore(fleet, state);
    MessageQueue& in = fleet.core->inbound();
    const QString message = events::mr(QStringLiteral("030"), events::cardData(events::card(QStringLiteral("456"))));
    for (auto _ : state) {
        in.append(message);
        in.finish(in.takePending());
    }
}
BENCHMARK(storeWorkForOneEntry)->ArgName("store")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
}  // namespace
