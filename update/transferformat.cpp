#include "transferformat.h"
#include <QLocale>

namespace {
QString grouped(qint64 n) {
    QLocale dutch(QLocale::Dutch, QLocale::Netherlands);
    return dutch.toString(n);
}
}  // namespace

QString formatSize(qint64 bytes) {
    constexpr qint64 kb = 1024, mb = kb * 1024, gb = mb * 1024;
    if (bytes <= 0) return QStringLiteral("0 B");
    if (bytes <= kb) return grouped(bytes) + QStringLiteral(" B");
    if (bytes <= mb) return grouped(bytes / kb) + QStringLiteral(" KB");
    if (bytes <= gb) return grouped(bytes / mb) + QStringLiteral(" MB");
    return grouped(bytes / gb) + QStringLiteral(" GB");
}

int percentReceived(qint64 received, qint64 total) {
    if (total <= 0 || received <= 0) return 0;
    return int(std::min<qint64>(100, received * 100 / total));
}

QString transferText(qint64 received, qint64 total) {
    return formatSize(received) + QStringLiteral(" of ") + formatSize(total) + QStringLiteral(" (") +
           QString::number(percentReceived(received, total)) + QStringLiteral("%)");
}

QString speedText(qint64 received, qint64 elapsedMs) {
    const qint64 perSecond = elapsedMs > 0 ? received * 1000 / elapsedMs : 0;
    return formatSize(perSecond) + QStringLiteral("/sec");
}

QString clockText(qint64 ms) {
    const qint64 s = std::max<qint64>(0, ms) / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString remainingText(qint64 elapsedMs, qint64 received, qint64 total) {
    if (received <= 0) return {};
    const qint64 missing = std::max<qint64>(0, total - received);
    return clockText(qint64(double(elapsedMs) * double(missing) / double(received)));
}
