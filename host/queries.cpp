/*
 * Rewrites SQL for SQLite. A lone "EXEC sp_x :id" becomes an insert of 'sp_x' and the bound :id
 * into procedure_calls. Every len( becomes length(.
 */
#include "queries.h"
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

}  // namespace queries
