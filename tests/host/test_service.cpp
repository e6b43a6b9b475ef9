#include <QTest>
#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/link/linkfixture.h"
#include "tests/support/notifysocket.h"
#include "host/platform/platform_service.h"
#include "host/core/servicereport.h"

// What the service manager hears from the program, caught by a socket that
// stands in for its notification socket.
namespace {
const char* const kVariables[] = {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"};

// Sets the service manager's variables for one test and removes them after
// it; an empty value leaves a variable unset.
class ServiceEnvironment {
public:
    ServiceEnvironment(const QByteArray& socket, const QByteArray& watchdogUsec, const QByteArray& watchdogPid = {}) {
        const QByteArray values[] = {socket, watchdogUsec, watchdogPid};
        for (int i = 0; i < 3; ++i)
            if (values[i].isEmpty())
                qunsetenv(kVariables[i]);
            else
                qputenv(kVariables[i], values[i]);
    }
    ~ServiceEnvironment() {
        for (const char* name : kVariables) qunsetenv(name);
    }
};

QByteArray ownPid() { return QByteArray::number(QCoreApplication::applicationPid()); }

int count(const QList<QByteArray>& datagrams, const QByteArray& datagram) {
    return int(std::count(datagrams.begin(), datagrams.end(), datagram));
}
}  // namespace

class TestService : public QObject {
    Q_OBJECT
private slots:
    void init() {
        if (!platform::serviceManagerSupported()) QSKIP("built without libsystemd");
    }

    void watchdogTimeoutFromTheEnvironment_data() {
        QTest::addColumn<QByteArray>("usec");
        QTest::addColumn<QByteArray>("pid");
        QTest::addColumn<int>("expectedMs");  // 0: no watchdog
        QTest::newRow("not watched") << QByteArray() << QByteArray() << 0;
        QTest::newRow("watched") << QByteArray("200000") << QByteArray() << 200;
        QTest::newRow("watched, this process") << QByteArray("30000000") << ownPid() << 30000;
        QTest::newRow("variables inherited from another process") << QByteArray("200000") << QByteArray("1") << 0;
        QTest::newRow("not a number") << QByteArray("veel") << QByteArray() << 0;
        QTest::newRow("zero") << QByteArray("0") << QByteArray() << 0;
    }
    void watchdogTimeoutFromTheEnvironment() {
        QFETCH(QByteArray, usec);
        QFETCH(QByteArray, pid);
        QFETCH(int, expectedMs);
        ServiceEnvironment env({}, usec, pid);
        using namespace std::chrono;
        QCOMPARE(duration_cast<milliseconds>(platform::serviceWatchdogTimeout()).count(), expectedMs);
        CoreFixture f;
        ServiceReport report(*f.core);
        QCOMPARE(report.watchdogInterval(), expectedMs / 2);  // pinged twice per time-out
    }

    void withoutServiceManagerNothingIsSent() {
        ServiceEnvironment env({}, "200000");
        QVERIFY(!platform::serviceNotify("READY=1"));
        CoreFixture f;
        ServiceReport report(*f.core);
        report.ready();  // does nothing and fails nothing
        report.stopping();
    }

    void readinessStatusWatchdogAndStop() {
        NotifySocket socket;
        QVERIFY(socket.isValid());
        ServiceEnvironment env(socket.path(), "100000");
        CoreFixture f;
        f.core->FormCreate();
        ServiceReport report(*f.core);
        QVERIFY(socket.take().isEmpty());  // nothing before the loop turns

        report.ready();
        QCOMPARE(socket.take(), QList<QByteArray>{"READY=1\nSTATUS=Vela: uitgeschakeld; database gesloten; "
                                                  "ontvangen 0, te verzenden 0"});
        QList<QByteArray> seen;
        QVERIFY(socket.waitFor("WATCHDOG=1", seen));
        QTest::qWait(200);
        seen += socket.take();
        QVERIFY2(count(seen, "WATCHDOG=1") >= 3, qPrintable(QString::number(count(seen, "WATCHDOG=1"))));
        QCOMPARE(count(seen, "WATCHDOG=1"), seen.size());  // an unchanged status is not sent again

        f.core->inbound().append(QStringLiteral("00000000_DC00000001[]"));
        f.core->outbound().append(QStringLiteral("_CS_RDT2_MS01200002[]"));
        f.core->outbound().append(QStringLiteral("_CS_RDT2_MS01300002[]"));
        seen.clear();
        QVERIFY(socket.waitFor("STATUS=", seen, 3 * ServiceReport::StatusInterval));
        QVERIFY(seen.contains("STATUS=Vela: uitgeschakeld; database gesloten; ontvangen 1, te verzenden 2"));

        report.stopping();
        QCOMPARE(count(socket.take(), "STOPPING=1\nSTATUS=Vela koppeling wordt afgesloten"), 1);
        QTest::qWait(3 * ServiceReport::StatusInterval / 2);
        seen = socket.take();
        QCOMPARE(count(seen, "WATCHDOG=1"), seen.size());  // no status after the stop
    }

