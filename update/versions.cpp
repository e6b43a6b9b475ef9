#include "update/versions.h"
#include <QList>

namespace {
// The dot-separated numbers of a version; nothing when a part is not a number.
std::optional<QList<qulonglong>> numbersOf(const QString& version) {
    QList<qulonglong> numbers;
    for (const QString& part : version.split(u'.')) {
        if (part.isEmpty()) return std::nullopt;
        for (const QChar c : part)
            if (c < u'0' || c > u'9') return std::nullopt;  // no blanks, signs or other digits
        bool ok = false;
        numbers << part.toULongLong(&ok);
        if (!ok) return std::nullopt;  // too large
    }
    return numbers;
}
}  // namespace

bool isVersionNumber(const QString& version) { return numbersOf(version).has_value(); }

std::optional<int> compareVersions(const QString& a, const QString& b) {
    const auto x = numbersOf(a);
    const auto y = numbersOf(b);
    if (!x || !y) return std::nullopt;
    for (qsizetype i = 0; i < std::max(x->size(), y->size()); ++i) {
        const qulonglong p = x->value(i, 0), q = y->value(i, 0);
        if (p != q) return p < q ? -1 : 1;
    }
    return 0;
}

bool isNewerVersion(const QString& current, const QString& offered) {
    return compareVersions(offered, current) == 1;
}
