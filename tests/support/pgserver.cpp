#include "tests/support/pgserver.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpServer>
#include <QTimeZone>
#include <QUuid>
#include <QVersionNumber>
#include <cstdlib>

#include "host/base/errors.h"

namespace {
const QString User = QStringLiteral("korvel");
const QString Password = QStringLiteral("geheim-pg");
constexpr int ToolTimeoutMs = 120000;

bool runningAsRoot() { return ::geteuid() == 0; }

const passwd* postgresAccount() {
    const passwd* account = ::getpwnam("postgres");
    if (!account)
        throw KorvelError(
            QStringLiteral("PostgreSQL test server: running as root needs the user 'postgres' "
                           "(Debian package postgresql) to run the server as"));
    return account;
}

// The "postgres" user must reach the server's folder through every folder
// above it; a private temporary folder (TMPDIR) would bar it.
QString serverParentFolder() {
    const QString temp = QDir::tempPath();
    if (!runningAsRoot()) return temp;
    for (QDir dir(temp);;) {
        struct stat info {};
        if (::stat(QFile::encodeName(dir.absolutePath()).constData(), &info) != 0 || !(info.st_mode & S_IXOTH))
            return QStringLiteral("/tmp");
        if (dir.isRoot()) return temp;
        dir.cdUp();
    }
}

void handToPostgres(const QString& path) {
    const passwd* account = postgresAccount();
    if (::chown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid) != 0)
        throw KorvelError(QStringLiteral("PostgreSQL test server: cannot hand %1 to the user postgres").arg(path));
}

// The highest PostgreSQL version installed by the distribution's packages.
QString binariesFolder() {
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QString best;
    for (const QString& name : versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!QFile::exists(versions.filePath(name + QStringLiteral("/bin/initdb")))) continue;
        if (best.isEmpty() || QVersionNumber::fromString(name) > QVersionNumber::fromString(best)) best = name;
    }
    if (best.isEmpty())
        throw KorvelError(
            QStringLiteral("PostgreSQL test server: no server under /usr/lib/postgresql/*/bin "
                           "(Debian package postgresql, tools/install-deps.sh)"));
    return versions.filePath(best + QStringLiteral("/bin/"));
}

quint16 freeLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        throw KorvelError(QStringLiteral("PostgreSQL test server: no free port on 127.0.0.1"));
    return probe.serverPort();
}

// The tools see neither the caller's PG* settings nor its language.
QProcessEnvironment toolEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& key : env.keys())
        if (key.startsWith(QLatin1String("PG"))) env.remove(key);
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    return env;
}

