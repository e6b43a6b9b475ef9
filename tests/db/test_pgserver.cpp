#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QTimeZone>
#include <QUuid>
#include <future>

#include "tests/support/delayproxy.h"
#include "tests/support/pgserver.h"

namespace {
// A connection of the test's own through Qt's ODBC driver, on the thread
// that makes it; removed with it.
class Session {
public:
    explicit Session(const QString& connectionText, int loginTimeoutSeconds = 15)
        : name_(QStringLiteral("session-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name_);
        db.setDatabaseName(connectionText);
        db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(loginTimeoutSeconds));
        opened_ = db.open();
        error_ = db.lastError();
    }
    ~Session() { QSqlDatabase::removeDatabase(name_); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool opened() const { return opened_; }
    QSqlError openingError() const { return error_; }
    QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }
    // The first value of the statement's first row; an invalid value when it failed.
    QVariant value(const QString& sql, const QVariantList& binds = {}) {
        QSqlQuery q(db());
        bool done = q.prepare(sql);
        for (const QVariant& v : binds) q.addBindValue(v);
        done = done && q.exec();
        error_ = q.lastError();
        if (!done) return {};
        return q.next() ? q.value(0) : QVariant(QString());
    }
    QSqlError error() const { return error_; }

private:
    QString name_;
    bool opened_ = false;
    QSqlError error_;
};

QString describe(const QSqlError& e) { return QStringLiteral("[native %1] %2").arg(e.nativeErrorCode(), e.text()); }

// Waits for what another thread works out, at most the given time.
template <class T>
bool arrives(std::future<T>& f, int ms) {
    return f.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}
}  // namespace

// The PostgreSQL server the database tests run against, the slow network
// that may stand between, and the failures of both that the tests bring about.
class TestPgServer : public QObject {
    Q_OBJECT

    PgServer& server() { return PgServer::shared(); }
    QString text(const QString& database) { return server().odbcConnectionText(database); }

private slots:
    void initTestCase() {
        QElapsedTimer started;
        started.start();
        server();
        qInfo("server ready after %lld ms on port %u", started.elapsed(), server().port());
    }

    void dispatchTablesTakeRowsAndTheProcedureCall() {
        server().createDispatchDatabase(QStringLiteral("schema"));
        server().exec(
            QStringLiteral("schema"),
            QStringLiteral("insert into wagens (wag_id, wag_bdr_id, wag_kenteken) values (3, 1, 'AB-12-CD')"));
        server().exec(QStringLiteral("schema"), QStringLiteral("insert into StatusMeldingen (mel_wagen) values (3)"));
        QCOMPARE(server().rows(QStringLiteral("schema"),
                               QStringLiteral("select wag_id, wag_kenteken, wag_imei, wag_taxis from WAGENS")),
                 (QList<QVariantList>{{3, QStringLiteral("AB-12-CD"), QString(), 0}}));
        const QList<QVariantList> report = server().rows(
            QStringLiteral("schema"), QStringLiteral("select mel_id, mel_datum is not null from statusmeldingen"));
        QVERIFY(QUuid::fromString(report.value(0).value(0).toString()).version() == QUuid::Random);
        QCOMPARE(report.value(0).value(0).toString(), report.value(0).value(0).toString().toUpper());
        QVERIFY(report.value(0).value(1).toBool());
        QCOMPARE(server().rows(QStringLiteral("schema"), QStringLiteral("select current_setting('TimeZone')")),
                 (QList<QVariantList>{{QString::fromUtf8(QTimeZone::systemTimeZoneId())}}));

        Session program(text(QStringLiteral("schema")));
        QVERIFY2(program.opened(), qPrintable(describe(program.openingError())));
        program.value(QStringLiteral("CALL PROC_ROUTESTATUS_CONTROLE(?)"), {17});
        QVERIFY2(program.error().type() == QSqlError::NoError, qPrintable(describe(program.error())));
        QCOMPARE(server().rows(QStringLiteral("schema"),
                               QStringLiteral("select proc_naam, proc_argument from procedure_calls")),
                 (QList<QVariantList>{{QStringLiteral("PROC_ROUTESTATUS_CONTROLE"), QStringLiteral("17")}}));
    }

    // Fixture rows carry their ids; the program's own rows come after them,
    // also in a table the fixture left empty, and an id is never given twice.
    void identitiesContinueAfterTheFixturesIds() {
        server().createDispatchDatabase(QStringLiteral("identities"));
        server().exec(QStringLiteral("identities"),
                      QStringLiteral("insert into ritstaten (lsn_id, lsn_wag_id) values (7, 1), (40, 2)"));
        Session program(text(QStringLiteral("identities")));
        QCOMPARE(program.value(QStringLiteral("insert into ritstaten (lsn_wag_id) values (3) returning lsn_id")), 41);
        QCOMPARE(program.value(QStringLiteral("insert into TRANSACTIES (tra_code) values (1) returning tra_id")), 1);
        server().exec(QStringLiteral("identities"), QStringLiteral("delete from ritstaten where lsn_id >= 40"));
        QCOMPARE(program.value(QStringLiteral("insert into ritstaten (lsn_wag_id) values (4) returning lsn_id")), 42);
    }

