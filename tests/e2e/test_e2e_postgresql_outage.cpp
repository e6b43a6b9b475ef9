// The real program with its dispatch database on a real PostgreSQL server
// that fails under it while a burst of positions and starts of shift comes
// in: the server ends the program's session, restarts, or stops answering.
// Afterwards every event the program logged as received is handled exactly
// once, and every start of shift has its reset at the terminal exactly once.
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <functional>

#include "tests/e2e/test_e2e_postgresql.h"

using namespace pge;

namespace {
// All the waits of one case: well within the CTest limit of the file.
constexpr int kBudgetMs = 240000;

enum class Failure { SessionsEnded, Restart, Silent };

// The settings that make a start of shift send the reset (both on), the
// resets going out many a tick.
ExtraSettings programSettings(const ProgramRun& run, quint16 heartbeatPort) {
    ExtraSettings settings = postgreSqlAt(run, server().port());
    settings << std::pair<QString, QString>{"MapPointOK_Checked", "TRUE"}
             << std::pair<QString, QString>{"ResetWagen_Checked", "TRUE"}
             << std::pair<QString, QString>{"apxOD1_Checked", "TRUE"}
             << std::pair<QString, QString>{"OpdrachtenPerTik_Text", "100"}
             << std::pair<QString, QString>{"UDPPoort_Text", QString::number(heartbeatPort)};
    return settings;
}

// Datagrams on the heartbeat port (every one the program sends there).
struct Heartbeats {
    QUdpSocket socket;
    bool bound = socket.bind(QHostAddress::AnyIPv4, 0, QUdpSocket::ShareAddress);
    int drain() {
        int n = 0;
        while (socket.hasPendingDatagrams()) {
            socket.receiveDatagram();
            ++n;
        }
        return n;
    }
};
}  // namespace

class TestE2ePostgreSqlOutage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void burstThroughAServerFailure_data();
    void burstThroughAServerFailure();
};

void TestE2ePostgreSqlOutage::initTestCase() {
    usePostgreSql();
    QVERIFY(server().port() > 0);
}

void TestE2ePostgreSqlOutage::burstThroughAServerFailure_data() {
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<int>("positions");
    QTest::addColumn<int>("starts");
    QTest::addColumn<int>("pauseMs");
    QTest::newRow("session ended three times") << Failure::SessionsEnded << 5000 << 200 << 50;
    QTest::newRow("server restarted") << Failure::Restart << 5000 << 200 << 50;
    QTest::newRow("server silent for 60 s") << Failure::Silent << 5000 << 200 << 600;
}

