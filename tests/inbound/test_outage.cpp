// A dispatch database that goes away in the middle of a burst and comes
// back: the message whose handling it ended waits at the front of the queue,
// nothing is taken while the connection is lost, the link supervision closes
// the link, reopens the database and reconnects, and every event is handled
// once. A statement the database rejects still fails its message at once.
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTest>

#include "host/db/dberrors.h"

// Registers DbFailure with Qt's meta-type system, so that QTest::addColumn<DbFailure> and QFETCH
// can carry it in the data rows below; it has to come before any data function that names the
// type.
Q_DECLARE_METATYPE(DbFailure)
#include "tests/inbound/fleet.h"

using namespace events;

namespace {
// The number of extra vehicles and drivers the Outage fixture inserts; each burst test appends one
// card event per vehicle and expects one shift for each, as kOnceEach states.
constexpr int kVehicles = 8;

// The vehicle number is "1" followed by two zero-padded digits: i = 4 gives "104", which also ends
// that vehicle's IMEI "FFFFFFFFFF104" in the fixture.
QString vehicleNumber(int i) { return QStringLiteral("1%1").arg(i, 2, 10, QChar(u'0')); }
// A "030" card message whose pass is "5" plus two padded digits, sent from vehicleNumber(i): i = 4
// gives pass "504" and vehicle "104", matching the driver and vehicle rows the fixture inserts for
// i = 4.
QString cardEvent(int i) {
    return mr(QStringLiteral("030"), cardData(card(QStringLiteral("5%1").arg(i, 2, 10, QChar(u'0')))),
              vehicleNumber(i));
}

// The fleet with eight more vehicles, each with a driver of its own, and the
// program's own handlers; a driver stand-in on 127.0.0.1 and the link on.
struct Outage : Fleet {
    Outage() {
        // The handlers are attached before any message is queued, so every tick in these tests
        // runs them.
        attachProgramHandlers();
        // One message per tick, so that the server can go away between two.
        set(QStringLiteral("BerichtenPerTik.Text"), QStringLiteral("1"));
        // Both %1 take 200 + i, so wag_id and wag_taxis are equal; for i = 1 this gives vehicle
        // 201 with IMEI FFFFFFFFFF101, the IMEI named in the log line of
        // rejectedStatementFailsTheMessageAtOnce.
        for (int i = 1; i <= kVehicles; ++i) {
            exec(QStringLiteral("insert into wagens (wag_id, wag_bdr_id, wag_taxis, wag_imei) values (%1, 1, %1, "
                                "'FFFFFFFFFF%2')")
                     .arg(200 + i)
                     .arg(vehicleNumber(i)));
            // Driver 300 + i gets pass number '5' plus two padded digits, the same pass that
            // cardEvent(i) carries, so each card event finds exactly one driver.
            exec(QStringLiteral("insert into chauffeurs (chf_id, chf_bdr_id, chf_pasnummer) values (%1, 1, '5%2')")
                     .arg(300 + i)
                     .arg(i, 2, 10, QChar(u'0')));
        }
        // The failed-message journal and the other journals are written into this folder, so it
        // must exist before a message can fail.
        QDir().mkpath(ctx().journals.path());
        // The statements of the handlers fail; the transaction around them does not.
        ctx().session.db.setFault([this](const QString& statement) {
            // Empty statements and the BEGIN/COMMIT/ROLLBACK ... TRANSACTION statements are not
            // counted as handler statements. With statementsFail alone they pass and only the
            // handlers' own statements fail, while down fails every call.
            const bool handlers = !statement.isEmpty() && !statement.endsWith(QLatin1String(" TRANSACTION"));
            // The flags are read at each call, so a test can flip down or statementsFail between
            // two ticks, or even inside one. A default QSqlError carries no error, so the call
            // goes ahead.
            if (down || (statementsFail && handlers)) return fault;
            return QSqlError();
        });
    }

