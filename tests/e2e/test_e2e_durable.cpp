// The real program killed with SIGKILL in the middle of its work and started
// again in the same folder: what it had queued is handled or sent once.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "tests/e2e/programrun.h"

using namespace e2e;

namespace {
constexpr int kCards = 30;

QString storeFile(const ProgramRun& run) { return run.folder() + QStringLiteral("/Vela/Wachtrij/Wachtrijen.db"); }

// The restart's line for a restored event the dispatch database knows as handled.
const QString kAlreadyHandled =
    QStringLiteral("M-> Bericht was al verwerkt voor de vorige stop of verbreking; niet nog eens verwerkt");

// The reset each terminal of the burst gets at its start of shift, sorted.
QStringList expectedResets() {
    QStringList resets;
    for (int i = 1; i <= kCards; ++i) resets << "_CS_RDT2_MS" + vehicle(i) + "00002[]";
    resets.sort();
    return resets;
}

QStringList cardBurst() {
    QStringList script{"accept"};
    for (int i = 1; i <= kCards; ++i) script << "send " + card(vehicle(i), "030", pass(i));
    script << "wait 60000";
    return script;
}
}  // namespace

class TestE2eDurable : public QObject {
    Q_OBJECT
private slots:
    void burstOfDriverCardsKilledHalfWay_data();
    void burstOfDriverCardsKilledHalfWay();
    void burstKilledWhileReading();
    void storeFolderBlockedForAWhile();
    void rideQueuedWhileTheDriverIsAwayIsSentOnce();
};

void TestE2eDurable::burstOfDriverCardsKilledHalfWay_data() {
    QTest::addColumn<bool>("damagedAtStart");
    QTest::newRow("store in order") << false;
    // The damaged store is set aside and a new one is in use from the start.
    QTest::newRow("store damaged at the start") << true;
}

