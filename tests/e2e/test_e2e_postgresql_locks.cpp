// The real program while another session of its PostgreSQL database holds
// row locks: for 20 s on the ride that a terminal frees, on the outgoing
// rows of a withdrawal and a chat, or on the rows beside those; and a
// deadlock between the program's work and another session. The program goes
// on with what the locks do not hold, waits for what they do ("M-> Database
// bezet"), and afterwards every effect exists once and every command went
// out once.
#include <QDir>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include "tests/e2e/test_e2e_postgresql.h"

using namespace pge;

namespace {
constexpr int kBudgetMs = 120000;
constexpr int kLockMs = 20000;
constexpr int kRide = 42, kWithdrawn = 43;

// Vehicle 101 (wag_id 1) on shift (record 1) with ride 42 aboard, of the
// external exchange party "004" (a status file when it is freed); vehicles
// 102 and 103 beside it. Ride 43 of vehicle 101 is withdrawn, and a chat
// goes to it: the outgoing rows 11 and 12, between the notices 10 and 13 of
// vehicle 103 in the same table.
void fixture(ProgramRun& run) {
    fleetOf(run, 3);
    run.exec(
        "INSERT INTO ritstaten (lsn_id, lsn_bdr_id, lsn_wag_id, lsn_chf_id, lsn_status, lsn_actie, lsn_rit) "
        "VALUES (1, 1, 1, 1, 0, 'K', 42)");
    run.exec(
        "INSERT INTO planning (pla_id, pla_lsn, pla_status, pla_wagen, pla_eigenaar, pla_extern, pla_tijdstip, "
        "pla_lopers, pla_soortvervoer, pla_bedrag, pla_ophstraat, pla_ophnummer, pla_ophstad) VALUES "
        "(42, 1, 'K', 1, '004', 4711, '2026-12-12 09:30:00', 1, 'A', 21.4, 'Markt', '3', 'Haren'), "
        "(43, 0, 'T', 1, '000', 0, '2026-12-12 10:30:00', 1, 'A', 12.5, 'Markt', '5', 'Haren')");
}

void outgoingRows(ProgramRun& run) {
    run.exec(
        "INSERT INTO berichtenbox (bbo_id, bbo_soort, bbo_actie, bbo_wag_id, bbo_pla_id, bbo_code, bbo_pakket, "
        "bbo_datum) VALUES (10, 1, 0, 3, 0, 'VEL-003', '', '2026-12-12 07:00:00'), "
        "(11, 13, 2, 1, 43, '', '', '2026-12-12 07:00:01'), "
        "(12, 13, 99, 1, 0, '', 'Kom terug', '2026-12-12 07:00:02'), "
        "(13, 1, 0, 3, 0, 'VEL-010', '', '2026-12-12 07:00:03')");
}

// The terminal frees a ride ("042"): the ride in its field of seven.
QString freed(const QString& vehicle, int ride) {
    return kHeader + "_MR" + vehicle + "01042" + kPosition + QStringLiteral("%1").arg(ride, 7, 10, QChar(u'0')) + "," +
           QString(13, u'0') + "1010000,000000]";
}

const QString kWithdrawal = QStringLiteral("_CS_RDT2_MS10101020[000043]");
const QString kChat = QStringLiteral("_CS_RDT2_MS10101010[Kom terug]");

// What the other session locks, and how.
enum class Held { FreedRide, OutgoingRows, RowsBesideThem };

QString lockStatement(Held held) {
    switch (held) {
        case Held::FreedRide:
            return QStringLiteral("SELECT pla_id FROM planning WHERE pla_id = 42 FOR UPDATE");
        case Held::OutgoingRows:
            return QStringLiteral("SELECT bbo_id FROM berichtenbox WHERE bbo_id IN (11, 12) FOR UPDATE");
        case Held::RowsBesideThem:
            return QStringLiteral("UPDATE berichtenbox SET bbo_pakket = 'bezig' WHERE bbo_id IN (10, 13)");
    }
    return {};
}

// The datagrams that reach the heartbeat port.
struct Datagrams {
    QUdpSocket socket;
    bool bound = socket.bind(QHostAddress::AnyIPv4, 0, QUdpSocket::ShareAddress);
    int drain() {
        int n = 0;
        for (; socket.hasPendingDatagrams(); ++n) socket.receiveDatagram();
        return n;
    }
};

int gpsOf(const ProgramRun& run, const QString& vehicle) {
    return countOrNone(run, "SELECT count(*) FROM GPS WHERE GPS_Imei = 'FFFFFFFFFF" + vehicle + "'");
}
}  // namespace

