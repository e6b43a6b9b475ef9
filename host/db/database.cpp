#include "host/db/database.h"
#include "host/db/dberrors.h"
#include "host/db/dbvalues.h"
#include "host/base/errors.h"
#include "host/platform/platform.h"
#include "host/runtime/crashpoint.h"
#include "host/db/queries.h"
#include "host/settings/settings.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>
#include <QUuid>
#include <algorithm>
#include <optional>

namespace {
const QString Sqlite = QStringLiteral("QSQLITE");
const QString Odbc = QStringLiteral("QODBC");

QString odbcValue(const QString& v) {
    QString s = v;
    s.replace(u'}', QStringLiteral("}}"));
    return u'{' + s + u'}';
}

// The driver's message. ODBC drivers often repeat a diagnostic record; each
// is given once.
QString errorText(const QSqlError& e) {
    static const QRegularExpression recordStart(QStringLiteral(" (?=\\[)"));
    const QStringList records = e.databaseText().split(recordStart) << e.driverText();
    QStringList parts;
    for (const QString& part : records)
        // One line: a driver may break its message (PostgreSQL's does).
        if (const QString text = part.simplified(); !text.isEmpty() && !parts.contains(text)) parts << text;
    return parts.isEmpty() ? QStringLiteral("Onbekende databasefout") : parts.join(u' ');
}

QString placeholder(const QString& name) { return name.startsWith(u':') ? name : u':' + name; }

// The ODBC handle inside a driver's or a result's handle; null for another driver.
void* odbcHandle(const QVariant& handle) {
    const char* type = handle.typeName();
    if (!type || (qstrcmp(type, "void*") != 0 && qstrcmp(type, "SQLHANDLE") != 0)) return nullptr;
    return *static_cast<void* const*>(handle.constData());
}

void requireIdentifier(const QString& name) {
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!identifier.match(name).hasMatch()) throw KorvelError(QStringLiteral("Ongeldige naam in statement: ") + name);
}

// Tells the observer how long the statement ran, however it ends.
class StatementTimer {
public:
    explicit StatementTimer(const Database::StatementObserver& observer) : observer_(observer) {
        if (observer_) started_.start();
    }
    ~StatementTimer() {
        if (observer_) observer_(started_.nsecsElapsed() / 1000);
    }
    StatementTimer(const StatementTimer&) = delete;
    StatementTimer& operator=(const StatementTimer&) = delete;

private:
    const Database::StatementObserver& observer_;
    QElapsedTimer started_;
};

// dead: the driver knows the connection to be gone, whatever its error says
// (PostgreSQL's driver reports the first statement on a session that the
// server ended as "internal SAVEPOINT failed", S1000).
DatabaseError failureOf(const QSqlError& e, queries::Dialect dialect, const QStringList& states = {},
                        bool dead = false) {
    if (dead) return DatabaseError(QStringLiteral("Database niet bereikbaar: ") + errorText(e), DbFailure::Unavailable);
    return DatabaseError(dbFailureText(e, dialect, false, errorText(e), states), classifyDbFailure(e, dialect, states));
}

// The SQLSTATEs of a failed statement or transaction call over ODBC.
QStringList statesOf(const QSqlQuery& q) { return platform::odbcStates(odbcHandle(q.result()->handle()), true); }
QStringList statesOf(const QSqlDatabase& db) {
    return platform::odbcStates(odbcHandle(db.driver()->handle()), false);
}

// Qt's ODBC driver leaves the statement time-out at the driver's default
// (none): the statement handle gets it directly.
void applyQueryTimeout(const QSqlQuery& q, int seconds) {
    if (void* statement = odbcHandle(q.result()->handle())) platform::setOdbcQueryTimeout(statement, seconds);
}

// The login and statement time-out, read at each use.
int timeoutSeconds(const Settings& settings) { return settings.integer(QStringLiteral("xLoginWachttijd.Text")); }

}  // namespace

