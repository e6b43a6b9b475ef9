#include "platform.h"
#include <QSysInfo>

namespace platform {
QString computerName() {
    QString name = QSysInfo::machineHostName().section(u'.', 0, 0).toUpper();
    if (name.isEmpty()) return QStringLiteral("(UNKNOWN)");
    return name.left(15);
}
}  // namespace platform