class TestE2ePostgreSqlLocks : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void rowsLockedForALongTime_data();
    void rowsLockedForALongTime();
    void deadlockWithAnotherSession_data();
    void deadlockWithAnotherSession();
};

void TestE2ePostgreSqlLocks::initTestCase() { QVERIFY2(startServer(), qPrintable(serverFailure())); }

void TestE2ePostgreSqlLocks::rowsLockedForALongTime_data() {
    QTest::addColumn<Held>("held");
    QTest::addColumn<bool>("waits");  // whether the program's work meets the lock
    QTest::newRow("the ride being freed") << Held::FreedRide << true;
    QTest::newRow("the outgoing rows") << Held::OutgoingRows << true;
    QTest::newRow("the rows beside the outgoing rows") << Held::RowsBesideThem << false;
}

// Another session locks rows for 20 s, before the program starts. Meanwhile
// vehicle 103 reports its position every half second: the program stores
// those as they come, whatever waits for the lock. Once the lock is gone
// the freed ride, the withdrawal and the chat have taken effect once.
void TestE2ePostgreSqlLocks::rowsLockedForALongTime() {
#ifndef Q_OS_UNIX
    QSKIP("stops the program with SIGTERM");
#else
    QFETCH(Held, held);
    QFETCH(bool, waits);
    constexpr int kPositions = 40;
    const QDeadlineTimer budget(kBudgetMs);
    ProgramRun run;
    fixture(run);
    const bool outgoing = held != Held::FreedRide;
    if (outgoing) outgoingRows(run);
    const QString pzn = run.folder() + "/pzn";
    QVERIFY(QDir().mkpath(pzn));
    Datagrams heartbeats;
    QVERIFY(heartbeats.bound);

    Session other(run);
    QVERIFY2(other.isOpen(), qPrintable(other.failure()));
    QVERIFY(other.begin());
    const QString locked = other.exec(lockStatement(held));
    QVERIFY2(locked.isEmpty(), qPrintable(locked));

    QStringList script{"accept", "send " + kEndOfBurst, "wait 500"};
    if (!outgoing) script << "send " + freed(vehicle(1), kRide);
    for (int k = 0; k < kPositions; ++k)
        script << "send " + positionAt(vehicle(3), latitude(k)) << QStringLiteral("wait %1").arg(kLockMs / kPositions);
    script << "wait 600000";
    QVERIFY(run.startSimulator(script));
    ExtraSettings settings = postgreSqlAt(run, server().port());
    settings << std::pair<QString, QString>{"MapPointOK_Checked", "TRUE"}
             << std::pair<QString, QString>{"xPZNUitgaand_Text", pzn}
             << std::pair<QString, QString>{"UDPPoort_Text", QString::number(heartbeats.socket.localPort())};
    QVERIFY(run.startProgram(settings, 10));

    // The lock is held for 20 s from the first event.
    QVERIFY(QTest::qWaitFor([&] { return receivedSoFar(run) >= 1; }, left(budget)));
    QElapsedTimer lockHeld;
    lockHeld.start();
    heartbeats.drain();
    int beats = 0;
    while (lockHeld.elapsed() < kLockMs) {
        QTest::qWait(100);
        beats += heartbeats.drain();
        run.logSoFar();
    }
    const int positionsIn = gpsOf(run, vehicle(3));
    const QString during = run.logSoFar();
    const QStringList commandsDuring = run.commands();
    const int freedDuring = run.count("SELECT count(*) FROM TRANSACTIES WHERE tra_code = 8");
    QVERIFY(other.rollback());

    // Every position in, and what waited for the lock done.
    const bool settled = QTest::qWaitFor(
        [&] {
            return gpsOf(run, vehicle(3)) >= kPositions && allSettled(run) &&
                   (outgoing ? run.commands().size() >= 2
                             : run.count("SELECT count(*) FROM procedure_calls") >= 1 &&
                                   !QDir(pzn).entryList(QDir::Files).isEmpty());
        },
        left(budget));
    QTest::qWait(1500);  // several ticks: long enough for a repeat to show
    QVERIFY(run.stop());
    const QString log = run.log();
    qInfo(
        "lock of %d s: %d positions of %s stored meanwhile, %lld commands sent meanwhile; %d heartbeats; busy "
        "lines: %lld",
        kLockMs / 1000, positionsIn, qPrintable(vehicle(3)), qlonglong(commandsDuring.size()), beats,
        qlonglong(log.count("M-> Database bezet")));

    // The loop went on: heartbeats, the link, events read.
    QVERIFY2(beats >= kLockMs / 2000,
             qPrintable(QStringLiteral("%1 heartbeats in %2 s").arg(beats).arg(kLockMs / 1000)));
    QCOMPARE(int(log.count("M-> Verbinding opgebouwd")), 1);
    QVERIFY(!log.contains("uitgeschakeld (database)"));
    QVERIFY2(during.count("<-- ") >= kPositions / 2, qPrintable(during.right(2000)));
    // The work that met the lock waited for it as busy, and nothing of it took effect meanwhile.
    if (waits) {
        QVERIFY2(during.contains("M-> Database bezet"), qPrintable(linesWith(during, "M-> Database")));
        QVERIFY2(log.contains("M-> Database niet meer bezet na "),
                 qPrintable(linesWith(log, "M-> Database")));
        QCOMPARE(freedDuring, 0);
        if (outgoing) QVERIFY2(commandsDuring.isEmpty(), qPrintable(commandsDuring.join(u'\n')));
    } else {
        QVERIFY2(!log.contains("M-> Database bezet"), qPrintable(linesWith(log, "M-> Database")));
        QCOMPARE(commandsDuring, (QStringList{kWithdrawal, kChat}));
    }
    // Each effect once.
    QVERIFY2(failedMessages(run).isEmpty(), qPrintable(failedMessages(run).join(u'\n')));
    QCOMPARE(gpsOf(run, vehicle(3)), kPositions);
    QCOMPARE(run.count("SELECT count(DISTINCT GPS_Latitude) FROM GPS WHERE GPS_Imei = 'FFFFFFFFFF103'"), kPositions);
    if (outgoing) {
        QCOMPARE(run.commands(), (QStringList{kWithdrawal, kChat}));
        QCOMPARE(run.rows("SELECT bbo_id, bbo_verwerkt FROM berichtenbox WHERE bbo_soort = 13 ORDER BY bbo_id"),
                 (QList<QVariantList>{{11, 1}, {12, 1}}));
        QCOMPARE(run.rows("SELECT mel_status, count(*) FROM StatusMeldingen WHERE mel_status IN (137, 140) "
                          "GROUP BY mel_status ORDER BY mel_status"),
                 (QList<QVariantList>{{137, 1}, {140, 1}}));
        QCOMPARE(int(log.count("--> " + kWithdrawal)), 1);
        QCOMPARE(int(log.count("--> " + kChat)), 1);
    } else {
        QCOMPARE(run.rows("SELECT pla_status, pla_tijdstip_vrijmelden IS NOT NULL FROM planning WHERE pla_id = 42"),
                 (QList<QVariantList>{{"V", 1}}));
        QCOMPARE(run.rows("SELECT lsn_actie FROM ritstaten"), (QList<QVariantList>{{"B"}}));
        QCOMPARE(run.rows("SELECT tra_rit, tra_code FROM TRANSACTIES"), (QList<QVariantList>{{42, 8}}));
        QCOMPARE(run.count("SELECT count(*) FROM StatusMeldingen WHERE mel_status = 115"), 1);
        QCOMPARE(run.rows("SELECT proc_argument FROM procedure_calls"), (QList<QVariantList>{{"1"}}));
        const QStringList files = QDir(pzn).entryList(QDir::Files);
        QVERIFY2(files.size() == 1 && files[0].startsWith("Taxis_14_4711_"), qPrintable(files.join(u' ')));
        QCOMPARE(run.count("SELECT count(*) FROM GPS WHERE GPS_Imei = 'FFFFFFFFFF101'"), 1);
    }
    QVERIFY(settled);

    // A message that meets a lock waits at the front of the inbound queue,
    // and those behind it wait with it, in their order; the rows locked here
    // hold up no message of the program's.
    if (held != Held::FreedRide)
        QVERIFY2(
            positionsIn >= kPositions / 2,
            qPrintable(QStringLiteral("%1 of %2 positions stored during the lock").arg(positionsIn).arg(kPositions)));
#endif
}

