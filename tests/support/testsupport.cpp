/*
 * Helpers the tests share: a core fixture in a temporary folder, a UDP receiver for its
 * notifications, a TCP server that never answers, an SQLite lock held by a second connection, and
 * the dispatch-database helpers. Each dispatch helper first checks postgreSqlRun(). If it is set,
 * the work goes to the shared PgServer under a database name derived from the SQLite path;
 * otherwise it runs on a short-lived SQLite connection through withConnection.
 * createDispatchDatabase must therefore run for a path before dispatchRows or dispatchExec use
 * that path.
 */
#include "tests/support/testsupport.h"
#include "tests/support/pgserver.h"
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QTcpSocket>

void useLoopbackNotifications(Settings& settings, quint16 port) {
    settings.set(QStringLiteral("UDPAdres.Text"), QStringLiteral("127.255.255.255"));
    settings.set(QStringLiteral("UDPPoort.Text"), QString::number(port));
}

NotificationReceiver::NotificationReceiver(CoreFixture& f) {
    bound_ = socket.bind(QHostAddress::AnyIPv4, 0, QUdpSocket::ShareAddress);
    // Points the fixture's settings at the port the system chose on bind, replacing the default
    // port the fixture set.
    useLoopbackNotifications(f.ctx().settings, socket.localPort());
}

QByteArray NotificationReceiver::next() {
    if (!socket.hasPendingDatagrams()) socket.waitForReadyRead(5000);
    // pendingDatagramSize is -1 when nothing arrived. The size is clamped to 0, so a wait that
    // times out returns an empty array.
    QByteArray bytes(socket.pendingDatagramSize() > 0 ? socket.pendingDatagramSize() : 0, '\0');
    socket.readDatagram(bytes.data(), bytes.size());
    return bytes;
}

CoreFixture::CoreFixture() : CoreFixture([](Core::Options&) {}) {}

CoreFixture::CoreFixture(const std::function<void(Core::Options&)>& adjust) {
    Core::Options options;
    // adjust runs first, so the folder, clock and update address below always override whatever it
    // set.
    adjust(options);
    options.programFolder = dir.path();
    options.clock = &clock;
    // An update check from any test goes to a closed loopback port, never to the maker's server.
    options.updateUrl = QStringLiteral("http://127.0.0.1:9");
    core = std::make_unique<Core>(options);
    useLoopbackNotifications(core->ctx().settings);
}

SilentServer::SilentServer() {
    if (!server_.listen(QHostAddress::LocalHost, 0)) qFatal("no listening port");
    port_ = server_.serverPort();
}

void SilentServer::close() {
    while (QTcpSocket* s = server_.nextPendingConnection()) s->abort();
    // Connections are only taken from the server here. Aborting pending ones and every socket
    // child of the server resets each peer, so clients waiting for an answer get an error.
    for (QTcpSocket* s : server_.findChildren<QTcpSocket*>()) s->abort();
    server_.close();  // what waits in the backlog is reset with it
}

QString programBuild() {
    const QString other = qEnvironmentVariable("KORVEL_PROGRAM_BUILD");
    return other.isEmpty() ? QStringLiteral(KORVEL_BINARY_DIR) : other;
}

void useSqlServerAt(Settings& s, quint16 port) {
    s.set(QStringLiteral("xDatabaseSoort.Text"), QStringLiteral("SQL Server"));
    s.set(QStringLiteral("xODBCDriver.Text"), QStringLiteral("FreeTDS"));
    s.set(QStringLiteral("xLoginServer.Text"), QStringLiteral("127.0.0.1,%1").arg(port));
    s.set(QStringLiteral("xLoginDatabase.Text"), QStringLiteral("korvel"));
    s.set(QStringLiteral("xLoginSQL.Text"), QStringLiteral("koppeling"));
    s.set(QStringLiteral("xPaswoordSQL.Text"), QStringLiteral("geheim"));
}

#include "host/base/errors.h"
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