    // The ping comes from the event loop: while the loop hangs, the service
    // manager hears nothing and restarts the service.
    void aHangingLoopStopsThePings() {
        NotifySocket socket;
        QVERIFY(socket.isValid());
        ServiceEnvironment env(socket.path(), "40000");
        CoreFixture f;
        ServiceReport report(*f.core);
        QList<QByteArray> seen;
        QVERIFY(socket.waitFor("WATCHDOG=1", seen));
        socket.take();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // ten ping intervals
        QVERIFY(socket.take().isEmpty());
        QVERIFY(socket.waitFor("WATCHDOG=1", seen));  // the loop turns again
    }

    // A database work that has waited longer than its limit in one call
    // stops the pings as well, so that the service manager restarts the
    // service; up to the limit, and once the wait has ended, they go on.
    void aStuckDatabaseThreadStopsThePings() {
        NotifySocket socket;
        QVERIFY(socket.isValid());
        ServiceEnvironment env(socket.path(), "200000");  // a ping every 100 ms
        SilentServer silent;
        CoreFixture f([](Core::Options& o) {
            o.databaseThread = true;
            o.databaseStuckMs = 1500;
        });
        useSqlServerAt(f.ctx().settings, silent.port());
        ServiceReport report(*f.core);
        f.core->Button3Click();  // a login that gets no answer
        QList<QByteArray> seen;
        QVERIFY(QTest::qWaitFor([&] { return f.ctx().session.waitMs() > 0; }, 5000));
        QVERIFY(socket.waitFor("WATCHDOG=1", seen));  // within the limit the pings go on
        QVERIFY(QTest::qWaitFor([&] { return f.core->databaseStuck(); }, 5000));
        QTest::qWait(200);
        socket.take();
        QTest::qWait(1000);  // ten ping intervals
        QVERIFY(socket.take().isEmpty());
        const QStringList& lines = f.ctx().log.lines();
        QCOMPARE(std::count_if(lines.begin(), lines.end(),
                               [](const QString& l) { return l.contains(QStringLiteral("databaseverwerking hangt")); }),
                 1);

        silent.close();  // the login ends with an error
        QVERIFY(QTest::qWaitFor([&] { return f.ctx().session.waitMs() == 0; }, 10000));
        QVERIFY(socket.waitFor("WATCHDOG=1", seen));
    }

    void statusFollowsTheConnection() {
        NotifySocket socket;
        QVERIFY(socket.isValid());
        ServiceEnvironment env(socket.path(), {});
        LinkFixture l;
        ServiceReport report(l.core());
        const QString port = QString::number(l.port);
        QCOMPARE(statusLine(l.core()),
                 "Vela: geen verbinding met 127.0.0.1:" + port + "; database gesloten; ontvangen 0, te verzenden 0");
        report.ready();
        QVERIFY(l.connectLink());
        QList<QByteArray> seen;
        QVERIFY(
            socket.waitFor("STATUS=Vela: verbonden met 127.0.0.1, driver actief; database open sinds 13:45:07; ontvangen 0, "
                           "te verzenden 0",
                           seen, 3 * ServiceReport::StatusInterval));

        l.state().DriverActief = false;  // the driver reported itself inactive
        l.core().inbound().append(QStringLiteral("00000000_DC00000000[]"));
        QCOMPARE(statusLine(l.core()),
                 QStringLiteral("Vela: verbonden met 127.0.0.1, driver niet actief; database open sinds 13:45:07; ontvangen 1, "
                                "te verzenden 0"));

        delete l.peer.data();  // the driver ends the connection
        QVERIFY(QTest::qWaitFor([&] { return !l.link().isActive(); }, 5000));
        QCOMPARE(statusLine(l.core()),
                 "Vela: geen verbinding met 127.0.0.1:" + port + "; database open sinds 13:45:07; ontvangen 1, te verzenden 0");

        l.ctx().settings.setChecked(QStringLiteral("RamActive.Checked"), false);
        QCOMPARE(statusLine(l.core()),
                 QStringLiteral("Vela: uitgeschakeld; database open sinds 13:45:07; ontvangen 1, te verzenden 0"));
    }

    // A setting's text is part of the status; a line break in it must not
    // become an assignment of its own. So would a line break in a driver's
    // failure text, which the status carries.
    void aLineBreakInTheStatusStaysInTheStatus() {
        NotifySocket socket;
        QVERIFY(socket.isValid());
        ServiceEnvironment env(socket.path(), {});
        CoreFixture f;
        f.ctx().settings.setChecked(QStringLiteral("RamActive.Checked"), true);
        f.ctx().state.setDatabaseFinding({DatabaseCondition::Failed, f.clock.now(), QStringLiteral("stuk\nREADY=1")});
        ServiceReport report(*f.core);
        report.ready();
        const QList<QByteArray> datagrams = socket.take();
        QCOMPARE(datagrams.size(), qsizetype(1));
        QCOMPARE(NotifySocket::lines(datagrams[0]),
                 (QList<QByteArray>{"READY=1",
                                    "STATUS=Vela: geen verbinding met localhost:2000; database niet bereikbaar sinds "
                                    "13:45:07: stuk READY=1; ontvangen 0, te verzenden 0"}));
    }
};

QTEST_GUILESS_MAIN(TestService)
#include "test_service.moc"
