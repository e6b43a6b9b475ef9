// The parts of the connection that spare round trips: rows appended for the
// commit, savepoints set only when needed, and look-ups kept for a while.
#include "host/db/database.h"

#include <QSqlQuery>
#include <algorithm>
#include <bit>

#include "host/base/errors.h"
#include "host/runtime/clock.h"

namespace {
// The rows of one statement: a power of two, so that a few statement texts
// per table serve any number of rows, and at most 999 values, the oldest
// limit of the embedded database.
int rowsPerStatement(size_t columns) {
    const size_t most = std::clamp<size_t>(999 / std::max<size_t>(columns, 1), 1, 64);
    return int(std::bit_floor(most));
}

// The look-ups the connection keeps; more means a caller keys by something
// that never repeats, and all is forgotten.
constexpr size_t MaxKept = 10000;
}  // namespace

void Database::append(const QString& table, const Binds& columns) {
    if (transactionOn_ == 0) return insert(table, columns);
    appended_.push_back({table, columns});
}

// The rows of a table go together and keep their order among themselves,
// so that their identities follow the order in which they were appended;
// rows of one table with other columns in between start a new statement.
void Database::writeAppended() {
    std::vector<Appended> rows = std::exchange(appended_, {});
    const auto sameColumns = [](const Appended& a, const Appended& b) {
        if (a.columns.size() != b.columns.size()) return false;
        for (size_t i = 0; i < a.columns.size(); ++i)
            if (a.columns[i].first != b.columns[i].first) return false;
        return true;
    };
    while (!rows.empty()) {
        const QString table = rows.front().table;
        const auto others =
            std::stable_partition(rows.begin(), rows.end(), [&](const Appended& a) { return a.table == table; });
        for (auto run = rows.begin(); run != others;) {
            auto end = run;
            while (end != others && sameColumns(*end, *run)) ++end;
            writeRows(run, end);
            run = end;
        }
        rows.erase(rows.begin(), others);
    }
}

// Rows of one table and the same columns, in statements of as many rows as
// may be, each statement kept prepared.
void Database::writeRows(std::vector<Appended>::const_iterator first, std::vector<Appended>::const_iterator last) {
    const Binds& columns = first->columns;
    const int most = rowsPerStatement(columns.size());
    while (first != last) {
        const int n = int(std::bit_floor(std::min<size_t>(size_t(most), size_t(last - first))));
        Binds values;
        values.reserve(size_t(n) * columns.size());
        for (int r = 0; r < n; ++r, ++first) values.insert(values.end(), first->columns.begin(), first->columns.end());
        const Insert& statement = insertOf(first[-1].table, columns, n);
        write(statement.sql, values, &statement.marks);
    }
}

void Database::savepoint() {
    if (transactionOn_ == 0) throw KorvelError(QStringLiteral("Geen transactie geopend"));
    savepoint_ = {appended_.size(), true, true};
}

Rows Database::selectKept(const QString& table, const QString& sql, const Binds& binds) {
    QString key = sql;
    for (const auto& [name, value] : binds) key.append(u'\x1f').append(value.toString());
    const qint64 now = steadyMs();
    if (const auto found = kept_.find(key); found != kept_.end()) {
        if (now - found->second.readAt < keptForMs_) return found->second.rows;
        kept_.erase(found);
    }
    Rows rows = select(sql, binds);
    if (rows.empty()) return rows;
    if (kept_.size() >= MaxKept) kept_.clear();
    kept_.emplace(key, Kept{table, rows, now});
    if (!keptTables_.contains(table)) keptTables_.push_back(table);
    return rows;
}

// Every write asks, so only the few tables kept are looked for in its text.
void Database::forgetKept(const QString& sql) {
    for (auto table = keptTables_.begin(); table != keptTables_.end();) {
        if (!sql.contains(*table, Qt::CaseInsensitive)) {
            ++table;
            continue;
        }
        std::erase_if(kept_, [&](const auto& entry) { return entry.second.table == *table; });
        table = keptTables_.erase(table);
    }
}