QString quotedIdentifier(const QString& name) {
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QString quotedLiteral(const QString& text) {
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\'';
}

// Moves every identity sequence of the database past the highest id in its
// table (never back), so that the next generated id is a new one.
// The identity columns are read from the catalog itself: information_schema
// takes several times as long, and this runs after every set-up statement.
const QString IdentitiesAfterRows = QStringLiteral(
    "DO $$ DECLARE c record; top bigint; BEGIN "
    "FOR c IN SELECT a.attrelid::regclass AS tab, a.attname AS col, "
    "pg_get_serial_sequence(a.attrelid::regclass::text, a.attname)::regclass AS seq "
    "FROM pg_attribute a JOIN pg_class r ON r.oid = a.attrelid JOIN pg_namespace n ON n.oid = r.relnamespace "
    "WHERE a.attidentity <> '' AND NOT a.attisdropped AND n.nspname NOT IN ('pg_catalog', 'information_schema') "
    "LOOP "
    "EXECUTE format('SELECT max(%I) FROM %s', c.col, c.tab) INTO top; "
    "IF top > coalesce(pg_sequence_last_value(c.seq), 0) THEN PERFORM setval(c.seq, top); END IF; "
    "END LOOP; END $$");

// The database the dispatch databases are copied from.
const QString DispatchTemplate = QStringLiteral("korvel_dispatch_template");

// Stops the server and removes its folder once the test process is gone,
// whatever ended it. A paused server's processes are let go on first, or
// they would not act on the stop. A process that has ended but was not yet
// reaped counts as gone. Arguments: test process, data, folder.
const QString WatchdogScript = QStringLiteral(R"(
tester=$1 data=$2 folder=$3
alive() { read -r line < "/proc/$1/stat" 2>/dev/null && state=${line##*) } && [ "${state%% *}" != Z ]; }
while alive "$tester"; do sleep 1; done
if pid=$(head -n 1 "$data/postmaster.pid" 2>/dev/null) && kill -QUIT "$pid" 2>/dev/null; then
  for stat in /proc/[0-9]*/stat; do
    read -r line < "$stat" 2>/dev/null || continue
    set -- ${line##*) }
    [ "$2" = "$pid" ] && child=${stat#/proc/} && kill -CONT "${child%/stat}" 2>/dev/null
  done
  kill -CONT "$pid"
  for wait in $(seq 150); do alive "$pid" || break; sleep 0.2; done
fi
rm -rf "$folder"
)");

// A connection through Qt's ODBC driver, removed when it is done with.
class OdbcConnection {
public:
    explicit OdbcConnection(const QString& connectionText)
        : name_(QStringLiteral("pgserver-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name_);
        db.setDatabaseName(connectionText);
        db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=15"));
        if (!db.open()) failure_ = QStringLiteral("cannot connect through ODBC: ") + db.lastError().text();
    }
    ~OdbcConnection() { QSqlDatabase::removeDatabase(name_); }
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;
    // Empty when it is open.
    const QString& failure() const { return failure_; }
    QSqlDatabase database() const { return QSqlDatabase::database(name_, false); }

private:
    QString name_;
    QString failure_;
};
}  // namespace

PgServer::PgServer() : folder_(serverParentFolder() + QStringLiteral("/korvel-pg-XXXXXX")) {
    if (!folder_.isValid()) throw KorvelError(QStringLiteral("PostgreSQL test server: no temporary folder"));
    binaries_ = binariesFolder();
    prepareFolder();
    startWatchdog();
    initCluster();
    startOnFreePort();
}

PgServer::~PgServer() {
    closeConnections();
    if (running_) (void)failureMessage([this] { stopImmediately(); });
    if (watchdog_ > 0) ::kill(pid_t(watchdog_), SIGTERM);
}

PgServer& PgServer::shared() {
    static PgServer* server = nullptr;
    if (!server) {
        server = new PgServer;
        auto stopShared = [] {
            delete server;
            server = nullptr;
        };
        // While the application object is still there, or else at exit.
        if (QCoreApplication::instance())
            qAddPostRoutine(stopShared);
        else
            std::atexit(stopShared);
    }
    return *server;
}

QString PgServer::user() const { return User; }

QString PgServer::password() const { return Password; }

QString PgServer::odbcConnectionText(const QString& database) const { return odbcConnectionText(database, port_); }

// The PostgreSQL driver takes braces around a value as part of it, but for
// the password's. SSLmode=disable: the server has no certificate, and a proxy
// in between sees the protocol itself.
QString PgServer::odbcConnectionText(const QString& database, quint16 port) const {
    return QStringLiteral(
               "DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;PORT=%1;DATABASE=%2;UID=%3;PWD={%4};"
               "SSLmode=disable;")
        .arg(port)
        .arg(database, User, Password);
}

QString PgServer::tool(const QString& name) const { return binaries_ + name; }

// Runs one of the server's tools, as the user postgres when this is root;
// answers its output, or fails naming what it was doing.
QString PgServer::runTool(const QString& what, const QString& name, const QStringList& arguments) const {
    QProcess process;
    process.setProcessEnvironment(toolEnvironment());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(folder_.path());
    if (runningAsRoot())
        process.start(QStringLiteral("runuser"),
                      QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), tool(name)} +
                          arguments);
    else
        process.start(tool(name), arguments);
    const bool finished = process.waitForFinished(ToolTimeoutMs);
    const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        fail(QStringLiteral("%1 failed (%2 %3): %4")
                 .arg(what, name, finished ? QStringLiteral("exit %1").arg(process.exitCode()) : QStringLiteral("hung"),
                      output.isEmpty() ? process.errorString() : output));
    return output;
}

void PgServer::prepareFolder() {
    if (runningAsRoot()) handToPostgres(folder_.path());
}

void PgServer::initCluster() {
    const QString passwordFile = folder_.filePath(QStringLiteral("password"));
    QFile file(passwordFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(Password.toUtf8() + '\n') < 0)
        fail(QStringLiteral("cannot write ") + passwordFile);
    file.close();
    if (runningAsRoot()) handToPostgres(passwordFile);
    runTool(QStringLiteral("creating the cluster"), QStringLiteral("initdb"),
            {QStringLiteral("-D"), folder_.filePath(QStringLiteral("data")), QStringLiteral("-U"), User,
             QStringLiteral("--pwfile=") + passwordFile, QStringLiteral("--auth=scram-sha-256"),
             QStringLiteral("--encoding=UTF8"), QStringLiteral("--no-locale"), QStringLiteral("--no-sync"),
             QStringLiteral("--no-instructions")});
    QFile::remove(passwordFile);
    configure();
}

// Loopback only; no flush to disk, which a test's data does not need (an
// immediate stop still keeps every commit: the log is written, only not
// flushed). Local time is the test process's, as the program's is.
void PgServer::configure() {
    QFile config(folder_.filePath(QStringLiteral("data/postgresql.conf")));
    if (!config.open(QIODevice::Append)) fail(QStringLiteral("cannot extend ") + config.fileName());
    QString settings = QStringLiteral(
                           "\nlisten_addresses = '127.0.0.1'\nunix_socket_directories = '%1'\n"
                           "fsync = off\nfull_page_writes = off\nshared_buffers = 32MB\n")
                           .arg(folder_.path());
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    if (!zone.isEmpty()) settings += QStringLiteral("timezone = '%1'\n").arg(QString::fromUtf8(zone));
    config.write(settings.toUtf8());
}

void PgServer::startOnFreePort() {
    for (int attempt = 0; attempt < 5; ++attempt)
        if (startOn(freeLoopbackPort())) return;
    fail(QStringLiteral("no free port to listen on after 5 tries"));
}

// Starts the server on the port; answers false when the port was taken in
// the meantime, fails otherwise.
bool PgServer::startOn(quint16 port) {
    const QString log = folder_.filePath(QStringLiteral("server.log"));
    const qint64 logStart = QFileInfo(log).size();
    try {
        runTool(QStringLiteral("starting the server"), QStringLiteral("pg_ctl"),
                {QStringLiteral("-D"), folder_.filePath(QStringLiteral("data")), QStringLiteral("-l"), log,
                 QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-o"),
                 QStringLiteral("-p %1").arg(port), QStringLiteral("start")});
    } catch (const KorvelError&) {
        QFile file(log);
        if (file.open(QIODevice::ReadOnly) && file.seek(logStart) && file.readAll().contains("Address already in use"))
            return false;
        throw;
    }
    port_ = port;
    running_ = true;
    return true;
}

void PgServer::stopImmediately() {
    closeConnections();
    if (paused_) resume();
    runTool(QStringLiteral("stopping the server"), QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), folder_.filePath(QStringLiteral("data")), QStringLiteral("-m"),
             QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
    running_ = false;
}

void PgServer::startWatchdog() {
    QProcess watchdog;
    watchdog.setProgram(QStringLiteral("/bin/sh"));
    watchdog.setArguments({QStringLiteral("-c"), WatchdogScript, QStringLiteral("pgserver-watchdog"),
                           QString::number(::getpid()), folder_.filePath(QStringLiteral("data")), folder_.path()});
    watchdog.setStandardInputFile(QProcess::nullDevice());
    watchdog.setStandardOutputFile(QProcess::nullDevice());
    watchdog.setStandardErrorFile(QProcess::nullDevice());
    if (!watchdog.startDetached(&watchdog_))
        fail(QStringLiteral("cannot start the watchdog: ") + watchdog.errorString());
}

void PgServer::restartImmediate() {
    stopImmediately();
    start();
}

void PgServer::stop() {
    if (running_) stopImmediately();
}

void PgServer::start() {
    if (running_) return;
    if (!startOn(port_)) fail(QStringLiteral("port %1 was taken while the server was stopped").arg(port_));
}

void PgServer::pause() {
    if (paused_ || !running_) return;
    closeConnections();
    signalServer(SIGSTOP);
    paused_ = true;
}

void PgServer::resume() {
    if (!paused_) return;
    signalServer(SIGCONT);
    paused_ = false;
}

namespace {
// The processes whose parent is pid, from /proc/<n>/stat (the parent is the
// second field after the command name, which may hold spaces).
QList<pid_t> childrenOf(qint64 pid) {
    QList<pid_t> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const pid_t candidate = entry.toInt(&number);
        if (!number) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(candidate));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == pid) children << candidate;
    }
    return children;
}
}  // namespace