Database::Database(Settings& settings, QString programFolder)
    : connectionName_(QStringLiteral("korvel-") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      settings_(settings),
      programFolder_(std::move(programFolder)) {}

Database::~Database() { release(); }

void Database::release() {
    if (!QSqlDatabase::contains(connectionName_)) return;
    close();
    QSqlDatabase::removeDatabase(connectionName_);
}

bool Database::isSqlite() const {
    return settings_.text(QStringLiteral("xDatabaseSoort.Text")) == QLatin1String("SQLite");
}

QString Database::odbcConnectionText() const {
    const QString driver = settings_.text(QStringLiteral("xODBCDriver.Text"));
    if (driver.contains(QLatin1String("SQLite"), Qt::CaseInsensitive)) return sqliteOdbcConnectionText();
    if (driver.contains(QLatin1String("PostgreSQL"), Qt::CaseInsensitive)) return postgreSqlConnectionText();
    auto value = [&](const char* setting) { return odbcValue(settings_.text(QString::fromLatin1(setting))); };
    const bool freeTds = driver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive);
    const int port = settings_.integer(QStringLiteral("xLoginPoort.Text"));
    QString server = settings_.text(QStringLiteral("xLoginServer.Text"));
    // SQL Server's own drivers take the port after the server's name.
    if (port > 0 && !freeTds) server += u',' + QString::number(port);
    QString text = QStringLiteral("DRIVER=") + value("xODBCDriver.Text") + QStringLiteral(";SERVER=") +
                   odbcValue(server) + QStringLiteral(";DATABASE=") + value("xLoginDatabase.Text") +
                   QStringLiteral(";UID=") + value("xLoginSQL.Text") + QStringLiteral(";PWD=") +
                   value("xPaswoordSQL.Text") + u';';
    if (port > 0 && freeTds) text += QStringLiteral("PORT=%1;").arg(port);
    // FreeTDS left to choose the protocol version falls back to the Sybase
    // protocol after a login time-out, and that fallback never gives up on a
    // server that accepts the connection but does not answer. SQL Server
    // answers a 7.4 login with the version it speaks itself.
    if (freeTds) text += QStringLiteral("TDS_Version=7.4;");
    return text;
}

// PostgreSQL's ODBC driver keeps braces as part of every value but the
// password's: the others go as they stand, and one it cannot carry that way
// is refused with the field's name. Two options spare round trips to the
// server: the driver leaves a failed statement to the program ("-0"), which
// undoes a message's work at its own savepoint, where the driver would set a
// savepoint of its own before every statement in a transaction; and it sends
// each statement with its bound values in one request, where it would first
// have the server prepare it and describe its result (the values stay bound:
// the driver writes them as literals of the server's own quoting).
QString Database::postgreSqlConnectionText() const {
    const auto bare = [&](const char* setting) {
        const QString name = QString::fromLatin1(setting), text = settings_.text(name);
        if (text.contains(u';') || text.startsWith(u'{') || text.trimmed() != text)
            throw KorvelError(QStringLiteral("\"%1\" niet bruikbaar voor het PostgreSQL-stuurprogramma: geen \";\", "
                                             "geen \"{\" vooraan en geen spaties rond de waarde")
                                  .arg(Settings::find(name)->title()));
        return text;
    };
    QString text = QStringLiteral("DRIVER=") + odbcValue(settings_.text(QStringLiteral("xODBCDriver.Text"))) +
                   QStringLiteral(";SERVER=") + bare("xLoginServer.Text");
    if (const int port = settings_.integer(QStringLiteral("xLoginPoort.Text")); port > 0)
        text += QStringLiteral(";PORT=%1").arg(port);
    return text + QStringLiteral(";DATABASE=") + bare("xLoginDatabase.Text") + QStringLiteral(";UID=") +
           bare("xLoginSQL.Text") + QStringLiteral(";PWD=") + odbcValue(settings_.text(QStringLiteral("xPaswoordSQL.Text"))) +
           QStringLiteral(";Protocol=7.4-0;UseServerSidePrepare=0;");
}

// The SQLite ODBC driver takes its values as they stand (no braces), so a
// file name with ";" cannot be given to it. It waits for a busy file as long
// as the lock wait, never makes a new, empty file, and reads integer
// columns whole: left to itself it hands them over as 32 bits, and a larger
// value that SQLite holds comes back as 0.
QString Database::sqliteOdbcConnectionText() const {
    const QString file = existingSqliteFile();
    if (file.contains(u';') || file.startsWith(u'{'))
        throw KorvelError(QStringLiteral("Databasebestand niet bruikbaar via ODBC: ") + QDir::toNativeSeparators(file));
    return QStringLiteral("DRIVER=") + odbcValue(settings_.text(QStringLiteral("xODBCDriver.Text"))) +
           QStringLiteral(";Database=%1;NoCreat=1;Timeout=%2;BigInt=1;").arg(file).arg(lockWaitMs());
}

QString Database::sqliteFile() const {
    const QString file = settings_.text(QStringLiteral("xLoginDatabase.Text"));
    if (file.isEmpty() || QDir::isAbsolutePath(file)) return file;
    return programFolder_ + file;
}

