#include "versions.h"
#include <QList>
#include <optional>

namespace {
// The dot-separated numbers of a version; nothing when a part is not a number.
std::optional<QList<qulonglong>> numbersOf(const QString& version) {
    QList<qulonglong> numbers;
    for (const QString& part : version.split(u'.')) {
        bool ok = false;
        const qulonglong n = part.toULongLong(&ok);
        if (!ok) return std::nullopt;
        numbers << n;
    }
    return numbers;
}

bool olderAsNumbers(const QString& offered, const QString& current) {
    const auto a = numbersOf(offered);
    const auto b = numbersOf(current);
    if (!a || !b) return false;
    QList<qulonglong> x = *a, y = *b;
    while (x.size() < y.size()) x << 0;  // 9.1 is 9.1.0.0
    while (y.size() < x.size()) y << 0;
    return x < y;
}
}  // namespace

bool isNewerVersion(const QString& current, const QString& offered) {
    return current < offered && !olderAsNumbers(offered, current);
}
