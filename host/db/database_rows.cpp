// The parts of the connection that spare round trips: rows appended for the
// commit, savepoints set only when needed, and look-ups kept for a while.
#include "host/db/database.h"

#include <QSqlQuery>
#include <algorithm>
#include <bit>
#include <chrono>

#include "host/base/errors.h"

namespace {
qint64 steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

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

// Rows of the same table and columns go together, in their order; rows of
// other kinds in between keep their own order.
void Database::writeAppended() {
    std::vector<Appended> rows = std::exchange(appended_, {});
    while (!rows.empty()) {
        const QString table = rows.front().table;
        const auto sameKind = [&](const Appended& a) {
            if (a.table != table || a.columns.size() != rows.front().columns.size()) return false;
            for (size_t i = 0; i < a.columns.size(); ++i)
                if (a.columns[i].first != rows.front().columns[i].first) return false;
            return true;
        };
        const auto others = std::stable_partition(rows.begin(), rows.end(), sameKind);
        const size_t count = size_t(others - rows.begin());
        const int most = rowsPerStatement(rows.front().columns.size());
        for (size_t done = 0; done < count;) {
            const int n = int(std::bit_floor(std::min<size_t>(size_t(most), count - done)));
            Binds values;
            values.reserve(size_t(n) * rows.front().columns.size());
            for (size_t r = done; r < done + size_t(n); ++r)
                values.insert(values.end(), rows[r].columns.begin(), rows[r].columns.end());
            const Insert& statement = insertOf(table, rows.front().columns, n);
            write(statement.sql, values, &statement.marks);
            done += size_t(n);
        }
        rows.erase(rows.begin(), others);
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