void Database::open() {
    close();
    QSqlDatabase::removeDatabase(connectionName_);
    try {
        injectedFault({}, true);
        if (isSqlite())
            openSqlite();
        else
            openOdbc();
    } catch (const DatabaseError& e) {
        close();
        lost_ = lost_ || e.unavailable();
        throw;
    }
    ++openings_;
    lost_ = false;
    open_ = true;
}

// The lock wait ends a second before the statement's time-out at the latest:
// a lock held too long is met as a busy database, not as one out of reach.
int Database::lockWaitMs() const {
    const int ms = settings_.integer(QStringLiteral("VergrendelWacht.Text"));
    return std::min(ms, timeoutSeconds(settings_) * 1000 - 1000);
}

std::optional<DbFailure> Database::FailureCounts::gravestSince(const FailureCounts& mark) const {
    if (unavailable != mark.unavailable) return DbFailure::Unavailable;
    if (busy != mark.busy) return DbFailure::Busy;
    if (rejected != mark.rejected) return DbFailure::Rejected;
    return std::nullopt;
}

void Database::count(const DatabaseError& failure) {
    switch (failure.failure()) {
    case DbFailure::Unavailable:
        ++failures_.unavailable;
        break;
    case DbFailure::Busy:
        ++failures_.busy;
        break;
    case DbFailure::Rejected:
        ++failures_.rejected;
        break;
    }
}

void Database::injectedFault(const QString& sql, bool opening) const {
    if (!fault_) return;
    const QSqlError e = fault_(sql);
    if (e.type() == QSqlError::NoError) return;
    if (opening) throw DatabaseError(dbFailureText(e, queries::Dialect::SqlServer, true, errorText(e)), DbFailure::Unavailable);
    throw failureOf(e, queries::Dialect::SqlServer);
}

// A lost connection fails at once; the failure that lost it stays the last
// one. Inside a transaction no statement may run on another connection than
// the one that began it: its work would no longer be undone with the rest.
template <class F>
auto Database::statement(const QString& sql, F&& run) {
    if (!isOpen() && lost_) {
        const DatabaseError lost(QStringLiteral("Geen verbinding met de database; de verbinding wordt opnieuw geopend"),
                                 DbFailure::Unavailable);
        count(lost);
        throw lost;
    }
    try {
        if (transactionOn_ != 0 && (!isOpen() || transactionOn_ != openings_))
            throw DatabaseError(QStringLiteral("Verbinding met de database verbroken tijdens de verwerking"),
                                DbFailure::Unavailable);
        if (!isOpen()) open();
        if (sql.isEmpty()) return run();  // the opening alone
        crashpoint::step("statement op de database");
        injectedFault(sql, false);
        const StatementTimer timer(observer_);
        return run();
    } catch (const DatabaseError& e) {
        count(e);
        lastFailure_ = e.message();
        if (e.unavailable()) {
            close();
            lost_ = true;
        } else if (e.failure() == DbFailure::Rejected) {
            afterRefusalInTransaction();
        }
        throw;
    }
}

// PostgreSQL refuses every statement of a transaction after one failed, and
// the driver is told to leave that to the program: the work since the
// savepoint, which failed with the statement, is undone at once, so that
// the statements that follow it run as they do on SQL Server, where only
// the failed statement is undone.
void Database::afterRefusalInTransaction() {
    if (dialect_ != queries::Dialect::PostgreSql || transactionOn_ == 0 || !savepoint_.marked || savepoint_.pending ||
        undoingRefusal_)
        return;
    undoingRefusal_ = true;
    try {
        rollbackToSavepoint();
    } catch (const DatabaseError&) {
        // The statements that follow fail as well; the work is undone with its transaction.
    }
    undoingRefusal_ = false;
}

bool Database::connectionDead() const {
    if (!QSqlDatabase::contains(connectionName_)) return false;
    const QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    return db.isOpen() && db.driverName() == Odbc && platform::odbcConnectionDead(odbcHandle(db.driver()->handle()));
}

QString Database::existingSqliteFile() const {
    const QString file = sqliteFile();
    if (!QFileInfo(file).isFile())  // SQLite would make a new, empty file
        throw DatabaseError(QStringLiteral("Databasebestand niet gevonden: %1; kies bij \"Database\" een bestaand "
                                           "bestand")
                                .arg(file.isEmpty() ? QStringLiteral("(geen naam)") : QDir::toNativeSeparators(file)),
                            DbFailure::Unavailable);
    return file;
}