    // Link supervision and sending, as one tick of RamQOutTimer.
    void supervise() {
        // The timer handler is called directly, and the timer is then stopped so that it cannot
        // fire on its own while qWaitFor processes events; each supervision tick happens only
        // where a test calls supervise().
        core->RamQOutTimerTimer();
        core->RamQOutTimer().stop();
    }
    bool connectLink() {
        // The server listens once on a free local port; later calls reuse it, and a failed listen
        // makes the connect fail at once.
        if (!server.isListening() && !server.listen(QHostAddress::LocalHost, 0)) return false;
        set(QStringLiteral("RamActive.Checked"), QStringLiteral("TRUE"));
        set(QStringLiteral("Serveradres.Text"), QStringLiteral("127.0.0.1"));
        set(QStringLiteral("RamPoort.Text"), QString::number(server.serverPort()));
        // The settings take effect through a supervision tick. qWaitFor then processes events for
        // up to 5 s, until the link reports that it is active.
        supervise();
        return QTest::qWaitFor([&] { return core->link().isActive(); }, 5000);
    }
    // One tick of the inbound step; with BerichtenPerTik at 1 it takes at most one message.
    void dispatchTick() { core->RamQInTimerTimer(); }
    // Shifts opened per vehicle of the burst, in vehicle order.
    QList<int> shiftsPerVehicle() {
        // The list holds one count per vehicle 201..208 in order, so a burst that stopped after
        // three messages reads {1, 1, 1, 0, 0, 0, 0, 0}.
        QList<int> counts;
        for (int i = 1; i <= kVehicles; ++i)
            counts << rows(QStringLiteral("select count(*) from ritstaten where lsn_wag_id = %1").arg(200 + i))
                          .value(0)
                          .value(0)
                          .toInt();
        return counts;
    }
    QDateTime now() { return ctx().now(); }

    QTcpServer server;
    bool down = false;            // openings and statements fail
    bool statementsFail = false;  // statements fail, openings succeed
    // By default the fault looks like a FreeTDS link failure with native code 20006, which the
    // classification rows map to Unavailable, so down and statementsFail make the database count
    // as lost.
    QSqlError fault{QStringLiteral("QODBC: Unable to execute statement"),
                    QStringLiteral("[FreeTDS][SQL Server]Communication link failure"), QSqlError::StatementError,
                    QStringLiteral("20006")};
};

const QList<int> kOnceEach(kVehicles, 1);
}  // namespace

// QTest runs each private slot as a test; a slot ending in _data runs first and supplies the rows
// of the slot with the same name.
class TestOutage : public QObject {
    Q_OBJECT
private slots:
    void classification_data();
    void classification();
    void postgreSqlClassification_data();
    void postgreSqlClassification();
    void connectionLostHalfWayThroughABurst();
    void connectionLostHalfWayThroughABatch();
    void rejectedStatementFailsTheMessageAtOnce();
    void messageGivenUpAfterFiveHandlings();
    void sqliteLockedLongerThanTheLockWait();
    void dutchSentence_data();
    void dutchSentence();
    void openingAdvice_data();
    void openingAdvice();
};