// The postmaster is stopped first and let go last, so that it forks no
// process that the signal misses.
void PgServer::signalServer(int signal) const {
    const qint64 postmaster = postmasterPid();
    if (signal == SIGSTOP && ::kill(pid_t(postmaster), signal) != 0)
        fail(QStringLiteral("cannot signal the server process %1").arg(postmaster));
    for (pid_t child : childrenOf(postmaster)) ::kill(child, signal);
    if (signal != SIGSTOP && ::kill(pid_t(postmaster), signal) != 0)
        fail(QStringLiteral("cannot signal the server process %1").arg(postmaster));
}

qint64 PgServer::postmasterPid() const {
    QFile file(folder_.filePath(QStringLiteral("data/postmaster.pid")));
    bool number = false;
    const qint64 pid = file.open(QIODevice::ReadOnly) ? file.readLine().trimmed().toLongLong(&number) : 0;
    if (!number || pid <= 0) fail(QStringLiteral("the server is not running (no postmaster.pid)"));
    return pid;
}

QString PgServer::logTail() const {
    QFile file(folder_.filePath(QStringLiteral("server.log")));
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("(no server log)");
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    return lines.mid(qMax(0, lines.size() - 30)).join(u'\n');
}

void PgServer::fail(const QString& what) const {
    throw KorvelError(QStringLiteral("PostgreSQL test server in %1: %2\n--- end of the server log ---\n%3")
                          .arg(folder_.path(), what, logTail()));
}