namespace {
template <class F>
void withConnection(const QString& path, F&& f) {
    // A unique connection name per call keeps parallel or nested uses from replacing each other's
    // connection.
    const QString name = QStringLiteral("test-") + QUuid::createUuid().toString();
    {
        // The handle lives in its own block, so no copy of the connection is left when
        // removeDatabase runs.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open()) throw KorvelError(db.lastError().text());
        f(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}
}  // namespace

SqliteLock::SqliteLock(const QString& file) : name_(QStringLiteral("lock-") + QUuid::createUuid().toString()) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db.setDatabaseName(file);
    // BEGIN EXCLUSIVE takes the write lock at once. locked_ is true only when both the open and
    // the BEGIN succeed, so a test can check locked() before it relies on the lock.
    locked_ = db.open() && QSqlQuery(db).exec(QStringLiteral("BEGIN EXCLUSIVE"));
}

SqliteLock::~SqliteLock() {
    release();
    QSqlDatabase::removeDatabase(name_);
}

void SqliteLock::release() {
    if (!locked_) return;
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    // Rolling back ends the exclusive transaction without writing anything; after that, locked_
    // makes a second call return early.
    QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    db.close();
    locked_ = false;
}

void createDispatchDatabase(const QString& path) {
    if (postgreSqlRun()) return PgServer::shared().createDispatchDatabase(postgreSqlDatabaseFor(path));
    // The file is removed first, so the schema script runs on an empty database.
    QFile::remove(path);
    sqliteRunScript(path, QStringLiteral(KORVEL_SOURCE_DIR "/tools/sql/dispatch-sqlite.sql"));
}

void sqliteRunScript(const QString& path, const QString& scriptFile) {
    QFile script(scriptFile);
    if (!script.open(QIODevice::ReadOnly)) throw KorvelError(scriptFile + QStringLiteral(" not found"));
    const QString text = QString::fromUtf8(script.readAll());
    withConnection(path, [&](QSqlDatabase& db) {
        // Statements end where ";" meets a line end, so a ";" inside a line does not split.
        // Comment lines are dropped, and a failure throws with the failing statement.
        for (const QString& statement : text.split(QStringLiteral(";\n"))) {
            QString sql;
            for (const QString& line : statement.split(u'\n'))
                if (!line.trimmed().startsWith(QStringLiteral("--"))) sql += line + u'\n';
            if (sql.trimmed().isEmpty()) continue;
            QSqlQuery q(db);
            if (!q.exec(sql)) throw KorvelError(q.lastError().text() + QStringLiteral(" in ") + sql);
        }
    });
}

// The PostgreSQL run counts as an ODBC run, since the program reaches PostgreSQL through the ODBC
// driver.
bool odbcRun() { return qEnvironmentVariable("KORVEL_TEST_ODBC") == QLatin1String("1") || postgreSqlRun(); }

bool postgreSqlRun() { return qEnvironmentVariable("KORVEL_TEST_POSTGRESQL") == QLatin1String("1"); }

QString postgreSqlDatabaseFor(const QString& path) {
    const QByteArray where = QFileInfo(path).absoluteFilePath().toUtf8();
    // The absolute path is hashed, so every spelling of one file gives one name. The first 16
    // lower-case hex digits of the SHA-256 make a 25-character name that PostgreSQL accepts
    // unquoted.
    return QStringLiteral("dispatch_") +
           QString::fromLatin1(QCryptographicHash::hash(where, QCryptographicHash::Sha256).toHex().left(16));
}

QList<QVariantList> dispatchRows(const QString& path, const QString& sql) {
    if (postgreSqlRun()) return PgServer::shared().rows(postgreSqlDatabaseFor(path), sql);
    return sqliteRows(path, sql);
}

void dispatchExec(const QString& path, const QString& sql) {
    if (postgreSqlRun()) return PgServer::shared().exec(postgreSqlDatabaseFor(path), sql);
    sqliteExec(path, sql);
}

QList<QList<QVariantList>> dispatchRowsOfEach(const QString& path, const QStringList& queries) {
    if (postgreSqlRun()) return PgServer::shared().rows(postgreSqlDatabaseFor(path), queries);
    // On SQLite each query opens a connection of its own; only the PostgreSQL branch runs them all
    // on one connection.
    QList<QList<QVariantList>> results;
    for (const QString& sql : queries) results << sqliteRows(path, sql);
    return results;
}

void dispatchExecAll(const QString& path, const QStringList& statements) {
    if (postgreSqlRun()) return PgServer::shared().exec(postgreSqlDatabaseFor(path), statements);
    for (const QString& sql : statements) sqliteExec(path, sql);
}

QString dispatchText(const QVariant& value) {
    if (value.isNull()) return {};
    // Milliseconds are written only when they are not zero: 12:00:00.000 gives "12:00:00", and
    // 12:00:00.250 gives "12:00:00.250" after the date.
    if (value.metaType().id() == QMetaType::QDateTime) {
        const QDateTime moment = value.toDateTime();
        return moment.toString(moment.time().msec() == 0 ? QStringLiteral("yyyy-MM-dd hh:mm:ss")
                                                         : QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    }
    return value.toString();
}

QString dispatchDecimal(const QVariant& value, int decimals) {
    bool number = false;
    const double d = value.toDouble(&number);
    // For 2.5 with 2 decimals this gives "2.50". A value that is not a number comes back marked,
    // so a comparison fails and shows that value.
    return number ? QString::number(d, 'f', decimals) : QStringLiteral("(no number: %1)").arg(value.toString());
}

QString missingTableText(const QString& table) {
    // Lower case because PostgreSQL folds unquoted names: a table written Orders is reported as
    // "orders".
    if (postgreSqlRun()) return QStringLiteral("relation \"%1\" does not exist").arg(table.toLower());
    return QStringLiteral("no such table: ") + table;
}

// The settings of the PostgreSQL run: the test server, the database that
// stands in for the file (relative to the program folder: the database is
// named after the absolute path, which the fixture knows).
QList<std::pair<QString, QString>> postgreSqlSettings(const QString& database) {
    PgServer& server = PgServer::shared();
    return {{QStringLiteral("xDatabaseSoort.Text"), QStringLiteral("PostgreSQL")},
            {QStringLiteral("xODBCDriver.Text"), QStringLiteral("PostgreSQL Unicode")},
            {QStringLiteral("xLoginServer.Text"), QStringLiteral("127.0.0.1")},
            {QStringLiteral("xLoginPoort.Text"), QString::number(server.port())},
            {QStringLiteral("xLoginSQL.Text"), server.user()},
            {QStringLiteral("xPaswoordSQL.Text"), server.password()},
            {QStringLiteral("xLoginDatabase.Text"), database}};
}

QList<std::pair<QString, QString>> dispatchDatabaseSettings(const QString& programFolder, const QString& file) {
    // Only the PostgreSQL branch needs the program folder: it makes the path absolute, as
    // createDispatchDatabase saw it. The other two branches pass the file name as given, and the
    // ODBC one uses the SQLite3 ODBC driver under the SQL Server database kind.
    if (postgreSqlRun()) return postgreSqlSettings(postgreSqlDatabaseFor(QDir(programFolder).filePath(file)));
    if (!odbcRun())
        return {{QStringLiteral("xDatabaseSoort.Text"), QStringLiteral("SQLite")},
                {QStringLiteral("xLoginDatabase.Text"), file}};
    return {{QStringLiteral("xDatabaseSoort.Text"), QStringLiteral("SQL Server")},
            {QStringLiteral("xODBCDriver.Text"), QStringLiteral("SQLite3")},
            {QStringLiteral("xLoginDatabase.Text"), file}};
}

void useSqliteDispatchDatabase(CoreFixture& f) {
    // folder() ends with a slash, and the name matches the default of dispatchDatabaseSettings, so
    // both point at the same file or database.
    createDispatchDatabase(f.folder() + QStringLiteral("dispatch.db"));
    for (const auto& [name, value] : dispatchDatabaseSettings(f.folder()))
        f.ctx().settings.set(name, value);
}

QList<QVariantList> sqliteRows(const QString& path, const QString& sql) {
    QList<QVariantList> rows;
    withConnection(path, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        if (!q.exec(sql)) throw KorvelError(q.lastError().text());
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i) row << q.value(i);
            rows << row;
        }
    });
    return rows;
}

void sqliteExec(const QString& path, const QString& sql) {
    withConnection(path, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        if (!q.exec(sql)) throw KorvelError(q.lastError().text());
    });
}

QStringList journalsOnly(const QString& journalFolder) {
    // Takes only the files matching *.TXT, sorted by name, and then removes those whose names
    // start with LOGBOEK.
    QStringList names = QDir(journalFolder).entryList({QStringLiteral("*.TXT")}, QDir::Files, QDir::Name);
    names.removeIf([](const QString& name) { return name.startsWith(QStringLiteral("LOGBOEK")); });
    return names;
}