void TestE2ePostgreSqlOutage::burstThroughAServerFailure() {
#ifndef Q_OS_UNIX
    QSKIP("stops the program with SIGTERM");
#else
    QFETCH(Failure, failure);
    QFETCH(int, positions);
    QFETCH(int, starts);
    QFETCH(int, pauseMs);
    const QDeadlineTimer budget(kBudgetMs);
    QElapsedTimer took;
    took.start();
    ProgramRun run;
    fleetOf(run, starts);
    Heartbeats heartbeats;
    QVERIFY(heartbeats.bound);
    const Burst burst = Burst::of(positions, starts, 100, pauseMs);
    const int total = int(burst.events.size()) + 1;
    QVERIFY(run.startSimulator(burst.script()));
    QVERIFY(run.startProgram(programSettings(run, heartbeats.socket.localPort()), 10));
    const QString database = databaseOf(run);

    auto handledAtLeast = [&](int due) {
        return QTest::qWaitFor([&] { return handled(run) >= due; }, left(budget));
    };
    switch (failure) {
    case Failure::SessionsEnded:
        for (int k = 1; k <= 3; ++k) {
            const int due = total * k / 4;
            QVERIFY2(handledAtLeast(due), qPrintable(QStringLiteral("%1 of %2 handled").arg(handled(run)).arg(due)));
            const int ended = server().terminateSessions(database);
            qInfo("session ended %d of 3 at %d handled, %lld received: %d sessions", k, handled(run),
                  qlonglong(receivedSoFar(run)), ended);
        }
        break;
    case Failure::Restart: {
        QVERIFY(handledAtLeast(total / 3));
        const qsizetype before = receivedSoFar(run);
        server().restartImmediate();
        qInfo("server restarted at %d handled, %lld received", handled(run), qlonglong(before));
        break;
    }
    case Failure::Silent: {
        QVERIFY(handledAtLeast(total / 4));
        const qsizetype before = receivedSoFar(run);
        heartbeats.drain();
        server().pause();
        QElapsedTimer silent;
        silent.start();
        int beats = 0;
        while (silent.elapsed() < 60000) {
            QTest::qWait(100);
            beats += heartbeats.drain();
        }
        const qsizetype during = receivedSoFar(run) - before;
        server().resume();
        qInfo("server silent 60 s: %d heartbeats, %lld events received meanwhile", beats, qlonglong(during));
        const QString log = run.logSoFar();
        QVERIFY2(beats >= 30, qPrintable(QStringLiteral("%1 heartbeats in 60 s").arg(beats)));
        QVERIFY2(during > 0, "no event read while the server was silent");
        QVERIFY2(log.contains("M-> De database antwoordt niet sinds"), qPrintable(log.right(3000)));
        break;
    }
    }
    if (QTest::currentTestFailed()) return;

    QVERIFY2(burstIn(run, budget), qPrintable(run.logSoFar().right(3000)));
    const QString sofar = run.logSoFar();
    const QSet<QString> places = receivedLatitudes(sofar);
    const QSet<QString> cards = receivedCards(sofar);
    const bool settled = QTest::qWaitFor(
        [&] {
            return tallyGps(run, places).missing.isEmpty() &&
                   absentFrom(byVehicle(run, "ritstaten", "lsn_wag_id", starts), cards).isEmpty() &&
                   run.commands().size() >= cards.size();
        },
        left(budget));
    QTest::qWait(1500);  // several ticks: long enough for a repeat to show
    QVERIFY(run.stop());

    const QString log = run.log();
    const GpsTally gps = tallyGps(run, places);
    const QHash<QString, int> shifts = byVehicle(run, "ritstaten", "lsn_wag_id", starts);
    const QHash<QString, int> notices = byVehicle(run, "berichtenbox", "bbo_wag_id", starts, "WHERE bbo_code = 'VEL-003'");
    const QHash<QString, int> resets = resetsByVehicle(run.commands());
    QHash<QString, int> written;
    for (const QString& c : writtenResets(log)) ++written[c.mid(11, 3)];
    const int links = int(log.count("Verbinding opgebouwd"));
    qInfo("%lld events sent, %lld logged as received (%lld places, %lld cards); %d GPS rows; %lld shifts, %lld "
          "resets written, %lld received; %d link connections; %lld s",
          qlonglong(total), qlonglong(log.count("<-- ")), qlonglong(places.size()), qlonglong(cards.size()),
          gps.rows, qlonglong(shifts.size()), qlonglong(written.size()), qlonglong(resets.size()), links,
          qlonglong(took.elapsed() / 1000));
    qInfo("database lines:\n%s", qPrintable(linesWith(log, "atabase", 12)));

    QVERIFY2(gps.missing.isEmpty(), qPrintable(QStringLiteral("%1 places read and never stored: %2")
                                                   .arg(gps.missing.size())
                                                   .arg(gps.missing.mid(0, 20).join(u' '))));
    QVERIFY2(gps.repeated.isEmpty(), qPrintable("stored more than once: " + gps.repeated.join(u' ')));
    QCOMPARE(gps.unlogged, 0);
    QVERIFY2(absentFrom(shifts, cards).isEmpty(), qPrintable("card read, no shift: " + absentFrom(shifts, cards).join(u' ')));
    QVERIFY2(notOnce(shifts).isEmpty(), qPrintable("shifts not once: " + notOnce(shifts).join(u' ')));
    QVERIFY2(notOnce(notices).isEmpty() && notices.size() == shifts.size(),
             qPrintable("start notices not once: " + notOnce(notices).join(u' ')));
    QVERIFY2(notOnce(written).isEmpty() && written.size() == shifts.size(),
             qPrintable(QStringLiteral("resets written: %1 for %2 shifts; not once: %3")
                            .arg(written.size())
                            .arg(shifts.size())
                            .arg(notOnce(written).join(u' '))));
    QVERIFY2(notOnce(resets).isEmpty() && resets.size() == shifts.size(),
             qPrintable(QStringLiteral("resets received: %1 for %2 shifts; not once: %3; missing: %4")
                            .arg(resets.size())
                            .arg(shifts.size())
                            .arg(notOnce(resets).join(u' '), absentFrom(resets, shifts.keys()).join(u' '))));
    QVERIFY(!log.contains("niet verwerkt"));
    QVERIFY(settled);
#endif
}

QTEST_GUILESS_MAIN(TestE2ePostgreSqlOutage)
#include "test_e2e_postgresql_outage.moc"