void TestOutage::classification_data() {
    QTest::addColumn<bool>("sqlite");
    QTest::addColumn<QString>("databaseText");
    QTest::addColumn<QString>("native");
    QTest::addColumn<DbFailure>("expected");
    // The named locals let the rows below read as words.
    const DbFailure unavailable = DbFailure::Unavailable, busy = DbFailure::Busy, rejected = DbFailure::Rejected;
    // Under SQLite, codes 5 and 6 mean busy, while extended I/O code 266 and code 14 mean the
    // database cannot be reached.
    QTest::newRow("sqlite busy") << true << "database is locked"
                                 << "5" << busy;
    QTest::newRow("sqlite locked table") << true << "database table is locked"
                                         << "6" << busy;
    QTest::newRow("sqlite io error (extended)") << true << "disk I/O error"
                                                << "266" << unavailable;
    QTest::newRow("sqlite cannot open") << true << "unable to open database file"
                                        << "14" << unavailable;
    QTest::newRow("sqlite no such table") << true << "no such table: wagens"
                                          << "1" << rejected;
    QTest::newRow("sqlite trigger abort") << true << "read only"
                                          << "1811" << rejected;
    QTest::newRow("sqlite constraint") << true << "UNIQUE constraint failed"
                                       << "2067" << rejected;
    // For SQL Server the SQLSTATE 08S01 inside the text is enough: the "state only" row has an
    // empty native code and is still Unavailable.
    QTest::newRow("odbc link failure state") << false << "[Microsoft][ODBC Driver 18]Communication link failure, 08S01"
                                             << "10054" << unavailable;
    QTest::newRow("odbc state only") << false << "lost, 08S01"
                                     << "" << unavailable;
    QTest::newRow("odbc time-out") << false << "Query timeout expired, HYT00"
                                   << "0" << unavailable;
    // Deadlock victim 1205 and lock time-out 1222 are Busy: the transaction is undone and tried
    // again, but the connection is not treated as lost.
    QTest::newRow("odbc deadlock victim") << false << "Transaction was deadlocked"
                                          << "1205" << busy;
    QTest::newRow("odbc lock request time-out") << false << "Lock request time out period exceeded"
                                                << "1222" << busy;
    QTest::newRow("freetds write failed") << false << "Write to the server failed"
                                          << "20006" << unavailable;
    // Several native codes come separated by ';'. In "1222;20006" the 1222 alone would be Busy,
    // but the link failure 20006 makes the whole error Unavailable.
    QTest::newRow("freetds several records") << false << "a b"
                                             << "0;20004" << unavailable;
    QTest::newRow("odbc text only") << false << "[unixODBC]Communication link failure"
                                    << "" << unavailable;
    // 102, 208 and 515 are Rejected, and so is SQLSTATE 42000 when it comes with 102.
    QTest::newRow("odbc syntax error") << false << "Incorrect syntax near 'x', 42000"
                                       << "102" << rejected;
    QTest::newRow("odbc invalid object") << false << "Invalid object name 'wagen', 42S02"
                                         << "208" << rejected;
    QTest::newRow("odbc constraint") << false << "Cannot insert NULL, 23000"
                                     << "515" << rejected;
    QTest::newRow("sqlite disk full") << true << "database or disk is full"
                                      << "13" << unavailable;
    // With no native code, SQLSTATE 40001 in the text gives Busy.
    QTest::newRow("odbc deadlock state") << false << "Transaction (Process ID 54) was deadlocked, 40001"
                                         << "" << busy;
    // Native code 1105 gives Unavailable even though the text carries 42000, which with code 102
    // above gives Rejected; the number decides here, not the state.
    QTest::newRow("odbc filegroup full") << false << "Could not allocate space for object, 42000"
                                         << "1105" << unavailable;
    QTest::newRow("odbc log full") << false << "The transaction log for database is full"
                                   << "9002" << unavailable;
    QTest::newRow("odbc lock and link failure") << false << "a b"
                                                << "1222;20006" << unavailable;
    // Code 5 means busy only under the SQLite dialect; under SQL Server it is an unknown number
    // and gives Rejected.
    QTest::newRow("sql server number 5 is no sqlite code") << false << "x"
                                                           << "5" << rejected;
}

void TestOutage::classification() {
    QFETCH(bool, sqlite);
    QFETCH(QString, databaseText);
    QFETCH(QString, native);
    QFETCH(DbFailure, expected);
    // Qt's drivers mark failed fetches as connection errors; the type must not count.
    for (QSqlError::ErrorType type : {QSqlError::StatementError, QSqlError::ConnectionError}) {
        // The error's texts and native code come from the row, while the driver text stays fixed,
        // so only the database text and the code can decide.
        const QSqlError error(QStringLiteral("Unable to fetch row"), databaseText, type, native);
        // The dialect chooses how the native codes are read, as the "5" rows under the two
        // dialects show.
        QCOMPARE(classifyDbFailure(error, sqlite ? queries::Dialect::Sqlite : queries::Dialect::SqlServer), expected);
    }
}

