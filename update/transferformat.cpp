/*
 * Formats sizes, percentages, speeds and durations for the download window, with Dutch grouping
 * and a decimal comma. formatSize chooses bytes, KB, MB or GB in steps of 1024, and inUnit rounds
 * up so that nothing shows smaller than it is. The other texts build on formatSize and clockText.
 */
#include "update/transferformat.h"
#include <QLocale>

namespace {
const QLocale& dutch() {
    static const QLocale locale(QLocale::Dutch, QLocale::Netherlands);
    return locale;
}

QString grouped(qint64 n) { return dutch().toString(n); }

// Bytes in a unit, rounded up so that no file is shown smaller than it is:
// whole units from 100 on or when exact, else with one decimal ("2,9").
QString inUnit(qint64 bytes, qint64 unit, const QString& name) {
    // Tenths rounded up: 3,000,000 bytes in MB give (30,000,000 + 1,048,575) / 1,048,576 = 29
    // tenths, shown as "2,9 MB".
    const qint64 tenths = (bytes * 10 + unit - 1) / unit;
    // From 100 units on, or when the tenths end in 0, whole units rounded up: 2048 bytes give 20
    // tenths and so "2 KB".
    if (tenths >= 1000 || tenths % 10 == 0) return grouped((bytes + unit - 1) / unit) + name;
    return dutch().toString(double(tenths) / 10.0, 'f', 1) + name;
}
}  // namespace

QString formatSize(qint64 bytes) {
    constexpr qint64 kb = 1024, mb = kb * 1024, gb = mb * 1024;
    // Zero and negative sizes both show as "0 B".
    if (bytes <= 0) return QStringLiteral("0 B");
    // Up to and including 1024 bytes in bytes, so 1024 shows as "1.024 B".
    if (bytes <= kb) return grouped(bytes) + QStringLiteral(" B");
    if (bytes <= mb) return inUnit(bytes, kb, QStringLiteral(" KB"));
    if (bytes <= gb) return inUnit(bytes, mb, QStringLiteral(" MB"));
    return inUnit(bytes, gb, QStringLiteral(" GB"));
}

int percentReceived(qint64 received, qint64 total) {
    if (total <= 0 || received <= 0) return 0;
    // Whole percent rounded down and capped at 100: 50 of 200 give 25, and 300 of 200 give 100.
    return int(std::min<qint64>(100, received * 100 / total));
}

QString transferText(qint64 received, qint64 total) {
    return formatSize(received) + QStringLiteral(" van ") + formatSize(total) + QStringLiteral(" (") +
           QString::number(percentReceived(received, total)) + QStringLiteral("%)");
}

QString speedText(qint64 received, qint64 elapsedMs) {
    // Whole bytes per second: 5000 bytes in 2000 ms give 2500, shown as "2,5 KB/s".
    const qint64 perSecond = elapsedMs > 0 ? received * 1000 / elapsedMs : 0;
    return formatSize(perSecond) + QStringLiteral("/s");
}

QString clockText(qint64 ms) {
    // Negative times count as 0, and hours do not wrap: 90,061,000 ms give "25:01:01".
    const qint64 s = std::max<qint64>(0, ms) / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString remainingText(qint64 elapsedMs, qint64 received, qint64 total) {
    if (received <= 0) return {};
    const qint64 missing = std::max<qint64>(0, total - received);
    // Worked in doubles: 10,000 ms with 25 of 100 bytes received leave 30,000 ms, "00:00:30"; more
    // received than the total gives "00:00:00".
    return clockText(qint64(double(elapsedMs) * double(missing) / double(received)));
}
