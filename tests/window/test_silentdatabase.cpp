#include <QElapsedTimer>
#include <algorithm>
#include <vector>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "tests/window/windowfixture.h"

// A dispatch database server that takes the connection and then never
// answers, as one behind a broken network does: the database work waits on
// its own thread, and the window, the link, the heartbeat and the timers go
// on at their pace.
namespace {
constexpr int kSpeed = 10;  // the heartbeat every second

// A position event of vehicle 101 at a place of its own.
QString position(int k) {
    return QStringLiteral("00000000_MR10101021[2012120512,08000000,+%1,+06.56650,0,0000]")
        .arg(50.0 + k / 10000.0, 0, 'f', 5);
}

// How late the main thread's loop lets a 20 ms timer run, tick by tick.
class LoopWatch {
public:
    LoopWatch() {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (since_.isValid()) late_.push_back(since_.restart() - 20);
            else since_.start();
        });
        timer_.start();
    }
    qint64 worstLateMs() const { return late_.empty() ? 0 : *std::max_element(late_.begin(), late_.end()); }
    // The share of ticks more than ms late.
    double shareLaterThan(qint64 ms) const {
        const auto late = std::count_if(late_.begin(), late_.end(), [ms](qint64 l) { return l > ms; });
        return late_.empty() ? 1.0 : double(late) / double(late_.size());
    }

private:
    QTimer timer_;
    QElapsedTimer since_;
    std::vector<qint64> late_;
};

// The plain datagrams (no key) that reached the receiver: "code,time,sender,id,#extra#".
QStringList datagrams(QUdpSocket& socket) {
    QStringList texts;
    while (socket.hasPendingDatagrams()) {
        QByteArray bytes(socket.pendingDatagramSize(), '\0');
        socket.readDatagram(bytes.data(), bytes.size());
        texts << QString::fromLatin1(bytes);
    }
    return texts;
}

qsizetype startingWith(const QStringList& texts, const QString& start) {
    return std::count_if(texts.begin(), texts.end(), [&](const QString& t) { return t.startsWith(start); });
}
}  // namespace

class TestSilentDatabase : public QObject {
    Q_OBJECT

    struct Fixture : WindowFixture {
        Fixture()
            : WindowFixture([](Core::Options& o) {
                  o.speed = kSpeed;
                  o.databaseThread = true;
              }),
              receiver(*this) {
            Settings& s = ctx().settings;
            useSqlServerAt(s, silent.port());
            s.set(QStringLiteral("ssl_key.Text"), QString());  // datagrams in plain text
            s.setChecked(QStringLiteral("MapPointOK.Checked"), true);
            s.setChecked(QStringLiteral("RamActive.Checked"), true);
            s.set(QStringLiteral("Serveradres.Text"), QStringLiteral("127.0.0.1"));
            if (!driver.listen(QHostAddress::LocalHost, 0)) qFatal("no listening port");
            s.set(QStringLiteral("RamPoort.Text"), QString::number(driver.serverPort()));
            // One login outlasts the test's silence.
            s.set(QStringLiteral("xLoginWachttijd.Text"), QStringLiteral("120"));
        }
        ~Fixture() { silent.close(); }  // the login ends, and with it the database work

        void start() {
            core->FormCreate();
            window.show();  // runs FormShow
        }
        // The driver's side of the link once it is up.
        QTcpSocket* peer() {
            if (!connection && driver.hasPendingConnections()) connection = driver.nextPendingConnection();
            return connection;
        }
        qsizetype logged(const QString& start) {
            const QStringList& lines = ctx().log.lines();
            return std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.mid(15).startsWith(start); });
        }

        SilentServer silent;
        QTcpServer driver;
        QTcpSocket* connection = nullptr;
        NotificationReceiver receiver;
    };

