/*
 * Reads the values that drivers hand back into whole numbers, texts, exact decimals and local
 * date-times, and turns values into the form they are bound in. The per-column readers fetch the
 * value through valueOf and pass it to the shared converters decimalOf and dateTimeOf. exactWhole
 * is tried first, so an integer or a text holding one never goes through decimal parsing. A value
 * that cannot be read gives zero, an empty text or an invalid date-time rather than an exception.
 */
#include "host/db/dbvalues.h"
#include "host/base/secondtext.h"

#include <QLocale>
#include <algorithm>
#include <limits>

#include "host/base/errors.h"

namespace dbvalues {
namespace {
QVariant valueOf(const QSqlRecord& row, QAnyStringView column) { return row.value(column.toString()); }

bool isTextual(const QVariant& v) {
    const int type = v.metaType().id();
    return type == QMetaType::QString || type == QMetaType::QByteArray;
}

bool isFloatingPoint(const QVariant& v) {
    const int type = v.metaType().id();
    return type == QMetaType::Double || type == QMetaType::Float;
}

// A whole number of any integer type, or of a text that holds just one.
std::optional<qint64> exactWhole(const QVariant& v) {
    if (isFloatingPoint(v)) return std::nullopt;
    bool ok = false;
    // A text is trimmed first, so " 42 " gives 42; "4.5" fails toLongLong and falls through to the
    // decimal path.
    const qint64 n = isTextual(v) ? v.toString().trimmed().toLongLong(&ok) : v.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// The time as its fields say, as local time.
QDateTime asLocal(const QDateTime& t) { return t.isValid() ? QDateTime(t.date(), t.time()) : QDateTime(); }

QDateTime parseDateTime(const QString& text) {
    QString iso = text.trimmed();
    // A space between date and time is turned into the 'T' that ISO parsing expects at the
    // eleventh character.
    if (iso.size() > 10 && iso[10] == u' ') iso[10] = u'T';
    QDateTime t = QDateTime::fromString(iso, Qt::ISODateWithMs);
    // Tried second, for texts that the millisecond form does not read.
    if (!t.isValid()) t = QDateTime::fromString(iso, Qt::ISODate);
    return asLocal(t);
}
}  // namespace

bool isNull(const QSqlRecord& row, QAnyStringView column) { return valueOf(row, column).isNull(); }

qint64 wholeNumber(const QSqlRecord& row, QAnyStringView column) {
    const QVariant v = valueOf(row, column);
    if (v.isNull()) return 0;
    if (const auto whole = exactWhole(v)) return *whole;
    const Decimal d = decimalOf(v);
    qint64 m = d.mantissa();
    // Integer division truncates toward zero: mantissa -1250 with scale 2 gives -125, then -12,
    // not -13.
    for (int i = 0; i < d.scale(); ++i) m /= 10;  // toward zero
    return m;
}

int integer(const QSqlRecord& row, QAnyStringView column) {
    const qint64 n = wholeNumber(row, column);
    // A value past the int range is pinned to its edge, so 3000000000 becomes 2147483647.
    return int(std::clamp<qint64>(n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

QString text(const QSqlRecord& row, QAnyStringView column) {
    const QVariant v = valueOf(row, column);
    if (v.isNull()) return QStringLiteral("");
    // A double is formatted through decimalOf, so its text matches what decimal() gives for the
    // same column.
    if (isFloatingPoint(v)) return decimalOf(v).toString();
    return v.toString();
}

Decimal decimal(const QSqlRecord& row, QAnyStringView column) { return decimalOf(valueOf(row, column)); }

QDateTime dateTime(const QSqlRecord& row, QAnyStringView column) { return dateTimeOf(valueOf(row, column)); }

Decimal decimalOf(const QVariant& value) {
    if (value.isNull()) return {};
    // Whole values become a Decimal of scale 0 without any text round trip.
    if (const auto whole = exactWhole(value)) return Decimal(*whole, 0);
    // The shortest digits that read back to the same double, so 0.1 becomes "0.1" rather than its
    // long binary expansion.
    const QString text = isFloatingPoint(value) ? QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest)
                                                : value.toString().trimmed();
    try {
        return Decimal::parse(text);
    } catch (const KorvelError&) {
        // Text that Decimal::parse rejects reads as a default Decimal.
        return {};
    }
}

QDateTime dateTimeOf(const QVariant& value) {
    if (value.isNull()) return {};
    switch (value.metaType().id()) {
        case QMetaType::QDateTime:
            // The date and time fields are kept and any zone is dropped, so a value of 10:00 UTC
            // stays 10:00 local.
            return asLocal(value.toDateTime());
        case QMetaType::QDate:
            // A bare date reads as midnight of that day.
            return QDateTime(value.toDate(), QTime(0, 0));
        default:
            return isTextual(value) ? parseDateTime(value.toString()) : QDateTime();
    }
}

QVariant parameter(const Decimal& number) { return number.toString(); }

QVariant forBinding(const QVariant& value, queries::Dialect dialect) {
    const int type = value.metaType().id();
    // A null QString is bound as an empty, non-null text, so a NOT NULL text column gets "" rather
    // than NULL.
    if (type == QMetaType::QString && value.toString().isNull()) return QStringLiteral("");
    if (type == QMetaType::QDateTime && !value.isNull()) {
        // SQLite keeps the local date and time as text.
        thread_local SecondText sqliteText(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        if (dialect == queries::Dialect::Sqlite) return sqliteText.of(value.toDateTime());
        return asLocal(value.toDateTime());
    }
    return value;
}

}  // namespace dbvalues
