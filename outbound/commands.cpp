#include "commands.h"

namespace commands {
QString envelope(const QString& address, const QString& commandCode, const QString& body) {
    return QStringLiteral("_CS_RDT2_MS") + address + commandCode + u'[' + body + u']';
}
QString reset(const QString& vehicleNumber) { return envelope(vehicleNumber, QStringLiteral("00002"), {}); }
}  // namespace commands