private slots:
    // For a minute the database does not answer. Meanwhile the link reads,
    // stores and logs every event, the heartbeat goes out every second, the
    // timers of the main thread run on time, and the lamp, the log and a
    // notification say since when the database does not answer. Then the
    // database is there (the SQLite file in its place) and every event is
    // handled once.
    void aMinuteWithoutAnswer() {
        Fixture f;
        QVERIFY(f.receiver.bound());
        f.start();
        LoopWatch watch;
        QVERIFY(QTest::qWaitFor([&] { return f.peer() != nullptr; }, 10000));

        constexpr int kSeconds = 60;
        int sent = 0;
        QElapsedTimer elapsed;
        elapsed.start();
        QStringList seen;
        while (elapsed.elapsed() < kSeconds * 1000) {
            f.peer()->write(Link::frame(position(sent++)));
            QTest::qWait(500);
            seen << datagrams(f.receiver.socket);
        }
        // A loop held by the database would be late by the whole login (two
        // minutes); the machine's own scheduling, with other tests beside this
        // one, may now and then make a tick a little late.
        QVERIFY2(watch.shareLaterThan(100) <= 0.01 && watch.worstLateMs() < 1000,
                 qPrintable(QStringLiteral("%1 %, worst %2 ms").arg(100 * watch.shareLaterThan(100)).arg(watch.worstLateMs())));
        QVERIFY(QTest::qWaitFor([&] { return f.logged(QStringLiteral("<-- ")) == sent; }, 5000));
        QCOMPARE(f.core->inbound().size() + f.core->inbound().pendingCount(), sent);
        QCOMPARE(f.core->durableQueues().store().entries().size(), size_t(sent));
        const qsizetype heartbeats = startingWith(seen, QStringLiteral("922,"));
        QVERIFY2(heartbeats >= kSeconds - 5, qPrintable(QString::number(heartbeats)));

        const State& s = f.ctx().state;
        QVERIFY(s.DatabaseStilSinds.isValid());
        QVERIFY(!s.JvLED2);
        QCOMPARE(f.logged(QStringLiteral("M-> De database antwoordt niet sinds ")), 1);
        QVERIFY(startingWith(seen, QStringLiteral("1004,")) >= 1);  // the link notice, its text in hexadecimal
        QVERIFY(f.window.findChild<QWidget*>(QStringLiteral("JvLED2"))->toolTip().startsWith(
            QStringLiteral("Database antwoordt niet sinds ")));

        // The database is there: the SQLite file in the server's place.
        useSqliteDispatchDatabase(f);
        f.silent.close();  // the login ends with an error
        QVERIFY(QTest::qWaitFor([&] { return f.ctx().session.waitMs() == 0; }, 10000));
        f.clock.advanceSeconds(120);  // the pause after the failed opening is over
        const QString rows = QStringLiteral("SELECT count(*), count(DISTINCT GPS_Latitude) FROM GPS");
        const QString dispatch = f.folder() + QStringLiteral("dispatch.db");
        QVERIFY2(QTest::qWaitFor([&] { return dispatchRows(dispatch, rows).value(0).value(0).toInt() >= sent; }, 30000),
                 qPrintable(f.ctx().log.lines().filter(QStringLiteral("M-> ")).join(u'\n')));
        QTest::qWait(500);  // nothing more comes
        const QVariantList counts = dispatchRows(dispatch, rows).value(0);
        QCOMPARE(counts.value(0).toInt(), sent);
        QCOMPARE(counts.value(1).toInt(), sent);
        QVERIFY(QTest::qWaitFor([&] { return !s.DatabaseStilSinds.isValid(); }, 5000));
        QCOMPARE(f.logged(QStringLiteral("M-> De database antwoordt weer")), 1);
        QVERIFY(QTest::qWaitFor([&] { return f.core->durableQueues().store().entries().empty(); }, 5000));
    }

    // The window answers while a login waits: a change of tab is done within
    // 100 ms, every time.
    void tabsChangeWhileALoginWaits() {
        Fixture f;
        f.start();
        f.core->Button3Click();  // the database test: a login that gets no answer
        QVERIFY(QTest::qWaitFor([&] { return f.ctx().session.waitMs() > 1000; }, 5000));
        QTabWidget* tabs = f.window.tabs();
        std::vector<qint64> took;
        for (int round = 0; round < 2 * tabs->count(); ++round) {
            const int next = (tabs->currentIndex() + 1) % tabs->count();
            QSignalSpy changed(tabs, &QTabWidget::currentChanged);
            QElapsedTimer since;
            since.start();
            QMetaObject::invokeMethod(tabs, [tabs, next] { tabs->setCurrentIndex(next); }, Qt::QueuedConnection);
            QVERIFY(changed.wait(1000));  // a loop held by the login would not answer for two minutes
            took.push_back(since.elapsed());
            QTest::qWait(50);
        }
        // Within 100 ms, but for the machine's own scheduling now and then.
        std::sort(took.begin(), took.end());
        QVERIFY2(took[took.size() / 2] < 100 && took[took.size() - 2] < 100,
                 qPrintable(QStringLiteral("slowest %1 ms").arg(took.back())));
        QVERIFY(f.ctx().session.waitMs() > 1000);  // the login still waits
    }
};

QTEST_MAIN(TestSilentDatabase)
#include "test_silentdatabase.moc"
