/*
 * Logs a failure's message behind "M-> ", going through the spell when one is given so that a
 * lasting condition is logged once.
 */
#include "host/log/guard.h"

#include "host/log/log.h"

void ApplicationEvents1Exception(Log& log, const QString& message, const QString& spell) {
    const QString line = QStringLiteral("M-> ") + message;
    if (spell.isEmpty())
        log.Logger(line);
    else
        log.spellLine(spell, line);
}