void TestE2eDurable::burstOfDriverCardsKilledHalfWay() {
#ifndef Q_OS_UNIX
    QSKIP("kills the program with SIGKILL");
#else
    QFETCH(bool, damagedAtStart);
    ProgramRun run;
    fleetOf(run, kCards);
    if (damagedAtStart) {
        QVERIFY(QDir().mkpath(QFileInfo(storeFile(run)).path()));
        QFile damaged(storeFile(run));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write(QByteArray(8192, 'x'));
    }
    QVERIFY(run.startSimulator(cardBurst()));
    // One message per tick, so that the kill falls in the middle of the handling.
    const QList<std::pair<QString, QString>> onePerTick{{"BerichtenPerTik_Text", "1"}};
    QVERIFY(run.startProgram(onePerTick, 20));

    const QString shifts = QStringLiteral("SELECT count(*) FROM ritstaten");
    QTRY_VERIFY_WITH_TIMEOUT(run.count(shifts) >= kCards / 2, 15000);
    QVERIFY(run.kill());
    const int handledBeforeKill = run.count(shifts);
    QVERIFY2(handledBeforeKill < kCards, "the burst ended before the kill");

    QElapsedTimer restart;
    restart.start();
    QVERIFY(run.startProgram(onePerTick, 20));
    QTRY_COMPARE_WITH_TIMEOUT(run.count(shifts), kCards, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(run.commands().size() >= kCards, 15000);
    const qint64 drained = restart.elapsed();
    QTest::qWait(500);  // long enough for a duplicate to show
    QVERIFY(run.stop());

    QCOMPARE(run.count("SELECT count(DISTINCT lsn_wag_id) FROM ritstaten"), kCards);
    QCOMPARE(run.count(shifts), kCards);
    // The driver does not confirm what it takes: the command written in the
    // instant before the kill may go out once more after the restart (see
    // test_e2e_kills). Every reset is there, and the kill repeats one at most.
    QStringList resets = run.commands();
    resets.sort();
    QStringList once = resets;
    once.removeDuplicates();
    QCOMPARE(once, expectedResets());
    QVERIFY2(resets.size() - once.size() <= 1, qPrintable(resets.join(u'\n')));
    const QRegularExpressionMatch restored =
        QRegularExpression(QStringLiteral("M-> Wachtrijen hersteld: (\\d+) ontvangen")).match(run.log());
    QVERIFY2(restored.hasMatch(), qPrintable(run.log().right(3000)));
    // What came back is what was not handled before the kill, and the events
    // handled whose removal from the store the kill overtook: the dispatch
    // database knows those, and the restart passes them by.
    const int back = restored.captured(1).toInt();
    const int passedBy = int(run.log().count(kAlreadyHandled));
    QCOMPARE(handledBeforeKill + back - passedBy, kCards);
    qInfo("%d of %d events handled before SIGKILL, %d restored, %d of them passed by as handled; all handled and "
          "their resets sent %lld ms after the restart, each once",
          handledBeforeKill, kCards, back, passedBy, drained);
    if (damagedAtStart) QVERIFY(run.log().contains("een nieuw wachtrijbestand wordt gemaakt"));
#endif
}

// A burst of positions, each at a place of its own, killed while the program
// reads it with the defaults: everything one read brought is stored in one
// transaction. Every event the program logged as received is handled after
// the restart, exactly once.
void TestE2eDurable::burstKilledWhileReading() {
#ifndef Q_OS_UNIX
    QSKIP("kills the program with SIGKILL");
#else
    constexpr int kEvents = 30000, kVehicles = 20;
    ProgramRun run;
    fleetOf(run, kVehicles);
    QStringList script{"accept"};
    for (int k = 0; k < kEvents; ++k) script << "send " + positionAt(vehicle(k % kVehicles + 1), latitude(k));
    script << "wait 60000";
    QVERIFY(run.startSimulator(script));
    const QList<std::pair<QString, QString>> positions{{"MapPointOK_Checked", "TRUE"}};
    QVERIFY(run.startProgram(positions, 10));

    const QString rows = QStringLiteral("SELECT count(*) FROM GPS");
    QTRY_VERIFY_WITH_TIMEOUT(run.count(rows) >= 2000, 30000);
    QVERIFY(run.kill());
    const int handledBeforeKill = run.count(rows);
    QVERIFY2(handledBeforeKill < kEvents, "the burst ended before the kill");
    const QSet<QString> read = receivedLatitudes(run.log());
    QVERIFY2(read.size() >= handledBeforeKill, qPrintable(run.log().right(1500)));

    QVERIFY(run.startProgram(positions, 10));
    // Not the number of rows: events stored but not yet logged at the kill have theirs too.
    QTRY_VERIFY_WITH_TIMEOUT(tallyGps(run, read).missing.isEmpty(), 30000);
    QTest::qWait(1000);  // long enough for a duplicate to show
    QVERIFY(run.stop());

    const GpsTally tally = tallyGps(run, read);
    QVERIFY2(tally.missing.isEmpty(), qPrintable("read and never handled: " + tally.missing.join(u' ')));
    QVERIFY2(tally.repeated.isEmpty(), qPrintable("handled more than once: " + tally.repeated.join(u' ')));
    QCOMPARE(run.count(rows), run.count(QStringLiteral("SELECT count(DISTINCT GPS_Latitude) FROM GPS")));
    qInfo("%lld events read before SIGKILL, %d handled then; after the restart %d rows (%d of events stored but "
          "not yet logged at the kill), %lld repeated",
          qlonglong(read.size()), handledBeforeKill, tally.rows, tally.unlogged, qlonglong(tally.repeated.size()));
#endif
}

// The store's folder cannot be made (a file lies in its place) when the
// program starts: the driver's events wait in the socket, and once the file
// is gone the store comes back and every event is handled, once.
void TestE2eDurable::storeFolderBlockedForAWhile() {
    ProgramRun run;
    fleetOf(run, kCards);
    const QString folder = QFileInfo(storeFile(run)).path();
    QVERIFY(QDir().mkpath(QFileInfo(folder).path()));
    {
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    QVERIFY(run.startSimulator(cardBurst()));
    QVERIFY(run.startProgram({}, 20));
    QTest::qWait(3000);  // connected, the burst sent, many ticks
    QCOMPARE(run.count("SELECT count(*) FROM ritstaten"), 0);

    QVERIFY(QFile::remove(folder));
    QTRY_COMPARE_WITH_TIMEOUT(run.count("SELECT count(*) FROM ritstaten"), kCards, 20000);
    QTest::qWait(500);
    QVERIFY(run.stop());
    QCOMPARE(run.count("SELECT count(DISTINCT lsn_wag_id) FROM ritstaten"), kCards);
    QCOMPARE(run.count("SELECT count(*) FROM ritstaten"), kCards);
    const QString log = run.log();
    QCOMPARE(log.count("M-> Wachtrijen niet op schijf te bewaren: "), 1);
    QCOMPARE(log.count("M-> Wachtrijen weer op schijf bewaard na "), 1);
}

// The driver reports itself active and goes away; the ride the dispatcher
// assigns meanwhile is queued for it. The program is killed and started
// again: the driver, back, receives the ride once.
void TestE2eDurable::rideQueuedWhileTheDriverIsAwayIsSentOnce() {
#ifndef Q_OS_UNIX
    QSKIP("kills the program with SIGKILL");
#else
    ProgramRun run;
    fleetOf(run, 12);
    run.exec(
        QStringLiteral("INSERT INTO planning (pla_id, pla_wagen, pla_tijdstip, pla_ophstraat, pla_ophstad) "
                       "VALUES (4711, 12, '2026-12-12 07:05:00', 'Markt', 'Assen')"));
    QVERIFY(run.startSimulator({"accept", "send " + kHeader + "_DC00000001[]", "quit"}));
    QVERIFY(run.startProgram());
    QTRY_COMPARE_WITH_TIMEOUT(run.count("SELECT count(*) FROM ritstaten"), 0, 1000);
    QTest::qWait(1000);  // the driver has gone; its last report is handled
    run.exec(
        QStringLiteral("INSERT INTO berichtenbox (bbo_id, bbo_soort, bbo_actie, bbo_wag_id, bbo_pla_id, "
                       "bbo_pakket, bbo_datum) VALUES (1, 13, 1, 12, 4711, '', '2026-12-12 07:00:00')"));
    QTRY_COMPARE_WITH_TIMEOUT(run.count("SELECT count(*) FROM berichtenbox WHERE bbo_verwerkt = 1"), 1, 10000);
    QVERIFY(run.kill());
    QVERIFY(run.commands().isEmpty());

    QVERIFY(run.startSimulator({"accept", "wait 60000"}));
    QVERIFY(run.startProgram());
    QTRY_COMPARE_WITH_TIMEOUT(run.commands().size(), 1, 10000);
    QTest::qWait(1500);  // several send ticks: nothing goes twice
    QVERIFY(run.stop());
    const QStringList commands = run.commands();
    QCOMPARE(commands.size(), 1);
    QVERIFY2(commands[0].startsWith("_CS_RDT2_MS11201021[004711,"), qPrintable(commands[0]));
    QVERIFY2(run.log().contains("M-> Wachtrijen hersteld: 0 ontvangen en 1 te verzenden berichten"),
             qPrintable(run.log().right(3000)));
#endif
}

QTEST_GUILESS_MAIN(TestE2eDurable)
#include "test_e2e_durable.moc"