// PostgreSQL's ODBC driver gives numbers of its own; the server's SQLSTATE,
// read from the diagnostic records, and the driver's text decide.
void TestOutage::postgreSqlClassification_data() {
    // The SQLSTATE is passed apart from the error, as a list, because the PostgreSQL driver's
    // native numbers say nothing about what failed.
    QTest::addColumn<QString>("databaseText");
    QTest::addColumn<QString>("native");
    QTest::addColumn<QString>("state");
    QTest::addColumn<DbFailure>("expected");
    const DbFailure busy = DbFailure::Busy, unavailable = DbFailure::Unavailable, rejected = DbFailure::Rejected;
    // Lock time-out 55P03, deadlock 40P01 and serialization failure 40001 are Busy; 57P01, 57014
    // and 08S01 are Unavailable; 42P01 and 23505 are Rejected.
    QTest::newRow("lock time-out") << "ERROR: canceling statement due to lock timeout" << "1" << "55P03" << busy;
    QTest::newRow("deadlock") << "ERROR: deadlock detected" << "1" << "40P01" << busy;
    QTest::newRow("serialization") << "ERROR: could not serialize access" << "1" << "40001" << busy;
    QTest::newRow("session ended") << "FATAL: terminating connection due to administrator command" << "35" << "57P01"
                                   << unavailable;
    QTest::newRow("statement time-out") << "ERROR: canceling statement due to statement timeout" << "1" << "57014"
                                        << unavailable;
    QTest::newRow("connection lost") << "SQLExecDirectW unable due to the connection lost" << "35" << "08S01"
                                     << unavailable;
    // With an empty state, the driver's text "server closed the connection unexpectedly" is what
    // makes this Unavailable.
    QTest::newRow("commit cut off, no state") << "server closed the connection unexpectedly" << "113" << ""
                                              << unavailable;
    QTest::newRow("missing table") << "ERROR: relation \"wagen\" does not exist" << "1" << "42P01" << rejected;
    QTest::newRow("duplicate key") << "ERROR: duplicate key value violates unique constraint" << "1" << "23505"
                                   << rejected;
    // A number of the driver's own means nothing of SQL Server's.
    QTest::newRow("driver number 1205") << "ERROR: x" << "1205" << "42000" << rejected;
}

void TestOutage::postgreSqlClassification() {
    QFETCH(QString, databaseText);
    QFETCH(QString, native);
    QFETCH(QString, state);
    QFETCH(DbFailure, expected);
    const QSqlError error(QStringLiteral("Unable to fetch row"), databaseText, QSqlError::StatementError, native);
    // Even an empty state is passed as a list with one empty element.
    QCOMPARE(classifyDbFailure(error, queries::Dialect::PostgreSql, QStringList{state}), expected);
}

// The driver's English text behind a Dutch sentence that says what failed.
void TestOutage::dutchSentence_data() {
    QTest::addColumn<bool>("sqlite");
    QTest::addColumn<QString>("native");
    QTest::addColumn<bool>("opening");
    QTest::addColumn<QString>("said");
    // The database text is "database is locked" in every row, so only the prefix changes. Busy
    // outranks opening: SQLite code 5 at opening still says "Database bezet", while code 14 at
    // opening says "niet te openen".
    QTest::newRow("sqlite busy") << true << "5" << false << "Database bezet: database is locked";
    QTest::newRow("sqlite locked table") << true << "6" << false << "Database bezet: database is locked";
    QTest::newRow("sqlite busy at opening") << true << "5" << true << "Database bezet: database is locked";
    QTest::newRow("sqlite cannot open") << true << "14" << true << "Database niet te openen: database is locked";
    QTest::newRow("sqlite no such table") << true << "1" << false << "Database weigert de opdracht: database is locked";
    QTest::newRow("sqlite io error") << true << "10" << false << "Database niet bereikbaar: database is locked";
    QTest::newRow("sql server lock time-out") << false << "1222" << false << "Database bezet: database is locked";
    QTest::newRow("sql server link failure") << false << "10054" << false
                                             << "Database niet bereikbaar: database is locked";
    QTest::newRow("sql server syntax") << false << "102" << false << "Database weigert de opdracht: database is locked";
}

