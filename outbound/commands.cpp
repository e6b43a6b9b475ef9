#include "commands.h"
#include "korvelfunctions.h"

namespace commands {
QString envelope(const QString& address, const QString& commandCode, const QString& body) {
    return QStringLiteral("_CS_RDT2_MS") + address + commandCode + u'[' + body + u']';
}

QString rideAddress(const QString& wagImei) { return KorvelFunctions::PadZeroLeft(wagImei.right(3), 3); }

QString chatAddress(const QString& wagImei, const QString& prefix) {
    if (prefix.isEmpty()) return wagImei;
    return QString(wagImei).remove(prefix, Qt::CaseSensitive);
}

QString ride(const QString& wagImei, const QString& body) {
    return envelope(rideAddress(wagImei), QStringLiteral("01021"), body);
}

QString withdrawal(const QString& wagImei, const QString& prefix, qint32 rideNumber) {
    return envelope(chatAddress(wagImei, prefix), QStringLiteral("01020"), KorvelFunctions::IntToZeroPadded(rideNumber, 6));
}

QString chat(const QString& wagImei, const QString& prefix, const QString& text) {
    return envelope(chatAddress(wagImei, prefix), QStringLiteral("01010"), text);
}

QString reset(const QString& vehicleNumber) { return envelope(vehicleNumber, QStringLiteral("00002"), {}); }
}  // namespace commands