    // An immediate restart is a crash of the server: the open session is
    // gone, the committed rows and the port stay. So they do when the server
    // is stopped for a while, when it refuses every login.
    void restartKeepsTheDataAndThePort() {
        server().createDispatchDatabase(QStringLiteral("restart"));
        server().exec(QStringLiteral("restart"), QStringLiteral("insert into BEDRIJVEN (bdr_naam) values ('Taxi')"));
        Session before(text(QStringLiteral("restart")));
        QCOMPARE(before.value(QStringLiteral("select count(*) from bedrijven")).toInt(), 1);
        const quint16 port = server().port();
        const qint64 pid = server().postmasterPid();

        server().restartImmediate();

        QCOMPARE(server().port(), port);
        QVERIFY(server().postmasterPid() != pid);
        QVERIFY(!before.value(QStringLiteral("select count(*) from bedrijven")).isValid());
        QCOMPARE(server().rows(QStringLiteral("restart"), QStringLiteral("select bdr_naam from bedrijven")),
                 (QList<QVariantList>{{QStringLiteral("Taxi")}}));

        server().stop();
        const bool refused = !Session(text(QStringLiteral("restart")), 2).opened();
        server().start();
        QVERIFY(refused);
        QCOMPARE(server().port(), port);
        QCOMPARE(server().rows(QStringLiteral("restart"), QStringLiteral("select count(*) from bedrijven")),
                 (QList<QVariantList>{{1}}));
    }

    // A paused server keeps its connections but answers nothing: neither a
    // statement on an open session nor a new login; resumed, the statement's
    // answer comes.
    void pausedServerAnswersOnlyOnceResumed() {
        server().createDispatchDatabase(QStringLiteral("pause"));
        std::promise<void> opened, go;
        auto answer = std::async(std::launch::async, [&, connection = text(QStringLiteral("pause"))] {
            Session session(connection);
            opened.set_value();
            go.get_future().wait();
            return session.value(QStringLiteral("select 6 * 7"));
        });
        opened.get_future().wait();
        server().pause();
        go.set_value();
        auto login = std::async(std::launch::async, [connection = text(QStringLiteral("pause"))] {
            Session session(connection, 2);
            return session.opened() ? QString() : describe(session.openingError());
        });
        const bool loginEnded = arrives(login, 30000);
        const bool answeredWhilePaused = arrives(answer, 500);
        server().resume();  // before any check, so that a failing check leaves no thread waiting
        QVERIFY2(loginEnded, "a login to the paused server did not end at its time-out");
        const QString loginError = login.get();
        QVERIFY2(!loginError.isEmpty(), "a login to the paused server succeeded");
        QVERIFY(!answeredWhilePaused);
        QVERIFY(arrives(answer, 30000));
        QCOMPARE(answer.get().toInt(), 42);
    }

    void terminatedSessionFailsItsNextStatement() {
        server().createDispatchDatabase(QStringLiteral("terminate"));
        Session program(text(QStringLiteral("terminate")));
        Session other(text(QStringLiteral("postgres")));
        QCOMPARE(program.value(QStringLiteral("select 1")).toInt(), 1);
        QCOMPARE(server().terminateSessions(QStringLiteral("terminate")), 1);
        QVERIFY(!program.value(QStringLiteral("select 1")).isValid());
        QCOMPARE(other.value(QStringLiteral("select 2")).toInt(), 2);
    }

    // Each statement is at least one round trip: a chunk each way, each held
    // for the delay.
    void proxyHoldsEveryChunkForTheDelay() {
        server().createDispatchDatabase(QStringLiteral("delay"));
        DelayProxy proxy(server().port(), 0);
        Session program(server().odbcConnectionText(QStringLiteral("delay"), proxy.port()));
        QVERIFY2(program.opened(), qPrintable(describe(program.openingError())));
        proxy.setDelayMs(100);
        QElapsedTimer elapsed;
        elapsed.start();
        for (int i = 1; i <= 5; ++i) QCOMPARE(program.value(QStringLiteral("select ?::integer"), {i}).toInt(), i);
        QVERIFY2(elapsed.elapsed() >= 5 * 2 * 100, qPrintable(QString::number(elapsed.elapsed())));
        QCOMPARE(proxy.connections(), 1);
        QCOMPARE(proxy.openConnections(), 1);
    }

    // The COMMIT reaches the server, its answer never the client: the
    // client's commit fails, the server has committed.
    void cutAfterCommitFailsTheClientsCommit() {
        server().createDispatchDatabase(QStringLiteral("cut"));
        DelayProxy proxy(server().port(), 20);
        Session program(server().odbcConnectionText(QStringLiteral("cut"), proxy.port()));
        QVERIFY2(program.opened(), qPrintable(describe(program.openingError())));
        QVERIFY(program.db().transaction());
        program.value(QStringLiteral("insert into GPS (GPS_Imei) values ('FFFFFFFFFF012')"));
        QCOMPARE(program.error().type(), QSqlError::NoError);
        proxy.cutAfterClientSends("commit");

        QVERIFY(!program.db().commit());

        QCOMPARE(proxy.cuts(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(proxy.openConnections(), 0, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(
            server().rows(QStringLiteral("cut"), QStringLiteral("select GPS_Imei from gps")).size(), 1, 10000);
    }
};

QTEST_GUILESS_MAIN(TestPgServer)
#include "test_pgserver.moc"