void TestOutage::dutchSentence() {
    QFETCH(bool, sqlite);
    QFETCH(QString, native);
    QFETCH(bool, opening);
    QFETCH(QString, said);
    // The same English text is passed as the error's database text and as the text appended after
    // the Dutch prefix.
    const QSqlError error(QString(), QStringLiteral("database is locked"), QSqlError::StatementError, native);
    QCOMPARE(dbFailureText(error, sqlite ? queries::Dialect::Sqlite : queries::Dialect::SqlServer, opening, QStringLiteral("database is locked")), said);
}

// An opening that failed says what to check, with the driver's words behind it.
void TestOutage::openingAdvice_data() {
    QTest::addColumn<QString>("driverText");
    QTest::addColumn<QString>("native");
    QTest::addColumn<QString>("advice");
    // The advice strings quote the labels of the settings that the user is told to check.
    const QString address = QStringLiteral("de server is niet te bereiken; controleer \"SQL server\" en \"Poort database\" "
                                           "en of de server draait");
    const QString login = QStringLiteral("inlognaam of paswoord klopt niet; controleer \"Inlognaam\" en \"Paswoord\"");
    const QString silent =
        QStringLiteral("de server antwoordt niet; controleer of de server draait en het netwerk werkt");
    const QString database = QStringLiteral("de database bestaat niet op de server; controleer \"Database\"");
    const QString driver = QStringLiteral("het ODBC-stuurprogramma is niet gevonden; controleer \"ODBC-stuurprogramma\"");
    // An advice is chosen from the driver's text and the code alike: the FreeTDS row carries
    // SQLSTATE 08001 as its native code, and the PostgreSQL rows carry 101 or 28P01.
    QTest::newRow("FreeTDS, nobody listening")
        << "[FreeTDS][SQL Server]Unable to connect: Adaptive Server is unavailable or does not exist" << "08001" << address;
    QTest::newRow("PostgreSQL, refused") << "could not connect to server: Connection refused" << "101" << address;
    QTest::newRow("unknown host") << "could not translate host name \"dispatch\" to address" << "101" << address;
    QTest::newRow("SQL Server, wrong password") << "Login failed for user 'korvel'." << "18456" << login;
    QTest::newRow("PostgreSQL, wrong password")
        << "FATAL: password authentication failed for user \"korvel\"" << "28P01" << login;
    QTest::newRow("login time-out") << "[FreeTDS][SQL Server]Timeout expired" << "HYT00" << silent;
    QTest::newRow("SQL Server, no such database") << "Cannot open database \"korvel\" requested by the login." << "4060"
                                                  << database;
    QTest::newRow("PostgreSQL, no such database") << "FATAL: database \"korvel\" does not exist" << "101" << database;
    QTest::newRow("driver not installed") << "[unixODBC][Driver Manager]Can't open lib 'FreeTDS' : file not found"
                                          << "01000" << driver;
    // A text that matches no advice gives an empty column, and then the expected sentence has no
    // part in parentheses.
    QTest::newRow("anything else") << "something odd" << "1" << QString();
}

void TestOutage::openingAdvice() {
    QFETCH(QString, driverText);
    QFETCH(QString, native);
    QFETCH(QString, advice);
    const QSqlError error(QString(), driverText, QSqlError::ConnectionError, native);
    const QString said = dbFailureText(error, queries::Dialect::SqlServer, true, driverText);
    // Advice "A" for text "T" gives "Database niet te openen: A (T)"; without advice it is
    // "Database niet te openen: T".
    QCOMPARE(said, advice.isEmpty() ? QStringLiteral("Database niet te openen: ") + driverText
                                    : QStringLiteral("Database niet te openen: %1 (%2)").arg(advice, driverText));
}

