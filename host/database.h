#pragma once
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <utility>
#include <vector>

#include "queries.h"

class QSqlDatabase;
class Settings;

// Values bound to a statement's named placeholders (":imei" and so on; the
// colon may be left out). Values are always bound, never spliced into the
// statement text.
using Binds = std::vector<std::pair<QString, QVariant>>;
using Rows = std::vector<QSqlRecord>;

// The one connection to the dispatch database, chosen by
// xDatabaseSoort.Text: "SQL Server" through ODBC (driver xODBCDriver.Text),
// or "SQLite", a file standing in for it (xLoginDatabase.Text, relative to
// the program folder). Statements are written for SQL Server and run in the
// dialect of the data source that the connection reaches: over ODBC the one
// it reports itself to be (an SQLite file through the SQLite ODBC driver runs
// the SQLite dialect). The program never creates a table or a database file.
// Every failure throws KorvelError with the driver's message.
class Database {
public:
    // Login time-out and the time-out of every statement, in seconds.
    static constexpr int TimeoutSeconds = 30;

    explicit Database(Settings& settings, QString programFolder);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Builds the connection description from the current settings and opens
    // it; an open connection is closed first.
    void open();
    void close();
    bool isOpen() const;

    // The ODBC connection text for the current settings: every value between
    // braces with "}" doubled, so that ";" or "=" in a value stays part of it.
    // FreeTDS gets its protocol version fixed. The SQLite ODBC driver (tests)
    // gets the file that sqliteFile() names.
    QString odbcConnectionText() const;
    // The SQLite file that the current settings name.
    QString sqliteFile() const;
    bool isSqlite() const;
    // The dialect of the data source of the last opening.
    queries::Dialect dialect() const { return dialect_; }

    // Each statement opens the connection first when it is closed.
    Rows select(const QString& sql, const Binds& binds = {});
    // Answers the number of rows affected, -1 when the driver cannot tell.
    int exec(const QString& sql, const Binds& binds = {});
    // Appends one row setting exactly these columns; the others keep their
    // database defaults (identity, GUID, date).
    void insert(const QString& table, const Binds& columns);

private:
    void openSqlite();
    void openOdbc();
    void useDialectOfDataSource(QSqlDatabase& db);
    QString sqliteOdbcConnectionText() const;
    QString existingSqliteFile() const;

    QString connectionName_;
    Settings& settings_;
    QString programFolder_;
    queries::Dialect dialect_ = queries::Dialect::SqlServer;
};
