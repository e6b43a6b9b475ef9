#pragma once
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <utility>
#include <vector>

class Settings;

// Values bound to a statement's named placeholders (":imei" and so on).
// Values are always bound, never spliced into the statement text.
using Binds = std::vector<std::pair<QString, QVariant>>;
using Rows = std::vector<QSqlRecord>;

// The one connection to the dispatch database (SQL Server through ODBC, or
// an SQLite file as the embedded stand-in), chosen by xDatabaseSoort.Text.
// Statements are written for SQL Server; the dialect layer maps them where
// SQLite differs. Every failure throws KorvelError with the driver's message.
class Database {
public:
    explicit Database(Settings& settings, QString programFolder);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Builds the connection description from the settings and opens it.
    void open();
    void close();
    bool isOpen() const;

    // The ODBC connection text for the current settings.
    QString odbcConnectionText() const;

    // Each statement opens the connection first when it is closed.
    Rows select(const QString& sql, const Binds& binds = {});
    void exec(const QString& sql, const Binds& binds = {});
    // Appends one row setting exactly these columns; the others keep their
    // database defaults.
    void insert(const QString& table, const Binds& columns);

    bool isSqlite() const;

private:
    QString connectionName_;
    Settings& settings_;
    QString programFolder_;
};
