#include "host/log/guard.h"

#include "host/log/log.h"

void ApplicationEvents1Exception(Log& log, const QString& message) { log.Logger(QStringLiteral("M-> ") + message); }