void Database::openSqlite() {
    const QString file = existingSqliteFile();
    QSqlDatabase db = QSqlDatabase::addDatabase(Sqlite, connectionName_);
    db.setDatabaseName(file);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(lockWaitMs()));
    if (!db.open()) throw DatabaseError(dbFailureText(db.lastError(), queries::Dialect::Sqlite, true, errorText(db.lastError())),
                            DbFailure::Unavailable);
    // The embedded database is written in write-ahead mode: a commit then needs
    // no flush of the whole file, yet an interrupted program loses nothing.
    QSqlQuery pragma(db);
    if (!pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL")))
        throw failureOf(pragma.lastError(), queries::Dialect::Sqlite);
    dialect_ = queries::Dialect::Sqlite;
}

void Database::openOdbc() {
    QSqlDatabase db = QSqlDatabase::addDatabase(Odbc, connectionName_);
    if (!db.isValid())
        throw DatabaseError(QStringLiteral("ODBC-stuurprogramma van Qt niet beschikbaar"), DbFailure::Unavailable);
    db.setDatabaseName(odbcConnectionText());
    db.setConnectOptions(
        QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%1").arg(timeoutSeconds(settings_)));
    if (!db.open())
        throw DatabaseError(dbFailureText(db.lastError(), queries::Dialect::SqlServer, true, errorText(db.lastError())),
                            DbFailure::Unavailable);
    useDialectOfDataSource(db);
    applyLockWait(db);
}

// A server waits for a lock without end unless the session says otherwise.
// SET takes no parameter: the wait is a whole number the program formats.
void Database::applyLockWait(QSqlDatabase& db) {
    const QString set = queries::vergrendelWachttijd(dialect_, lockWaitMs());
    if (set.isEmpty()) return;
    QSqlQuery q(db);
    if (!q.exec(set))
        throw DatabaseError(errorText(q.lastError()), DbFailure::Unavailable);
}

// The statements follow what the data source is, whatever the driver's name
// or the settings say; one the program has no statements for is not used.
void Database::useDialectOfDataSource(QSqlDatabase& db) {
    const QString dbms = platform::odbcDbmsName(odbcHandle(db.driver()->handle()));
    const std::optional<queries::Dialect> dialect = queries::dialectOfDbms(dbms);
    if (!dialect) {
        db.close();
        throw KorvelError(QStringLiteral("Database niet gebruikt: onbekend databasesysteem '%1' (verwacht: "
                                         "Microsoft SQL Server of PostgreSQL)")
                              .arg(dbms.isEmpty() ? QStringLiteral("(geen naam)") : dbms));
    }
    dialect_ = *dialect;
}

// A transaction still open is rolled back first: an ODBC driver does not
// disconnect a connection in a transaction, which would go on holding its
// locks (a connection that is really gone fails the rollback at once).
void Database::close() {
    const bool inTransaction = transactionOn_ != 0;
    prepared_.clear();
    kept_.clear();
    keptTables_.clear();
    appended_.clear();
    savepoint_ = {};
    schemaVersion_ = -1;
    transactionOn_ = 0;
    open_ = false;
    if (!QSqlDatabase::contains(connectionName_)) return;
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    if (!db.isOpen()) return;
    if (inTransaction && db.driverName() == Odbc) db.rollback();
    db.close();
}

void Database::ensureOpen() {
    if (!isOpen()) statement(QString(), [] { return 0; });
}

// Kept as a flag: every statement asks, and Qt's list of connections takes a lock.
bool Database::isOpen() const { return open_; }

// Decimals come back as text where the driver can give them so (ODBC), so
// that no binary floating point value stands between the database and Decimal.
QSqlQuery Database::prepare(const QString& sql) {
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!q.prepare(queries::inDialect(sql, dialect_))) throw failureOf(q.lastError(), dialect_, statesOf(q));
    return q;
}

QSqlQuery& Database::prepared(const QString& sql) {
    if (const auto found = prepared_.find(sql); found != prepared_.end()) return found->second;
    if (prepared_.size() >= MaxPrepared) prepared_.clear();
    return prepared_.emplace(sql, prepare(sql)).first->second;
}