void TestOutage::connectionLostHalfWayThroughABurst() {
    Outage f;
    // The link is up before the outage, so the test can see it being closed and opened again.
    QVERIFY(f.connectLink());
    for (int i = 1; i <= kVehicles; ++i) f.core->inbound().append(cardEvent(i));
    // One message per tick: three ticks give shifts to vehicles 201, 202 and 203 only.
    for (int i = 0; i < 3; ++i) f.dispatchTick();
    QCOMPARE(f.shiftsPerVehicle(), (QList<int>{1, 1, 1, 0, 0, 0, 0, 0}));

    f.down = true;  // the server goes away
    // The fourth handling fails with the database down: its message returns to the front as
    // attempt 1 of 5, and the database is marked lost and closed.
    f.dispatchTick();
    QVERIFY(f.ctx().session.db.isLost());
    QVERIFY(!f.ctx().session.db.isOpen());
    // Eight queued minus three handled leaves five, led by the card event of vehicle 104.
    QCOMPARE(f.core->inbound().size(), 5);
    QCOMPARE(f.core->inbound().first(), cardEvent(4));
    QVERIFY(
        f.logTexts().contains("M-> Database niet beschikbaar; bericht terug vooraan in de wachtrij (poging 1 van 5)"));
    f.dispatchTick();  // the database is closed: nothing is taken
    QCOMPARE(f.core->inbound().size(), 5);

    // Clearing the log makes the checks below count only the lines written from here on.
    f.ctx().log.clear();
    f.supervise();  // closes the link
    QVERIFY(QTest::qWaitFor([&] { return !f.core->link().isActive(); }, 5000));
    QVERIFY(f.logTexts().contains("M-> Vuruv Korvel VELA server uitgeschakeld (database)"));
    f.supervise();  // the database stays away: the link stays off, the log says why
    QVERIFY(!f.core->link().isActive());
    // The line is counted over both supervision ticks since the clear, and it appears once.
    QCOMPARE(f.logTexts().filter(QStringLiteral("M-> De koppeling wacht op de database: ")).size(), 1);
    f.dispatchTick();
    QCOMPARE(f.core->inbound().size(), 5);

    f.down = false;  // the server is back
    // The log is cleared again, so the success lines checked below come from this reconnection.
    f.ctx().log.clear();
    f.clock.advanceSeconds(1);  // the pause after the failed opening
    f.supervise();
    QVERIFY(QTest::qWaitFor([&] { return f.core->link().isActive(); }, 5000));
    QVERIFY(f.ctx().session.db.isOpen() && !f.ctx().session.db.isLost());
    QVERIFY(f.logTexts().contains("Vuruv Korvel SQL werd database met succes geopend"));
    QVERIFY(f.logTexts().contains(QStringLiteral("M-> Vuruv Korvel VELA server normaal ingeschakeld op poort ") +
                                  QString::number(f.server.serverPort())));
    // Five ticks for the five waiting messages, one per tick.
    for (int i = 0; i < 5; ++i) f.dispatchTick();
    QVERIFY(f.core->inbound().isEmpty());
    QCOMPARE(f.shiftsPerVehicle(), kOnceEach);
    QVERIFY(f.failedJournal().isEmpty());
    // One command per vehicle, no more and no fewer, so the undone first handling of vehicle 104
    // left no command of its own.
    QCOMPARE(f.core->outbound().size(), kVehicles);  // every reset once, the fourth's too
}