// The tables are made once, in a template database, and every dispatch
// database is a copy of it: a copy is made in a fraction of the time the
// statements take, and tests that make a database per case make hundreds.
void PgServer::createDispatchDatabase(const QString& name) {
    const QString postgres = QStringLiteral("postgres");
    closeConnections(name);
    retired_.removeAll(name);
    if (!dispatchTemplateMade_) {
        run(postgres, {QStringLiteral("CREATE DATABASE %1").arg(DispatchTemplate)});
        run(DispatchTemplate, dispatchTables());
        closeConnections(DispatchTemplate);  // a template is copied only without sessions
        dispatchTemplateMade_ = true;
    }
    run(postgres, {QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(quotedIdentifier(name)),
                   QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(quotedIdentifier(name), DispatchTemplate)});
}

// A database is dropped only once the sessions that were on it have surely
// gone: a session that has just closed is still counted for a moment, and
// DROP DATABASE then waits a tenth of a second before it looks again (which,
// a few hundred times over, is half a minute). The database of the case
// before the one that ended last goes.
void PgServer::dropDatabaseLater(const QString& name) {
    closeConnections(name);
    retired_ << name;
    while (retired_.size() > 1)
        run(QStringLiteral("postgres"), {QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)")
                                              .arg(quotedIdentifier(retired_.takeFirst()))});
}

// The tables, then what the tests' checks need of the SQLite stand-in
// (tests/support/sqlite-compat-postgresql.sql: the insertion order of
// StatusMeldingen as "rowid").
QStringList PgServer::dispatchTables() const {
    QStringList statements;
    for (const char* file : {KORVEL_SOURCE_DIR "/tools/sql/dispatch-postgresql.sql",
                             KORVEL_SOURCE_DIR "/tests/support/sqlite-compat-postgresql.sql"}) {
        const QString scriptFile = QString::fromUtf8(file);
        QFile script(scriptFile);
        if (!script.open(QIODevice::ReadOnly)) fail(scriptFile + QStringLiteral(" not found"));
        // Statements end with ";" at a line end; lines starting with "--" are left out.
        for (const QString& statement : QString::fromUtf8(script.readAll()).split(QStringLiteral(";\n"))) {
            QString sql;
            for (const QString& line : statement.split(u'\n'))
                if (!line.trimmed().startsWith(QStringLiteral("--"))) sql += line + u'\n';
            if (!sql.trimmed().isEmpty()) statements << sql;
        }
    }
    return statements;
}