// The statement's result is read and closed before the next statement runs,
// so that no open cursor holds a lock or the connection. A kept statement
// that failed is prepared afresh the next time.
template <class Read>
auto Database::run(const QString& sql, const Binds& binds, bool keep, Read&& read, const QStringList* marks) {
    std::optional<QSqlQuery> once;
    QSqlQuery& q = keep ? prepared(sql) : once.emplace(prepare(sql));
    // Bound by name: Qt makes a text of every position bound by position.
    for (size_t i = 0; i < binds.size(); ++i) {
        const auto& [name, value] = binds[i];
        q.bindValue(marks ? marks->at(qsizetype(i)) : placeholder(name), dbvalues::forBinding(value, dialect_));
    }
    applyQueryTimeout(q, timeoutSeconds(settings_));  // as the setting is now, also for a kept statement
    if (!q.exec()) {
        const DatabaseError failure = failureOf(q.lastError(), dialect_, statesOf(q), connectionDead());
        prepared_.erase(sql);
        throw failure;
    }
    struct Closer {
        QSqlQuery& q;
        ~Closer() { q.finish(); }
    } closer{q};
    return read(q);
}

template <class F>
auto Database::inReadTransaction(F&& read) {
    QSqlQuery q(QSqlDatabase::database(connectionName_, false));
    if (!q.exec(QStringLiteral("BEGIN"))) throw failureOf(q.lastError(), dialect_);
    try {
        forgetStatementsOfAnOldSchema();
        auto result = read();
        if (!q.exec(QStringLiteral("COMMIT"))) throw failureOf(q.lastError(), dialect_);
        return result;
    } catch (...) {
        q.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

// Qt's drivers read the columns of a result once, when the statement is
// prepared (ODBC) or first run (SQLite), so that a kept "select *" would go on
// answering with the columns its table had then: over ODBC selects are
// prepared for every run. The embedded database reads in a transaction, in
// which begin() has made sure that the tables are as the kept statements
// knew them and no one can change them before it ends.
Rows Database::select(const QString& sql, const Binds& binds) {
    if (savepoint_.pending) setMarkedSavepoint();
    return statement(sql, [&] {
        const auto rows = [&](bool keep) {
            return run(sql, binds, keep, [](QSqlQuery& q) {
                Rows rows;
                while (q.next()) rows.push_back(q.record());
                return rows;
            });
        };
        if (dialect_ != queries::Dialect::Sqlite) return rows(false);
        if (transactionOn_ != 0) return rows(true);
        return inReadTransaction([&] { return rows(true); });
    });
}

int Database::exec(const QString& sql, const Binds& binds) { return write(sql, binds, nullptr); }

int Database::write(const QString& sql, const Binds& binds, const QStringList* marks) {
    if (savepoint_.pending) setMarkedSavepoint();
    if (!keptTables_.isEmpty()) forgetKept(sql);
    return statement(sql, [&] {
        return run(sql, binds, true, [](QSqlQuery& q) { return q.numRowsAffected(); }, marks);
    });
}

// The statement text of an insert is made, and its names checked, once per
// table and column list; a message appends the same rows every time.
void Database::insert(const QString& table, const Binds& columns) {
    const Insert& statement = insertOf(table, columns, 1);
    write(statement.sql, columns, &statement.marks);
}

const Database::Insert& Database::insertOf(const QString& table, const Binds& columns, int rows) {
    qsizetype length = table.size() + 4;
    for (const auto& [column, value] : columns) length += 1 + column.size();
    QString key;
    key.reserve(length);
    key.append(table);
    for (const auto& [column, value] : columns) key.append(u' ').append(column);
    if (rows > 1) key.append(u'#').append(QString::number(rows));
    auto known = inserts_.find(key);
    if (known != inserts_.end()) return known->second;
    if (inserts_.size() >= MaxPrepared) inserts_.clear();
    requireIdentifier(table);
    QStringList names;
    for (const auto& [column, value] : columns) {
        requireIdentifier(column);
        names << column;
    }
    if (columns.empty())
        return inserts_.emplace(key, Insert{QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table), {}})
            .first->second;
    // One row is named by its columns; more rows add the row's number.
    QStringList marks, values;
    for (int r = 0; r < rows; ++r) {
        QStringList row;
        for (const QString& name : names) row << u':' + name + (rows > 1 ? u'_' + QString::number(r) : QString());
        marks += row;
        values << u'(' + row.join(u", ") + u')';
    }
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES %3").arg(table, names.join(u", "), values.join(u", "));
    return inserts_.emplace(key, Insert{sql, marks}).first->second;
}

// Cleared before it runs: the statement that sets it goes the way of any
// other, and a failure leaves it unset, which rollbackToSavepoint refuses.
void Database::setMarkedSavepoint() {
    savepoint_.pending = false;
    savepoint_.marked = false;
    control(queries::savepoint(dialect_));
    savepoint_.marked = true;
}

void Database::rollbackToSavepoint() {
    if (transactionOn_ == 0 || !savepoint_.marked)
        throw DatabaseError(QStringLiteral("Terug naar het begin van het bericht niet mogelijk"), DbFailure::Rejected);
    appended_.resize(std::min(appended_.size(), savepoint_.appended));
    if (savepoint_.pending) return;  // nothing reached the server since
    control(queries::rollbackToSavepoint(dialect_));
}

// A statement without values or result, kept prepared, that goes to the
// server as it stands: one that would set a savepoint or forget kept rows
// first must not.
void Database::control(const QString& sql) {
    statement(sql, [&] { return run(sql, {}, true, [](QSqlQuery&) { return 0; }); });
}

// The embedded driver takes the write lock at the start, so that a lock held
// elsewhere is met before anything is done rather than half way through;
// over ODBC the driver's own transaction calls switch automatic commits off
// and on.
bool Database::transactionStatement(const char* sqlite, bool (QSqlDatabase::*odbc)()) {
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    if (db.driverName() == Sqlite) {
        // Kept prepared, as the writing statements are: every message runs them.
        const QString sql = QString::fromLatin1(sqlite);
        QSqlQuery& q = prepared(sql);
        if (q.exec()) {
            q.finish();
            return true;
        }
        const DatabaseError failure = failureOf(q.lastError(), dialect_);
        prepared_.erase(sql);
        throw failure;
    }
    if ((db.*odbc)()) return true;
    throw failureOf(db.lastError(), dialect_, statesOf(db), connectionDead());
}

void Database::begin() {
    if (transactionOn_ != 0) throw KorvelError(QStringLiteral("Transactie is al geopend"));
    statement(QStringLiteral("BEGIN TRANSACTION"),
              [&] { return transactionStatement("BEGIN IMMEDIATE", &QSqlDatabase::transaction); });
    transactionOn_ = openings_;
    appended_.clear();
    savepoint_ = {};
    if (dialect_ != queries::Dialect::Sqlite) return;
    try {
        forgetStatementsOfAnOldSchema();
    } catch (...) {
        rollback();
        throw;
    }
}

// SQLite counts every change of its tables' definitions. The write lock that
// begin() holds keeps the count as it is until the commit.
void Database::forgetStatementsOfAnOldSchema() {
    const QString sql = QStringLiteral("PRAGMA schema_version");
    QSqlQuery& q = prepared(sql);
    if (!q.exec() || !q.next()) {
        const DatabaseError failure = failureOf(q.lastError(), dialect_);
        prepared_.erase(sql);
        throw failure;
    }
    const qint64 version = q.value(0).toLongLong();
    q.finish();
    if (version == schemaVersion_) return;
    prepared_.clear();
    // A statement that reads a table makes SQLite read the new definitions,
    // so that the next statement is prepared with them: one prepared with
    // the old ones and recompiled by SQLite as it runs changes its columns
    // under Qt's driver, which then writes past the end of its row.
    QSqlQuery reload(QSqlDatabase::database(connectionName_, false));
    if (!reload.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) throw failureOf(reload.lastError(), dialect_);
    schemaVersion_ = version;
}

void Database::commit() {
    if (transactionOn_ == 0) throw KorvelError(QStringLiteral("Geen transactie geopend"));
    savepoint_ = {};
    writeAppended();
    statement(QStringLiteral("COMMIT TRANSACTION"), [&] {
        transactionStatement("COMMIT", &QSqlDatabase::commit);
        crashpoint::step("na de commit op de database");
        if (!faultAfterCommit_) return;
        if (const QSqlError e = faultAfterCommit_(QStringLiteral("COMMIT TRANSACTION")); e.type() != QSqlError::NoError)
            throw failureOf(e, queries::Dialect::SqlServer);
    });
    transactionOn_ = 0;
}

// A connection that broke took its transaction with it; the server undoes it.
void Database::rollback() {
    const bool sameConnection = transactionOn_ != 0 && transactionOn_ == openings_ && isOpen();
    transactionOn_ = 0;
    appended_.clear();
    savepoint_ = {};
    if (!sameConnection) return;
    try {
        transactionStatement("ROLLBACK", &QSqlDatabase::rollback);
    } catch (const DatabaseError& e) {
        // Nothing was committed; a connection whose rollback fails is not trusted further.
        lastFailure_ = e.message();
        close();
        lost_ = true;
    }
}
