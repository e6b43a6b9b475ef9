#include <QTest>
#include <algorithm>

#include "tests/support/notifysocket.h"
#include "host/platform/platform_service.h"
#include "tests/e2e/programrun.h"

using namespace e2e;

// The real program under a stand-in for systemd: its notification socket and
// watchdog variables set as the service manager sets them.
class TestE2eService : public QObject {
    Q_OBJECT
private slots:
    void serviceManagerHearsReadinessStatusWatchdogAndStop();
};

void TestE2eService::serviceManagerHearsReadinessStatusWatchdogAndStop() {
#ifndef Q_OS_UNIX
    QSKIP("stops the program with SIGTERM");
#else
    if (!platform::serviceManagerSupported()) QSKIP("built without libsystemd");
    NotifySocket socket;
    QVERIFY(socket.isValid());
    ProgramRun run;
    QVERIFY(run.startSimulator({"accept", "send " + kHeader + "_DC00000001[]"}));
    run.setEnvironment(QStringLiteral("NOTIFY_SOCKET"), QString::fromLocal8Bit(socket.path()));
    run.setEnvironment(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("300000"));
    QVERIFY(run.startProgram());

    // Ready with the settings of the file in place: the driver's port is the
    // simulator's. The link comes up at the first tick after that.
    QList<QByteArray> seen;
    QVERIFY(socket.waitFor("READY=1", seen));
    const auto ready =
        std::find_if(seen.begin(), seen.end(), [](const QByteArray& d) { return d.startsWith("READY"); });
    QCOMPARE(*ready, "READY=1\nSTATUS=Vela: geen verbinding met 127.0.0.1:" + run.port().toLatin1() +
                         "; database gesloten; ontvangen 0, te verzenden 0");
    QVERIFY(socket.waitFor("STATUS=Vela: verbonden met 127.0.0.1, driver actief; database open sinds ", seen));

    // The watchdog hears the event loop twice per time-out while it runs.
    seen.clear();
    QTest::qWait(1000);
    seen += socket.take();
    QVERIFY2(std::count(seen.begin(), seen.end(), "WATCHDOG=1") >= 4, seen.join(" | ").constData());

    QVERIFY(run.stop());
    seen = socket.take();
    QVERIFY2(seen.contains("STOPPING=1\nSTATUS=Vela koppeling wordt afgesloten"), seen.join(" | ").constData());
#endif
}

QTEST_GUILESS_MAIN(TestE2eService)
#include "test_e2e_service.moc"
