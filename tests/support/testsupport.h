#pragma once
#include "host/core/core.h"
#include <QTemporaryDir>
#include <QTcpServer>
#include <QUdpSocket>
#include <functional>
#include <memory>

// A core in a temporary program folder on a fixed clock, its notifications
// aimed at the loopback broadcast address.
struct CoreFixture {
    CoreFixture();
    // With options of its own: the fixture's folder, clock and update
    // address are set after adjust has run.
    explicit CoreFixture(const std::function<void(Core::Options&)>& adjust);
    QTemporaryDir dir;
    FixedClock clock;
    std::unique_ptr<Core> core;
    Context& ctx() { return core->ctx(); }
    QString folder() const { return dir.path() + u'/'; }
};

// The journal files in a journal folder, by name, leaving out the daily log
// files that every run writes there.
QStringList journalsOnly(const QString& journalFolder);

// Settings that keep every datagram on this machine.
void useLoopbackNotifications(Settings& settings, quint16 port = 54299);

// A UDP receiver on an ephemeral port, with the fixture's notifications
// aimed at it through the loopback broadcast address.
struct NotificationReceiver {
    explicit NotificationReceiver(CoreFixture& f);
    bool bound() const { return bound_; }
    // The next datagram as sent (still enciphered); empty after 5 s without one.
    QByteArray next();
    QUdpSocket socket;

private:
    bool bound_ = false;
};

// A database server on 127.0.0.1 that takes every connection and never
// answers, as one behind a broken network does. close() drops the
// connections: the waits on it end with an error.
// A write lock on a whole SQLite file, held by a connection of its own, as
// another program holds it: until release() or the end.
class SqliteLock {
public:
    explicit SqliteLock(const QString& file);
    ~SqliteLock();
    SqliteLock(const SqliteLock&) = delete;
    SqliteLock& operator=(const SqliteLock&) = delete;
    bool locked() const { return locked_; }
    void release();

private:
    const QString name_;
    bool locked_ = false;
};

class SilentServer {
public:
    SilentServer();
    quint16 port() const { return port_; }
    void close();

private:
    QTcpServer server_;
    quint16 port_ = 0;
};

// Settings for SQL Server through FreeTDS at 127.0.0.1 on this port.
void useSqlServerAt(Settings& settings, quint16 port);

// The build folder whose program (and driver simulator) the tests start:
// this build's, or the one KORVEL_PROGRAM_BUILD names. The ThreadSanitizer
// run starts its own program from the tests of the normal build, whose
// runtime survives starting a process, unlike the sanitizer's.
QString programBuild();

// Creates an SQLite dispatch database from the project's schema at path
// (replacing a file of that name). Throws KorvelError on failure.
void createDispatchDatabase(const QString& path);
// Runs an SQL script file of statements ended by ";" at a line end, lines
// starting with "--" left out, on the SQLite database file.
void sqliteRunScript(const QString& path, const QString& scriptFile);

// Creates "dispatch.db" in the fixture's folder and points the settings at it.
// In the ODBC run of the suite (environment KORVEL_TEST_ODBC=1) the program
// reaches the same file through Qt's ODBC driver and the SQLite ODBC driver,
// as it reaches SQL Server at a site.
void useSqliteDispatchDatabase(CoreFixture& f);

// Whether this run of the suite reaches the dispatch database through ODBC:
// the ODBC run (KORVEL_TEST_ODBC=1) and the PostgreSQL run.
bool odbcRun();
// Whether this is the PostgreSQL run of the suite (environment
// KORVEL_TEST_POSTGRESQL=1): the dispatch database of each fixture is a
// database of its own on the test process's PostgreSQL server (PgServer),
// named after the SQLite file it stands in for.
bool postgreSqlRun();
// The PostgreSQL database that stands in for an SQLite dispatch file.
QString postgreSqlDatabaseFor(const QString& path);
// The settings (name, value) that point the program in programFolder at the
// dispatch database made for the SQLite file there: the file directly, in
// the ODBC run through ODBC, in the PostgreSQL run the database on the test
// server that stands in for it.
QList<std::pair<QString, QString>> dispatchDatabaseSettings(const QString& programFolder,
                                                            const QString& file = QStringLiteral("dispatch.db"));

// Runs one statement on a separate connection to the dispatch database the
// fixture made at path (createDispatchDatabase): the SQLite file, or in the
// PostgreSQL run the database that stands in for it.
QList<QVariantList> dispatchRows(const QString& path, const QString& sql);
void dispatchExec(const QString& path, const QString& sql);
// The same for several statements, in order, on one connection (a server
// takes its time for each new one): the rows of each query, a set-up.
QList<QList<QVariantList>> dispatchRowsOfEach(const QString& path, const QStringList& queries);
void dispatchExecAll(const QString& path, const QStringList& statements);

// A value read with dispatchRows as text, the same for every database: a
// date-time as "yyyy-MM-dd hh:mm:ss" (".zzz" after it when it has
// milliseconds), as the SQLite file holds it as text; a null as the empty
// text; anything else as QVariant::toString gives it.
QString dispatchText(const QVariant& value);
// A number read with dispatchRows with this many decimals (an SQLite REAL,
// a PostgreSQL DECIMAL), as printf("%.Nf") writes it.
QString dispatchDecimal(const QVariant& value, int decimals);
// Part of the text with which the dispatch database of this run refuses a
// statement on a table that does not exist: SQLite's "no such table: name",
// PostgreSQL's 'relation "name" does not exist' (it keeps unquoted names in
// lower case).
QString missingTableText(const QString& table);

// Runs one statement on a separate connection to the SQLite file, for test
// set-up and checks independent of the program's own connection.
QList<QVariantList> sqliteRows(const QString& path, const QString& sql);
void sqliteExec(const QString& path, const QString& sql);
