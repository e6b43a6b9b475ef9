#include "host/db/queries.h"
#include <QRegularExpression>

namespace queries {

QString forSqlite(const QString& sql) {
    static const QRegularExpression len(QStringLiteral("\\blen\\s*\\("), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression call(QStringLiteral("^\\s*EXEC\\s+(\\w+)\\s+(:\\w+)\\s*$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto m = call.match(sql);
    if (m.hasMatch())
        return QStringLiteral("INSERT INTO procedure_calls (proc_naam, proc_argument) VALUES ('%1', %2)")
            .arg(m.captured(1), m.captured(2));
    QString mapped = sql;
    return mapped.replace(len, QStringLiteral("length("));
}

std::optional<Dialect> dialectOfDbms(const QString& dbmsName) {
    const QString name = dbmsName.trimmed();
    if (name.compare(QLatin1String("Microsoft SQL Server"), Qt::CaseInsensitive) == 0) return Dialect::SqlServer;
    if (name.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0) return Dialect::Sqlite;
    return std::nullopt;
}

QString inDialect(const QString& sql, Dialect dialect) { return dialect == Dialect::Sqlite ? forSqlite(sql) : sql; }

}  // namespace queries