QList<QVariantList> PgServer::rows(const QString& database, const QString& sql) {
    return rows(database, QStringList{sql}).value(0);
}

void PgServer::exec(const QString& database, const QString& sql) { run(database, {sql, IdentitiesAfterRows}); }

void PgServer::exec(const QString& database, const QStringList& statements) {
    run(database, QStringList(statements) << IdentitiesAfterRows);
}

QList<QList<QVariantList>> PgServer::rows(const QString& database, const QStringList& queries) {
    QList<QList<QVariantList>> results;
    onConnection(database, [&](const QSqlDatabase& connection) {
        for (const QString& sql : queries) {
            QSqlQuery q(connection);
            q.setForwardOnly(true);
            if (!q.exec(sql)) fail(q.lastError().text() + QStringLiteral(" in ") + sql);
            QList<QVariantList> rows;
            while (q.next()) {
                QVariantList row;
                for (int i = 0; i < q.record().count(); ++i) row << q.value(i);
                rows << row;
            }
            results << rows;
        }
    });
    return results;
}

// The statements in order on one connection; the first that fails ends it.
void PgServer::run(const QString& database, const QStringList& statements) {
    onConnection(database, [&](const QSqlDatabase& connection) {
        for (const QString& sql : statements) {
            QSqlQuery q(connection);
            if (!q.exec(sql)) fail(q.lastError().text() + QStringLiteral(" in ") + sql);
        }
    });
}

// A connection of its own, or the kept one (keepConnections); a kept
// connection on which something failed is not used again.
template <class F>
void PgServer::onConnection(const QString& database, F&& work) {
    if (!keepConnections_) {
        const OdbcConnection connection(odbcConnectionText(database));
        if (!connection.failure().isEmpty()) fail(connection.failure());
        work(connection.database());
        return;
    }
    qsizetype at = 0;
    while (at < kept_.size() && kept_[at].first != database) ++at;
    if (at == kept_.size()) {
        const QString name = QStringLiteral("pgserver-kept-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QString failure;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
            db.setDatabaseName(odbcConnectionText(database));
            db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=15"));
            if (!db.open()) failure = QStringLiteral("cannot connect through ODBC: ") + db.lastError().text();
        }
        if (!failure.isEmpty()) {
            QSqlDatabase::removeDatabase(name);
            fail(failure);
        }
        kept_.prepend({database, name});
        while (kept_.size() > KeptConnections) closeKept(kept_.size() - 1);
    } else {
        kept_.move(at, 0);
    }
    try {
        work(QSqlDatabase::database(kept_.first().second, false));
    } catch (...) {
        closeConnections(database);
        throw;
    }
}

void PgServer::keepConnections() { keepConnections_ = true; }

void PgServer::closeConnections(const QString& database) {
    for (qsizetype at = kept_.size() - 1; at >= 0; --at)
        if (database.isNull() || kept_[at].first == database) closeKept(at);
}

void PgServer::closeKept(qsizetype at) {
    const QString name = kept_.takeAt(at).second;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// The sessions are listed before any is ended (MATERIALIZED), so that the
// caller's own is surely left out; each is waited for until it has gone.
int PgServer::terminateSessions(const QString& database) {
    closeConnections(database);
    const QList<QVariantList> ended =
        rows(QStringLiteral("postgres"),
             QStringLiteral("WITH others AS MATERIALIZED (SELECT pid FROM pg_stat_activity WHERE datname = %1 "
                            "AND pid <> pg_backend_pid()) SELECT count(*) FROM others "
                            "WHERE pg_terminate_backend(pid, 10000)")
                 .arg(quotedLiteral(database)));
    return ended.value(0).value(0).toInt();
}
