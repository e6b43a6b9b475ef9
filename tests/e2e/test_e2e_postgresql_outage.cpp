// The real program with its dispatch database on a real PostgreSQL server
// that fails under it while a burst of positions and starts of shift comes
// in: the server ends the program's session, restarts, or stops answering.
// Afterwards every event the program logged as received is handled exactly
// once, and every start of shift has its reset at the terminal exactly once.
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include "tests/e2e/test_e2e_postgresql.h"
#include "tests/support/delayproxy.h"

using namespace pge;

namespace {
// All the waits of one case: well within the CTest limit of the file.
constexpr int kBudgetMs = 150000;
// The burst: positions of the fleet, each at a place of its own, and a start
// of shift of each of its vehicles among them.
constexpr int kPositions = 5000, kStarts = 200;

enum class Failure { SessionsEnded, SessionsEndedInUnit, Restart, Silent };

// Ends the program's session between two statements of a unit of work:
// in a transaction whose last statement wrote the event's position, with the
// rest of the unit (its mark in the books, the commit) still to come.
// Answers false when the session was never caught so.
bool endSessionInsideAUnit(Session& watcher) {
    // Listed first (MATERIALIZED), so that the watcher's own session is surely left out.
    const QString end = QStringLiteral(
        "WITH working AS MATERIALIZED (SELECT pid FROM pg_stat_activity WHERE datname = current_database() "
        "AND pid <> pg_backend_pid() AND state = 'idle in transaction' AND query ILIKE 'INSERT INTO GPS%') "
        "SELECT count(*) FROM working WHERE pg_terminate_backend(pid, 5000)");
    for (int attempt = 0; attempt < 2000; ++attempt)
        if (watcher.value(end).toInt() > 0) return true;
    return false;
}

// The settings that make a start of shift send the reset (both on), the
// resets going out many a tick.
ExtraSettings programSettings(const ProgramRun& run, quint16 databasePort, quint16 heartbeatPort) {
    ExtraSettings settings = postgreSqlAt(run, databasePort);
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

void TestE2ePostgreSqlOutage::initTestCase() { QVERIFY2(startServer(), qPrintable(serverFailure())); }

void TestE2ePostgreSqlOutage::burstThroughAServerFailure_data() {
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<int>("pauseMs");  // after every 100 events: the silent server's burst goes on through the silence
    QTest::newRow("session ended three times") << Failure::SessionsEnded << 50;
    QTest::newRow("session ended inside a unit of work three times") << Failure::SessionsEndedInUnit << 50;
    QTest::newRow("server restarted") << Failure::Restart << 50;
    QTest::newRow("server silent for 60 s") << Failure::Silent << 600;
}

void TestE2ePostgreSqlOutage::burstThroughAServerFailure() {
#ifndef Q_OS_UNIX
    QSKIP("stops the program with SIGTERM");
#else
    QFETCH(Failure, failure);
    QFETCH(int, pauseMs);
    constexpr int starts = kStarts;
    const QDeadlineTimer budget(kBudgetMs);
    QElapsedTimer took;
    took.start();
    ProgramRun run;
    fleetOf(run, starts);
    Heartbeats heartbeats;
    QVERIFY(heartbeats.bound);
    const Burst burst = positionsAndStarts(kPositions, kStarts, 100, pauseMs);
    const int total = int(burst.events.size()) + 1;
    QVERIFY(run.startSimulator(burst.script()));
    // Between two statements of a unit the session is ended through a proxy
    // (without delay): the program's next statement then comes after the
    // server has ended the session, not with it.
    DelayProxy proxy(server().port(), 0);
    const quint16 port = failure == Failure::SessionsEndedInUnit ? proxy.port() : server().port();
    QVERIFY(run.startProgram(programSettings(run, port, heartbeats.socket.localPort()), 10));
    const QString database = databaseOf(run);

    auto handledAtLeast = [&](int due) { return QTest::qWaitFor([&] { return handled(run) >= due; }, left(budget)); };
    switch (failure) {
        case Failure::SessionsEnded:
            for (int k = 1; k <= 3; ++k) {
                const int due = total * k / 4;
                QVERIFY2(handledAtLeast(due),
                         qPrintable(QStringLiteral("%1 of %2 handled").arg(handled(run)).arg(due)));
                const int ended = server().terminateSessions(database);
                qInfo("session ended %d of 3 at %d handled, %lld received: %d sessions", k, handled(run),
                      qlonglong(receivedSoFar(run)), ended);
            }
            break;
        case Failure::SessionsEndedInUnit: {
            Session watcher(run);
            QVERIFY2(watcher.isOpen(), qPrintable(watcher.failure()));
            for (int k = 1; k <= 3; ++k) {
                const int due = total * k / 4;
                QVERIFY2(handledAtLeast(due),
                         qPrintable(QStringLiteral("%1 of %2 handled").arg(handled(run)).arg(due)));
                QVERIFY2(endSessionInsideAUnit(watcher),
                         "the program's session was never caught between two statements of a unit");
                qInfo("session ended inside a unit %d of 3 at %d handled, %lld received", k, handled(run),
                      qlonglong(receivedSoFar(run)));
            }
            break;
        }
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
    // Every message handled or given up, and a reset written for every shift.
    const bool settled = QTest::qWaitFor(
        [&] {
            return allSettled(run) &&
                   writtenResets(run.logSoFar()).size() >= countOrNone(run, "SELECT count(*) FROM ritstaten");
        },
        left(budget));
    QTest::qWait(1500);  // several ticks: long enough for a repeat to show
    QVERIFY(run.stop());

    const QString log = run.log();
    const QSet<QString> places = receivedLatitudes(log);
    const QSet<QString> cards = receivedCards(log);
    const GpsTally gps = tallyGps(run, places);
    const QHash<QString, int> shifts = byVehicle(run, "ritstaten", "lsn_wag_id", starts);
    const QHash<QString, int> notices =
        byVehicle(run, "berichtenbox", "bbo_wag_id", starts, "WHERE bbo_code = 'VEL-003'");
    const QHash<QString, int> resets = resetsByVehicle(run.commands());
    QHash<QString, int> written;
    for (const QString& c : writtenResets(log)) ++written[c.mid(11, 3)];
    const QStringList failed = failedMessages(run);
    const int links = int(log.count("M-> Verbinding opgebouwd"));
    const int openings = int(log.count("Vuruv Korvel SQL werd database met succes geopend"));
    qInfo(
        "%d events sent, %lld logged as received (%lld places, %lld cards), %lld given up; %d GPS rows; %lld "
        "shifts; resets %lld written, %lld received; %d database openings, %d link connections; %lld s",
        total, qlonglong(log.count("<-- ")), qlonglong(places.size()), qlonglong(cards.size()),
        qlonglong(failed.size()), gps.rows, qlonglong(shifts.size()), qlonglong(written.size()),
        qlonglong(resets.size()), openings, links, qlonglong(took.elapsed() / 1000));

    // What the program saw of the failure.
    switch (failure) {
        case Failure::SessionsEnded:
        case Failure::SessionsEndedInUnit:
        case Failure::Restart:
            // Reported on a line of its own, or behind the line of the handler it failed.
            QVERIFY2(log.contains("Database niet bereikbaar: "), qPrintable(linesWith(log, "atabase")));
            QVERIFY2(openings >= 2, qPrintable(linesWith(log, "atabase")));
            break;
        case Failure::Silent:
            QVERIFY2(log.contains("M-> De database antwoordt weer"), qPrintable(linesWith(log, "atabase")));
            QCOMPARE(links, 1);
            break;
    }

    // Every event once, every effect once.
    QVERIFY2(
        failed.isEmpty(),
        qPrintable(QStringLiteral("%1 messages given up:\n%2").arg(failed.size()).arg(failed.mid(0, 5).join(u'\n'))));
    // Every event the terminals sent reached the program while the link
    // stayed up. The link supervision closes the link while the database is
    // away; what the driver had on its way at that close may not arrive (the
    // simulator does not send it again), so the counts below go by what the
    // program received.
    const QString arrived = QStringLiteral("%1 of %2 events received; the link was closed and opened again %3 times")
                                .arg(log.count("<-- "))
                                .arg(total)
                                .arg(log.count("uitgeschakeld (database)"));
    if (links == 1) QVERIFY2(log.count("<-- ") == total, qPrintable(arrived));
    else qInfo("%s", qPrintable(arrived));
    QVERIFY2(gps.missing.isEmpty(), qPrintable(QStringLiteral("%1 places read and never stored: %2")
                                                   .arg(gps.missing.size())
                                                   .arg(gps.missing.mid(0, 20).join(u' '))));
    QVERIFY2(gps.repeated.isEmpty(), qPrintable("stored more than once: " + gps.repeated.join(u' ')));
    QCOMPARE(gps.unlogged, 0);
    QCOMPARE(qsizetype(gps.rows), places.size());
    QVERIFY2(absentFrom(shifts, cards).isEmpty(),
             qPrintable("card read, no shift: " + absentFrom(shifts, cards).join(u' ')));
    QVERIFY2(notOnce(shifts).isEmpty(), qPrintable("shifts not once: " + notOnce(shifts).join(u' ')));
    QCOMPARE(qsizetype(shifts.size()), cards.size());
    QVERIFY2(notOnce(notices).isEmpty() && notices.size() == shifts.size(),
             qPrintable("notices of a start not once: " + notOnce(notices).join(u' ')));
    QVERIFY2(notOnce(written).isEmpty() && written.size() == shifts.size(),
             qPrintable(QStringLiteral("resets written for %1 of %2 shifts; not once: %3")
                            .arg(written.size())
                            .arg(shifts.size())
                            .arg(notOnce(written).join(u' '))));
    QVERIFY2(notOnce(resets).isEmpty() && resets.size() == shifts.size(),
             qPrintable(QStringLiteral("resets received for %1 of %2 shifts; not once: %3; missing: %4")
                            .arg(resets.size())
                            .arg(shifts.size())
                            .arg(notOnce(resets).join(u' '), absentFrom(resets, shifts.keys()).join(u' '))));
    QVERIFY(settled);

    // While the server restarts the link supervision closes the link (the
    // database is away) and opens it again once the database is back.
    if (failure == Failure::Restart)
        QVERIFY2(links >= 2 && log.contains("M-> Vuruv Korvel VELA server uitgeschakeld (database)"),
                 qPrintable(linesWith(log, "VELA server")));
#endif
}

QTEST_GUILESS_MAIN(TestE2ePostgreSqlOutage)
#include "test_e2e_postgresql_outage.moc"
