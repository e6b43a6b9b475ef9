#include <QElapsedTimer>
#include <QTest>

#include "tests/e2e/programrun.h"

using namespace e2e;

// The real program with a dispatch database server that takes the connection
// and never answers: the link reads and keeps what the driver sends, and a
// stop request ends the program in order within seconds, without waiting for
// the login. What it had received is handled after the next start, once.
class TestE2eSilentDatabase : public QObject {
    Q_OBJECT
private slots:
    void stopRequestDuringASilentLogin() {
#ifndef Q_OS_UNIX
        QSKIP("stops the program with SIGTERM");
#else
        constexpr int kEvents = 40, kVehicles = 4;
        ProgramRun run;
        fleetOf(run, kVehicles);
        SilentServer silent;
        QStringList script{"accept"};
        for (int k = 0; k < kEvents; ++k)
            script << "send " + kHeader + "_MR" + vehicle(k % kVehicles + 1) + "01021[2012120512,08000000,+" +
                          QStringLiteral("%1").arg(51.0 + k / 1000.0, 0, 'f', 4) + "0,+06.56650,0,0000]";
        script << "wait 60000";
        QVERIFY(run.startSimulator(script));
        const QList<std::pair<QString, QString>> sqlServer{
            {"MapPointOK_Checked", "TRUE"},
            {"xDatabaseSoort_Text", "SQL Server"},
            {"xODBCDriver_Text", "FreeTDS"},
            {"xLoginServer_Text", QStringLiteral("127.0.0.1,%1").arg(silent.port())},
            {"xLoginDatabase_Text", "korvel"},
            {"xLoginSQL_Text", "koppeling"},
            {"xPaswoordSQL_Text", "geheim"}};
        QVERIFY(run.startProgram(sqlServer, 10));
        QTest::qWait(4000);  // the login waits; the events come in meanwhile

        QElapsedTimer took;
        took.start();
        QVERIFY(run.stop());
        QVERIFY2(took.elapsed() < 5000, qPrintable(QString::number(took.elapsed())));
        const QString log = run.log();
        QCOMPARE(log.count(QStringLiteral("<-- ")), kEvents);
        QVERIFY2(log.contains(QStringLiteral("M-> De database antwoordt niet; de koppeling stopt zonder erop te "
                                             "wachten")),
                 qPrintable(log.right(2000)));
        QVERIFY(log.contains(QStringLiteral("M-> %1 ontvangen en 0 te verzenden berichten blijven in het "
                                            "wachtrijbestand voor de volgende start")
                                 .arg(kEvents)));

        // The next start, with the database there: every event handled once.
        silent.close();
        QVERIFY(run.startSimulator({"accept", "wait 60000"}));
        QVERIFY(run.startProgram({{"MapPointOK_Checked", "TRUE"}}, 10));
        QVERIFY(QTest::qWaitFor([&] { return run.count(QStringLiteral("SELECT count(*) FROM GPS")) >= kEvents; },
                                20000));
        QTest::qWait(500);
        QVERIFY(run.stop());
        QCOMPARE(run.count(QStringLiteral("SELECT count(*) FROM GPS")), kEvents);
        QCOMPARE(run.count(QStringLiteral("SELECT count(DISTINCT GPS_Latitude) FROM GPS")), kEvents);
#endif
    }
};

QTEST_MAIN(TestE2eSilentDatabase)
#include "test_e2e_silentdatabase.moc"
