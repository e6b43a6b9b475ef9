/*
 * Turns a DatabaseStatus into what the views show. wordOf gives the Dutch word for each condition,
 * and description adds the time and the reason when they are present. lampOn and lampWarning
 * together choose the lamp's colour.
 */
#include "host/runtime/databasestatus.h"

QString DatabaseStatus::wordOf(DatabaseCondition condition) {
    switch (condition) {
    case DatabaseCondition::Closed: return QStringLiteral("gesloten");
    case DatabaseCondition::Opening: return QStringLiteral("wordt geopend");
    case DatabaseCondition::Open: return QStringLiteral("open");
    case DatabaseCondition::Busy: return QStringLiteral("bezet");
    case DatabaseCondition::Silent: return QStringLiteral("antwoordt niet");
    case DatabaseCondition::Failed: return QStringLiteral("niet bereikbaar");
    }
    // Reached only for a value outside the listed conditions; it gives an empty word.
    return {};
}

QString DatabaseStatus::word() const { return wordOf(condition); }

QString DatabaseStatus::description() const {
    QString text = word();
    // For example, Busy since 10:02:03 with reason "x" reads "bezet sinds 10:02:03: x"; the time
    // part appears only when since is valid, and the reason only when it is not empty.
    if (since.isValid()) text += QStringLiteral(" sinds ") + since.toString(QStringLiteral("HH:mm:ss"));
    if (!reason.isEmpty()) text += QStringLiteral(": ") + reason;
    return text;
}

bool DatabaseStatus::lampOn() const {
    return condition == DatabaseCondition::Open || condition == DatabaseCondition::Busy ||
           condition == DatabaseCondition::Silent;
}

bool DatabaseStatus::lampWarning() const {
    // Opening warns without lighting the lamp; Busy and Silent both light it and warn.
    return condition == DatabaseCondition::Busy || condition == DatabaseCondition::Silent ||
           condition == DatabaseCondition::Opening;
}
