#pragma once
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>

// A PostgreSQL server of the test's own: a new cluster in a temporary folder,
// listening on 127.0.0.1 on a free port (and on a unix socket in that folder),
// with password login for one user. The tests reach it through Qt's ODBC
// driver and the "PostgreSQL Unicode" driver, as the program does.
//
// As root (PostgreSQL refuses to run as root) the server's tools run as the
// "postgres" user of the Debian package, and the folder is handed to it.
// A small watchdog process stops the server and removes the folder when the
// test process ends without doing so itself (a crash, a kill at a time-out).
//
// Everything that fails throws KorvelError naming what failed, with the end
// of the server's log.
class PgServer {
public:
    PgServer();
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // One server per test process, started at first use, stopped at exit.
    static PgServer& shared();

    quint16 port() const { return port_; }
    QString user() const;
    QString password() const;
    // The ODBC connection text for one of its databases, on 127.0.0.1.
    QString odbcConnectionText(const QString& database) const;
    // The same through another port of this machine (a proxy in front of it).
    QString odbcConnectionText(const QString& database, quint16 port) const;

    // (Re)creates the database with the dispatch tables of
    // tools/sql/dispatch-postgresql.sql and the test-only additions of
    // tests/support/sqlite-compat-postgresql.sql; sessions on an old one are
    // ended.
    void createDispatchDatabase(const QString& name);
    // Removes the database, ending its sessions, as a fixture removes its
    // SQLite file with its folder; not at once but after the next one is
    // given up, when every session on it has surely gone.
    void dropDatabaseLater(const QString& name);

    // One statement on a connection of the test's, for set-up and checks
    // apart from the program's connection. After exec every identity column of the
    // database continues after the highest id in its table, so that rows a
    // test inserted with explicit ids do not clash with the program's own.
    QList<QVariantList> rows(const QString& database, const QString& sql);
    void exec(const QString& database, const QString& sql);
    // The same for several statements on one connection, in order: a set-up
    // of many statements, the checks of many tables.
    QList<QList<QVariantList>> rows(const QString& database, const QStringList& queries);
    void exec(const QString& database, const QStringList& statements);
    // For tests that make a database per case: from now on rows() and exec()
    // keep a connection to each of the last few databases open and use it
    // again (a new one takes longer than most statements). A kept connection
    // shows as a session of its database: it is closed when the database is
    // made again or its sessions are ended, when the server stops or pauses,
    // and by closeConnections() (all, or those to one database) before
    // anything else that needs a database without sessions, such as a rename.
    void keepConnections();
    void closeConnections(const QString& database = QString());

    // Failures of the server, for the tests of the program's recovery.
    // restartImmediate: stopped without a shutdown checkpoint (as in a
    // crash) and started again on the same port; committed data stays.
    void restartImmediate();
    void stop();   // immediate stop, the folder kept
    void start();  // after stop(), on the same port
    // pause: the server and all its processes stopped (SIGSTOP): connections
    // stay open, and nothing answers; resume lets them go on.
    void pause();
    void resume();
    // Ends every session on the database but the caller's own; answers how many.
    int terminateSessions(const QString& database);
    qint64 postmasterPid() const;

    // The end of the server's log, for failure messages.
    QString logTail() const;

private:
    QString tool(const QString& name) const;
    QString runTool(const QString& what, const QString& name, const QStringList& arguments) const;
    void prepareFolder();
    void initCluster();
    void configure();
    void startOnFreePort();
    bool startOn(quint16 port);
    void stopImmediately();
    void startWatchdog();
    void signalServer(int signal) const;
    void run(const QString& database, const QStringList& statements);
    template <class F>
    void onConnection(const QString& database, F&& work);
    void closeKept(qsizetype at);
    QStringList dispatchTables() const;
    [[noreturn]] void fail(const QString& what) const;

    QTemporaryDir folder_;
    QString binaries_;
    quint16 port_ = 0;
    bool running_ = false;
    bool paused_ = false;
    qint64 watchdog_ = 0;
    bool dispatchTemplateMade_ = false;
    static constexpr qsizetype KeptConnections = 4;
    bool keepConnections_ = false;
    QList<std::pair<QString, QString>> kept_;  // database, connection name; the last used first
    QStringList retired_;                      // databases to be dropped (dropDatabaseLater)
};