// Many messages per tick, in one group: the outage at the fourth undoes the
// group, and every message waits in the queue again, in its order.
void TestOutage::connectionLostHalfWayThroughABatch() {
    Outage f;
    // With 50 messages allowed per tick, all eight events go into one group.
    f.set(QStringLiteral("BerichtenPerTik.Text"), QStringLiteral("50"));
    QVERIFY(f.connectLink());
    QStringList burst;
    for (int i = 1; i <= kVehicles; ++i) burst << cardEvent(i);
    for (const QString& e : burst) f.core->inbound().append(e);
    int shown = 0;
    // The fault callback reads down at the next statement, so everything from the fourth message
    // on fails inside the same group.
    QObject::connect(&f.core->dispatcher(), &Dispatcher::shown, [&] {
        if (++shown == 7) f.down = true;  // as the fourth message is taken
    });
    f.dispatchTick();
    QVERIFY(f.ctx().session.db.isLost());
    // All zeros: the first three messages were undone together with the rest of their group.
    QCOMPARE(f.shiftsPerVehicle(), (QList<int>{0, 0, 0, 0, 0, 0, 0, 0}));
    // The whole burst is back in the queue, in its original order.
    QCOMPARE(f.core->inbound().toStringList(), burst);
    QCOMPARE(f.core->RamQInTimer().interval(), Core::kRamQInInterval);  // no hurry while the database is away

    f.supervise();  // closes the link
    QVERIFY(QTest::qWaitFor([&] { return !f.core->link().isActive(); }, 5000));
    f.down = false;
    f.supervise();  // reopens the database and the link
    QVERIFY(QTest::qWaitFor([&] { return f.core->link().isActive(); }, 5000));
    QVERIFY(f.ctx().session.db.isOpen() && !f.ctx().session.db.isLost());
    // One tick is enough again, because the limit of 50 lets the whole burst form one group.
    f.dispatchTick();
    QVERIFY(f.core->inbound().isEmpty());
    QCOMPARE(f.shiftsPerVehicle(), kOnceEach);
    QVERIFY(f.failedJournal().isEmpty());
}

void TestOutage::rejectedStatementFailsTheMessageAtOnce() {
    Outage f;
    // Native code 207 with SQLSTATE 42S22 is not an outage, so the message fails without the
    // database being marked lost.
    f.fault = QSqlError(QStringLiteral("QODBC: Unable to execute statement"),
                        QStringLiteral("Invalid column name 'lsn_x'., 42S22"), QSqlError::StatementError,
                        QStringLiteral("207"));
    // With statementsFail set, only the handlers' statements get the fault, while openings and
    // transaction statements still succeed.
    f.statementsFail = true;
    f.core->inbound().append(cardEvent(1));
    f.core->inbound().append(cardEvent(2));
    f.dispatchTick();
    QVERIFY(!f.ctx().session.db.isLost());
    // Only one message is taken per tick, so the second event is still waiting, untouched.
    QCOMPARE(f.core->inbound().toStringList(), QStringList{cardEvent(2)});
    // The handler's own sentence names the IMEI of vehicle 201, then the Dutch prefix, the
    // database text and the driver text.
    QVERIFY2(f.logTexts().contains("M-> In dienst nemen chauffeur mislukt voor IMEI FFFFFFFFFF101 Database weigert de "
                                   "opdracht: Invalid column "
                                   "name 'lsn_x'., 42S22 QODBC: Unable to execute statement"),
             qPrintable(f.logTexts().join(u'\n')));
    const QStringList failed = f.failedJournal();
    QCOMPARE(failed.size(), 1);
    // A journal line is the message, a tab, the time stamp of the fixture's clock and the failure
    // sentence.
    QVERIFY2(failed[0].startsWith(cardEvent(1) + "\t05-01 13:45:07 M-> Database weigert de opdracht: Invalid column name"), qPrintable(failed[0]));
    // messageOf gives back the message part in front of the tab, which is the part used to handle
    // it again.
    QCOMPARE(FailedMessages::messageOf(failed[0]), cardEvent(1));
}

