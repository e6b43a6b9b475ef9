// How long the event loop stands still at most while another session holds
// the SQLite dispatch database locked: the program's core with its timers
// running (the dispatcher, the poller, the link supervision and the
// heartbeat), a real driver stand-in on 127.0.0.1 sending a driver card
// every second, and a probe timer of 10 ms that notes the longest gap
// between two of its ticks. Afterwards the lock goes and every card must be
// handled once.
//
//   lock_stall_bench [seconds]        (default 20)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "tests/inbound/fleet.h"

using namespace events;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;

    Fleet f;
    f.attachProgramHandlers();
    useLoopbackNotifications(f.ctx().settings);
    QTcpServer driver;
    if (!driver.listen(QHostAddress::LocalHost, 0)) return 2;
    f.apply({"RamActive.Checked=TRUE", "Serveradres.Text=127.0.0.1",
             "RamPoort.Text=" + QString::number(driver.serverPort()), "BerichtenPerTik.Text=50"});
    f.core->FormCreate();
    f.core->FormShow();
    if (!QTest::qWaitFor([&] { return driver.hasPendingConnections(); }, 10000)) return 3;
    QTcpSocket* peer = driver.nextPendingConnection();

    QSqlDatabase lockDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
    lockDb.setDatabaseName(f.dbPath());
    if (!lockDb.open() || !QSqlQuery(lockDb).exec(QStringLiteral("BEGIN EXCLUSIVE"))) return 4;

    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        f.clock.set(f.clock.now().addMSecs(now - last));  // the program's clock follows the real time
        last = now;
    });
    probe.start(10);
    const QStringList passes{"456", "789"};
    int sent = 0;
    QTimer cards;
    QObject::connect(&cards, &QTimer::timeout, [&] {
        // Vehicles 012 and 013 in turn; the second card of a vehicle finds its shift open.
        const QString vehicle = sent % 2 == 0 ? QStringLiteral("012") : QStringLiteral("013");
        peer->write(Link::frame(mr(QStringLiteral("030"), cardData(card(passes[sent % 2])), vehicle)));
        ++sent;
    });
    cards.start(1000);
    QTest::qWait(seconds * 1000);
    cards.stop();
    const qint64 stalled = longest;
    QSqlQuery(lockDb).exec(QStringLiteral("ROLLBACK"));
    lockDb.close();

    const bool drained = QTest::qWaitFor([&] { return f.core->inbound().isEmpty(); }, 30000);
    std::printf("lock of %d s: %d cards sent, longest stand-still of the event loop %lld ms; afterwards %s, "
                "%d shifts opened\n",
                seconds, sent, static_cast<long long>(stalled), drained ? "every card handled" : "cards left",
                f.count(QStringLiteral("ritstaten")));
    return drained ? 0 : 1;
}
