/*
 * Holds one named Qt SQL connection to either an SQLite file or an ODBC data source, chosen from
 * the settings at each opening. Every statement goes through prepared, which rewrites SQL Server
 * syntax for SQLite, binds the values by name and throws KorvelError with the driver's text on any
 * failure. select and exec open the connection first when it is closed. select reads every row
 * before returning; insert builds its statement from the column names and binds the values.
 */
#include "database.h"
#include "errors.h"
#include "settings.h"
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace {
// ODBC attribute values go between braces, with "}" doubled, so that ";" or
// "=" in a password cannot change the meaning of the connection text.
QString odbcValue(const QString& v) {
    // A value a}b becomes {a}}b}, so a brace inside the value cannot end it early.
    QString s = v;
    s.replace(u'}', QStringLiteral("}}"));
    return u'{' + s + u'}';
}

QString errorText(const QSqlError& e) {
    QString t = e.text().trimmed();
    return t.isEmpty() ? QStringLiteral("Onbekende databasefout") : t;
}

// Maps a statement written for SQL Server onto SQLite where the two differ.
QString sqliteDialect(QString sql) {
    // The word boundary leaves names that end in len, such as strlen(, untouched.
    static const QRegularExpression len(QStringLiteral("\\blen\\s*\\("), QRegularExpression::CaseInsensitiveOption);
    sql.replace(len, QStringLiteral("length("));
    static const QRegularExpression exec(QStringLiteral("^\\s*EXEC\\s+(\\w+)\\s+(.*)$"),
                                         QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    auto m = exec.match(sql);
    // With one argument, EXEC log_it 5 becomes INSERT INTO procedure_calls (proc_naam,
    // proc_argument) VALUES ('log_it', 5); the argument text goes into the statement as it stands.
    if (m.hasMatch())  // procedures do not exist in SQLite: the call is recorded
        sql = QStringLiteral("INSERT INTO procedure_calls (proc_naam, proc_argument) VALUES ('%1', %2)")
                  .arg(m.captured(1), m.captured(2).trimmed());
    return sql;
}
}  // namespace

// A fresh UUID in the name keeps each instance's connection apart in Qt's global list of
// connections.
Database::Database(Settings& settings, QString programFolder)
    : connectionName_(QStringLiteral("korvel-") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      settings_(settings), programFolder_(std::move(programFolder)) {}

Database::~Database() {
    close();
    QSqlDatabase::removeDatabase(connectionName_);
}

bool Database::isSqlite() const { return settings_.text(QStringLiteral("xDatabaseSoort.Text")) == QLatin1String("SQLite"); }

QString Database::odbcConnectionText() const {
    auto s = [&](const char* n) { return settings_.text(QString::fromLatin1(n)); };
    return QStringLiteral("DRIVER=") + odbcValue(s("xODBCDriver.Text")) + QStringLiteral(";SERVER=") +
           odbcValue(s("xLoginServer.Text")) + QStringLiteral(";DATABASE=") + odbcValue(s("xLoginDatabase.Text")) +
           QStringLiteral(";UID=") + odbcValue(s("xLoginSQL.Text")) + QStringLiteral(";PWD=") +
           odbcValue(s("xPaswoordSQL.Text")) + QStringLiteral(";");
}

void Database::open() {
    close();
    // Removing the old registration first lets addDatabase take the same name again.
    QSqlDatabase::removeDatabase(connectionName_);
    if (isSqlite()) {
        QString file = settings_.text(QStringLiteral("xLoginDatabase.Text"));
        // Plain concatenation: programFolder_ must end with a separator for the path to come out
        // right.
        if (QFileInfo(file).isRelative()) file = programFolder_ + file;
        // Checked before opening, because SQLite would otherwise create a new, empty file.
        if (file.isEmpty() || !QFileInfo(file).isFile())
            throw KorvelError(QStringLiteral("Databasebestand niet gevonden: ") + file);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
        db.setDatabaseName(file);
        // 30000 ms matches TimeoutSeconds: a locked file is waited on for 30 s before the
        // statement fails.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
        if (!db.open()) throw KorvelError(errorText(db.lastError()));
        return;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), connectionName_);
    db.setDatabaseName(odbcConnectionText());
    db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=30;SQL_ATTR_CONNECTION_TIMEOUT=30"));
    if (!db.open()) throw KorvelError(errorText(db.lastError()));
}

void Database::close() {
    if (!QSqlDatabase::contains(connectionName_)) return;
    // With false, the handle is fetched without opening the connection.
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    if (db.isOpen()) db.close();
}

bool Database::isOpen() const {
    return QSqlDatabase::contains(connectionName_) && QSqlDatabase::database(connectionName_, false).isOpen();
}

namespace {
QVariant boundValue(const QVariant& v, bool sqlite) {
    // SQLite gets date-times as text in this format, to whole seconds; other drivers get the value
    // unchanged.
    if (sqlite && v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return v;
}

QSqlQuery prepared(const QString& connection, const QString& sql, const Binds& binds, bool sqlite) {
    QSqlQuery q(QSqlDatabase::database(connection, false));
    // Forward-only lets the driver hand over rows without keeping them for scrolling back.
    q.setForwardOnly(true);
    if (!q.prepare(sqlite ? sqliteDialect(sql) : sql)) throw KorvelError(errorText(q.lastError()));
    for (const auto& [name, value] : binds) q.bindValue(name, boundValue(value, sqlite));
    if (!q.exec()) throw KorvelError(errorText(q.lastError()));
    return q;
}
}  // namespace

Rows Database::select(const QString& sql, const Binds& binds) {
    if (!isOpen()) open();
    QSqlQuery q = prepared(connectionName_, sql, binds, isSqlite());
    Rows rows;
    while (q.next()) rows.push_back(q.record());
    return rows;
}

void Database::exec(const QString& sql, const Binds& binds) {
    if (!isOpen()) open();
    prepared(connectionName_, sql, binds, isSqlite());
}

void Database::insert(const QString& table, const Binds& columns) {
    QStringList names, marks;
    Binds binds;
    for (const auto& [column, value] : columns) {
        names << column;
        marks << u':' + column;
        binds.emplace_back(u':' + column, value);
    }
    // The column names go into the text and the values stay bound: columns a=1 and b=2 on table t
    // give INSERT INTO t (a, b) VALUES (:a, :b).
    exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(u", "), marks.join(u", ")), binds);
}
