/*
 * Builds journal paths in one folder and dumps the log there once it grows past a given number of
 * lines.
 */
#include "host/log/journalfolder.h"

#include <QDir>

#include "host/log/guard.h"
#include "host/log/journal.h"
#include "host/log/log.h"
#include "host/runtime/clock.h"

QString JournalFolder::journalPath(const QString& name) const {
    return folder_ + u'/' + name + journalStamp(clock_.now()) + QStringLiteral(".TXT");
}

void JournalFolder::dumpLogAbove(qsizetype lines, const QString& name) {
    if (log_.count() <= lines) return;
    // The count is taken before the dump empties the log, so the note that follows gives the
    // number of lines saved.
    const qsizetype count = log_.count();
    guarded(log_, [&] {
        const QString path = log_.dump(journalPath(name), true);
        log_.Logger(QStringLiteral("M-> %1 logregels bewaard in %2").arg(count).arg(QDir::toNativeSeparators(path)));
    });
}