// The server accepts every new connection and loses each at the first statement.
void TestOutage::messageGivenUpAfterFiveHandlings() {
    Outage f;
    // The default fault is a link failure, so each attempt opens the database, fails at the first
    // handler statement and leaves the database lost.
    f.statementsFail = true;
    f.core->inbound().append(cardEvent(1));
    for (int attempt = 1; attempt <= Dispatcher::MaxTries; ++attempt) {
        f.ctx().session.db.open();  // as the supervision does at its tick
        f.dispatchTick();
        QVERIFY(f.ctx().session.db.isLost());
    }
    QVERIFY(f.core->inbound().isEmpty());
    const QStringList log = f.logTexts();
    // Attempts 1 to 4 put the message back; the fifth failure gives it up instead, so "poging 5
    // van 5" never appears in the log.
    QCOMPARE(log.count("M-> Database niet beschikbaar; bericht terug vooraan in de wachtrij (poging 4 van 5)"), 1);
    QVERIFY(!log.join(u'\n').contains("poging 5 van 5"));
    QVERIFY(log.contains("M-> Bericht na 5 pogingen niet verwerkt: database niet beschikbaar"));
    const QStringList failed = f.failedJournal();
    QCOMPARE(failed.size(), 1);
    // The native code 20006 of the default fault is what gives "Database niet bereikbaar" in the
    // journal.
    QVERIFY(failed[0].startsWith(cardEvent(1) + "\t05-01 13:45:07 M-> Database niet bereikbaar: [FreeTDS][SQL Server]Communication link"));
}

// Another program holds the write lock of the SQLite database longer than the
// lock wait (here 100 ms): the database is busy, not lost; the connection
// stays, the event waits at the front and is handled once the lock is gone.
void TestOutage::sqliteLockedLongerThanTheLockWait() {
    Outage f;
    // The lock wait is 100 ms, so the tick gives up quickly while the other connection holds the
    // lock.
    f.set(QStringLiteral("VergrendelWacht.Text"), QStringLiteral("100"));
    // The database is opened first, so that the connection exists before the lock is taken and the
    // test sees it survive.
    f.ctx().session.db.open();
    f.core->inbound().append(cardEvent(1));
    {
        // A second connection to the same file. BEGIN EXCLUSIVE together with an insert keeps the
        // write lock held until the COMMIT.
        QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
        locker.setDatabaseName(f.dbPath());
        QVERIFY(locker.open());
        QSqlQuery lock(locker);
        QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        QVERIFY(lock.exec(QStringLiteral("insert into GPS (GPS_Imei) values ('elders')")));

        // The handling waits for the lock wait and then fails as Busy: the event stays queued and
        // the connection stays open.
        f.dispatchTick();
        QVERIFY(!f.ctx().session.db.isLost());
        QVERIFY(f.ctx().session.db.isOpen());
        QVERIFY(f.ctx().state.DatabaseBezet);
        QCOMPARE(f.core->inbound().toStringList(), QStringList{cardEvent(1)});
        // SQLite's English text, behind the Dutch sentence of what failed.
        QVERIFY2(f.ctx().session.db.lastFailure().startsWith(QStringLiteral("Database bezet: ")) &&
                     f.ctx().session.db.lastFailure().contains(QStringLiteral("locked")),
                 qPrintable(f.ctx().session.db.lastFailure()));
        // The commit releases the lock. The connection is closed, and the block ends both lock and
        // locker before removeDatabase, which Qt expects to be called with no QSqlDatabase of that
        // name still in use.
        QVERIFY(lock.exec(QStringLiteral("COMMIT")));
        locker.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));
    f.dispatchTick();  // within the pause: nothing is tried
    QCOMPARE(f.core->inbound().size(), 1);
    // One second takes the clock past the pause that followed the busy failure, so the next tick
    // tries again.
    f.clock.advanceSeconds(1);
    f.dispatchTick();
    QVERIFY(f.core->inbound().isEmpty());
    // A successful handling clears the busy flag.
    QVERIFY(!f.ctx().state.DatabaseBezet);
    QCOMPARE(f.shiftsPerVehicle().first(), 1);
    // The single event gives exactly one outbound command.
    QCOMPARE(f.core->outbound().size(), 1);
    QVERIFY(f.failedJournal().isEmpty());
}

// Generates a main that runs the tests without a GUI application; the moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestOutage)
#include "test_outage.moc"
