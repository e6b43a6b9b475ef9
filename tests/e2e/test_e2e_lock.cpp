// The real program while another program holds the SQLite dispatch database
// locked for a long time: the link goes on reading and logging events, the
// heartbeat goes on, the link stays up, and once the lock is gone every
// driver card has its record once and every terminal its reset once.
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include "tests/e2e/programrun.h"

using namespace e2e;

namespace {
constexpr int kCards = 10;

// Lines of the program's daily log file that match a pattern, as it is written.
int logLinesWith(const ProgramRun& run, const QString& text) {
    QFile file(run.folder() + QStringLiteral("/Vela/LOGBOEK") + QDate::currentDate().toString("yyyyMMdd") + ".TXT");
    if (!file.open(QIODevice::ReadOnly)) return 0;
    return int(QString::fromLatin1(file.readAll()).count(QRegularExpression(text)));
}

}  // namespace

class TestE2eLock : public QObject {
    Q_OBJECT
private slots:
    void driverCardsDuringALongLock_data();
    void driverCardsDuringALongLock();
};

void TestE2eLock::driverCardsDuringALongLock_data() {
    QTest::addColumn<int>("seconds");
    QTest::newRow("20 s") << 20;
    // The longer locks only lengthen the same wait; the sanitizers' runs of
    // the suite (KORVEL_TEST_QUICK=1) leave them to the plain run.
    if (qEnvironmentVariableIsSet("KORVEL_TEST_QUICK")) return;
    QTest::newRow("45 s") << 45;
    QTest::newRow("100 s") << 100;
}

void TestE2eLock::driverCardsDuringALongLock() {
    QFETCH(int, seconds);
    ProgramRun run;
    fleetOf(run, kCards);
    QUdpSocket heartbeats;
    QVERIFY(heartbeats.bind(QHostAddress::AnyIPv4, 0, QUdpSocket::ShareAddress));

    // The cards arrive spread over the first half of the lock.
    QStringList script{"accept", "wait 1000"};
    for (int i = 1; i <= kCards; ++i)
        script << "send " + card(vehicle(i), "030", pass(i)) << QStringLiteral("wait %1").arg(seconds * 50);
    script << "wait 600000";
    SqliteLock lock(run.db());
    QVERIFY(lock.locked());
    QVERIFY(run.startSimulator(script));
    QVERIFY(run.startProgram({{"UDPPoort_Text", QString::number(heartbeats.localPort())}}, 10));

    QElapsedTimer locked;
    locked.start();
    int datagrams = 0;
    qint64 lastDatagram = 0, longestGap = 0;
    while (locked.elapsed() < seconds * 1000) {
        QTest::qWait(50);
        while (heartbeats.hasPendingDatagrams()) {
            heartbeats.receiveDatagram();
            const qint64 at = locked.elapsed();
            if (datagrams++ > 0) longestGap = std::max(longestGap, at - lastDatagram);
            lastDatagram = at;
        }
        if (locked.elapsed() > (seconds * 1000 * 3) / 4) {
            // Every card has arrived by now: each was read and logged at once.
            QCOMPARE(logLinesWith(run, QStringLiteral("<-- \\S+030\\[")), kCards);
        }
    }
    QCOMPARE(run.count("SELECT count(*) FROM ritstaten"), 0);  // nothing got past the lock
    // At speed 10 a heartbeat goes out every second.
    QVERIFY2(datagrams >= seconds / 2, qPrintable(QStringLiteral("%1 datagrams in %2 s").arg(datagrams).arg(seconds)));
    lock.release();

    QTRY_COMPARE_WITH_TIMEOUT(run.count("SELECT count(*) FROM ritstaten"), kCards, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(run.commands().size(), kCards, 30000);
    QTest::qWait(1000);  // long enough for a duplicate to show
    QVERIFY(run.stop());

    QCOMPARE(run.count("SELECT count(DISTINCT lsn_wag_id) FROM ritstaten"), kCards);
    QCOMPARE(run.count("SELECT count(*) FROM berichtenbox WHERE bbo_code = 'VEL-003'"), kCards);
    QStringList resets = run.commands();
    resets.sort();
    QCOMPARE(resets.size(), kCards);
    for (int i = 1; i <= kCards; ++i)
        QVERIFY2(resets[i - 1].startsWith("_CS_RDT2_MS" + vehicle(i)), qPrintable(resets.join(u'\n')));
    const QString log = run.log();
    // One connection from the start to the orderly stop: the link was never dropped.
    QVERIFY2(log.count("Verbinding opgebouwd") == 1 && log.count("Verbinding verbroken") == 1,
             qPrintable(log.right(3000)));
    QVERIFY(!log.contains("uitgeschakeld (database)"));
    // The lock is logged when it is met and when it is gone, with how long
    // it lasted; not at every try in between.
    QStringList lockLines;
    for (const QString& line : log.split(u'\n'))
        if (line.contains(QStringLiteral("M-> ")) && (line.contains(QStringLiteral("bezet")) || line.contains(QStringLiteral("locked"))))
            lockLines << line;
    QVERIFY2(lockLines.size() == 2, qPrintable(lockLines.join(u'\n')));
    QVERIFY2(lockLines[0].contains(QStringLiteral("M-> Database bezet")), qPrintable(lockLines[0]));
    QVERIFY2(lockLines[1].contains(QRegularExpression(QStringLiteral("M-> Database niet meer bezet na (\\d+ min )?\\d+ s; "
                                                                     "de verwerking gaat verder"))),
             qPrintable(lockLines[1]));
    QVERIFY(!log.contains("niet verwerkt"));
    qInfo("lock of %d s: %d heartbeats, longest gap between two %lld ms", seconds, datagrams, longestGap);
}

QTEST_GUILESS_MAIN(TestE2eLock)
#include "test_e2e_lock.moc"
