// The dispatch database in one word, the same wherever the program shows it:
// the lamp's caption under "TEST", the tray's tooltip (and the service
// status, the same line), and the metrics file. Each state is brought about
// as it happens at a site: a file another program holds locked, a file that
// is not there, a server that takes the connection and never answers, and a
// database that opens.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTcpServer>
#include <QTest>

#include "host/core/servicereport.h"
#include "host/counters/metrics.h"
#include "tests/window/windowfixture.h"

namespace {
struct Fixture : WindowFixture {
    Fixture()
        : WindowFixture([](Core::Options& o) {
              o.databaseThread = true;
          }) {
        ctx().settings.set(QStringLiteral("MetriekenMap.Text"), folder() + QStringLiteral("metrics"));
        QDir().mkpath(folder() + QStringLiteral("metrics"));
    }
    ~Fixture() { silent.close(); }

    // "TEST", as the operator presses it; answers once the state is no
    // longer what it was before.
    void pressTest() { core->Button3Click(); }
    bool waitFor(DatabaseCondition c, int ms = 15000) {
        return QTest::qWaitFor([&] { return ctx().state.database().condition == c; }, ms);
    }
    QString caption() {
        QCoreApplication::processEvents();
        return child<QLabel>(QStringLiteral("DatabaseTestUitkomst"))->text();
    }
    // The state's word in the metrics file: the one state marked 1.
    QString metricsWord() {
        core->MetriekenTimerTimer();
        QFile file(folder() + QStringLiteral("metrics/") + metrics::FileName);
        if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("(no file)");
        QStringList marked;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.startsWith("korvelvela_database_state{") && line.endsWith(" 1"))
                marked << QString::fromUtf8(line.mid(line.indexOf('"') + 1, line.lastIndexOf('"') - line.indexOf('"') - 1));
        return marked.join(u'|');
    }
    // Every view names the same state.
    void expectEverywhere(const QString& word) {
        QVERIFY2(caption().startsWith(QStringLiteral("Database ") + word), qPrintable(caption()));
        const QString tip = window.trayToolTip();
        QVERIFY2(tip.contains(QStringLiteral("; database ") + word), qPrintable(tip));
        QVERIFY2(statusLine(*core).contains(QStringLiteral("; database ") + word), qPrintable(statusLine(*core)));
        QCOMPARE(metricsWord(), word);
    }

    SilentServer silent;
};

}  // namespace

class TestDatabaseState : public QObject {
    Q_OBJECT

private slots:
    void sameWordEverywhere_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("condition");
        QTest::addColumn<QString>("word");
        QTest::newRow("open") << "open" << int(DatabaseCondition::Open) << "open";
        QTest::newRow("locked file") << "locked" << int(DatabaseCondition::Busy) << "bezet";
        QTest::newRow("missing file") << "missing" << int(DatabaseCondition::Failed) << "niet bereikbaar";
        QTest::newRow("silent server") << "silent" << int(DatabaseCondition::Silent) << "antwoordt niet";
    }
    void sameWordEverywhere() {
        QFETCH(QString, situation);
        QFETCH(int, condition);
        QFETCH(QString, word);
        Fixture f;
        if (situation == QLatin1String("silent")) {
            useSqlServerAt(f.ctx().settings, f.silent.port());
            f.ctx().settings.set(QStringLiteral("xLoginWachttijd.Text"), QStringLiteral("60"));
        } else {
            createDispatchDatabase(f.folder() + QStringLiteral("dispatch.db"));
            f.ctx().settings.set(QStringLiteral("xDatabaseSoort.Text"), QStringLiteral("SQLite"));
            f.ctx().settings.set(QStringLiteral("xLoginDatabase.Text"),
                                 situation == QLatin1String("missing") ? QStringLiteral("elders.db")
                                                                       : QStringLiteral("dispatch.db"));
        }
        f.core->FormCreate();
        f.window.show();
        std::unique_ptr<SqliteLock> lock;  // another program's
        if (situation == QLatin1String("locked")) {
            lock = std::make_unique<SqliteLock>(f.folder() + "dispatch.db");
            QVERIFY(lock->locked());
        }
        f.pressTest();
        QVERIFY(f.waitFor(DatabaseCondition(condition)));
        f.expectEverywhere(word);
        if (situation == QLatin1String("missing"))
            QVERIFY2(f.caption().contains(QStringLiteral("kies bij \"Database\" een bestaand bestand")),
                     qPrintable(f.caption()));
        if (situation == QLatin1String("silent")) f.silent.close();  // the login ends
    }

    // A login that hangs keeps the link's hopes up only until it has failed:
    // from then on the link stays closed while the next logins hang, until
    // one succeeds. One line and one notice say it closed.
    void linkStaysClosedAfterAFailedOpening() {
        Fixture f;
        Settings& s = f.ctx().settings;
        useSqlServerAt(s, f.silent.port());
        s.set(QStringLiteral("xLoginWachttijd.Text"), QStringLiteral("8"));
        QTcpServer driver;
        QVERIFY(driver.listen(QHostAddress::LocalHost, 0));
        s.set(QStringLiteral("Serveradres.Text"), QStringLiteral("127.0.0.1"));
        s.set(QStringLiteral("RamPoort.Text"), QString::number(driver.serverPort()));
        s.setChecked(QStringLiteral("RamActive.Checked"), true);
        f.core->FormCreate();
        f.window.show();
        QVERIFY(f.waitFor(DatabaseCondition::Failed, 20000));  // the first login has failed
        QVERIFY(QTest::qWaitFor([&] { return !f.core->link().isActive(); }, 5000));
        int connectsAfter = 0;
        QObject::connect(&driver, &QTcpServer::newConnection, [&] { ++connectsAfter; });
        f.clock.advanceSeconds(2);  // the pause before the next opening
        QVERIFY2(f.waitFor(DatabaseCondition::Silent, 20000), qPrintable(f.ctx().log.lines().join(u'\n')));  // a second login hangs
        QVERIFY(f.waitFor(DatabaseCondition::Failed, 20000));  // and fails
        QCOMPARE(connectsAfter, 0);
        qsizetype closes = 0;
        for (const QString& line : f.ctx().log.lines())
            if (line.contains(QStringLiteral("Vuruv Korvel VELA server uitgeschakeld (database)"))) ++closes;
        QCOMPARE(closes, 1);
    }
};

QTEST_MAIN(TestDatabaseState)
#include "test_databasestate.moc"