void TestE2ePostgreSqlLocks::deadlockWithAnotherSession_data() {
    QTest::addColumn<bool>("programIsVictim");
    QTest::newRow("the program's work is the victim") << true;
    QTest::newRow("the other session is the victim") << false;
}

// The other session holds the ride's record (ritstaten 1); the program frees
// the ride: it updates the ride (planning 42), then waits for the record;
// the other session then updates the ride too. PostgreSQL ends one of the
// two after deadlock_timeout (1 s): the one whose wait began first, the
// program's, unless the other session looks for deadlocks sooner. Either
// way the ride is freed once.
void TestE2ePostgreSqlLocks::deadlockWithAnotherSession() {
#ifndef Q_OS_UNIX
    QSKIP("stops the program with SIGTERM");
#else
    QFETCH(bool, programIsVictim);
    const QDeadlineTimer budget(kBudgetMs);
    ProgramRun run;
    fixture(run);
    const QString pzn = run.folder() + "/pzn";
    QVERIFY(QDir().mkpath(pzn));
    Session other(run), watcher(run);
    QVERIFY2(other.isOpen() && watcher.isOpen(), qPrintable(other.failure() + watcher.failure()));
    if (!programIsVictim) QVERIFY(other.exec("SET deadlock_timeout = '100ms'").isEmpty());
    QVERIFY(other.begin());
    const QString record = other.exec("UPDATE ritstaten SET lsn_omschrijving = 'centrale' WHERE lsn_id = 1");
    QVERIFY2(record.isEmpty(), qPrintable(record));

    QVERIFY(run.startSimulator(
        {"accept", "send " + kEndOfBurst, "wait 500", "send " + freed(vehicle(1), kRide), "wait 600000"}));
    // The program's lock wait outlasts the deadlock check: a deadlock, not a lock time-out.
    ExtraSettings settings = postgreSqlAt(run, server().port(), 10000);
    settings << std::pair<QString, QString>{"MapPointOK_Checked", "TRUE"}
             << std::pair<QString, QString>{"xPZNUitgaand_Text", pzn};
    QVERIFY(run.startProgram(settings, 10));

    // The program waits for the record, holding the ride.
    const QString waiting = QStringLiteral(
        "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND wait_event_type = 'Lock' "
        "AND query ILIKE '%ritstaten%'");
    QVERIFY2(QTest::qWaitFor([&] { return watcher.value(waiting).toInt() == 1; }, left(budget)),
             qPrintable(run.logSoFar().right(2000)));
    const QString ride = other.exec("UPDATE planning SET pla_opmerking = 'centrale' WHERE pla_id = 42");
    qInfo("the other session's update of the ride: %s", ride.isEmpty() ? "done" : qPrintable(ride));
    if (programIsVictim)
        QVERIFY2(ride.isEmpty(), qPrintable(ride));
    else
        QVERIFY2(ride.contains("deadlock", Qt::CaseInsensitive), qPrintable(ride));
    QTest::qWait(500);
    QVERIFY(other.rollback());

    const bool settled = QTest::qWaitFor(
        [&] { return allSettled(run) && run.count("SELECT count(*) FROM procedure_calls") >= 1; }, left(budget));
    QTest::qWait(1500);  // several ticks: long enough for a repeat to show
    QVERIFY(run.stop());
    const QString log = run.log();
    qInfo("the program's log:\n%s", qPrintable(linesWith(log, "M-> Database") + '\n' + linesWith(log, "deadlock")));

    if (programIsVictim) {
        QVERIFY2(log.contains("deadlock", Qt::CaseInsensitive), qPrintable(linesWith(log, "M-> ")));
        QVERIFY2(log.contains(QRegularExpression("M-> Database bezet: [^\n]*deadlock detected")),
                 qPrintable(linesWith(log, "M-> ")));
    } else {
        QVERIFY2(!log.contains("M-> Database bezet"), qPrintable(linesWith(log, "M-> Database")));
    }
    QVERIFY2(failedMessages(run).isEmpty(), qPrintable(failedMessages(run).join(u'\n')));
    QCOMPARE(run.rows("SELECT pla_status, pla_opmerking FROM planning WHERE pla_id = 42"),
             (QList<QVariantList>{{"V", ""}}));
    QCOMPARE(run.rows("SELECT lsn_actie, lsn_omschrijving FROM ritstaten"), (QList<QVariantList>{{"B", ""}}));
    QCOMPARE(run.rows("SELECT tra_rit, tra_code FROM TRANSACTIES"), (QList<QVariantList>{{42, 8}}));
    QCOMPARE(run.count("SELECT count(*) FROM StatusMeldingen WHERE mel_status = 115"), 1);
    QCOMPARE(run.rows("SELECT proc_argument FROM procedure_calls"), (QList<QVariantList>{{"1"}}));
    QCOMPARE(run.count("SELECT count(*) FROM GPS"), 1);
    const QStringList files = QDir(pzn).entryList(QDir::Files);
    QVERIFY2(files.size() == 1 && files[0].startsWith("Taxis_14_4711_"), qPrintable(files.join(u' ')));
    QCOMPARE(run.count("SELECT count(*) FROM KorvelVelaVerwerkt WHERE stap = 0"), 2);
    QVERIFY(settled);
#endif
}

QTEST_GUILESS_MAIN(TestE2ePostgreSqlLocks)
#include "test_e2e_postgresql_locks.moc"
