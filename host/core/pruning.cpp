/*
 * Removes old files at most once per calendar day. pruneIfDue compares the clock's date with the
 * last day it ran. prune walks each kind's folder and deletes files whose names match that kind's
 * pattern and whose modification time lies before now minus BewaarDagen.Text days.
 */
#include "host/core/pruning.h"

#include <QDir>
#include <QFileInfo>

#include "host/log/log.h"
#include "host/runtime/clock.h"
#include "host/settings/settings.h"

bool Pruning::pruneIfDue() {
    const QDate today = clock_.now().date();
    // lastDay_ starts as a null QDate, which never equals a real date, so the first call always
    // prunes.
    if (lastDay_ == today) return false;
    lastDay_ = today;
    prune();
    return true;
}

int Pruning::prune() {
    const int days = settings_.integer(QStringLiteral("BewaarDagen.Text"));
    // Example: with 7 days at 10 March 12:00, a file modified 3 March 11:59 goes; one modified at
    // 12:00 stays.
    const QDateTime oldestKept = clock_.now().addDays(-days);
    int removed = 0, kept = 0;
    for (const Kind& kind : kinds_) {
        QDir dir(kind.folder);
        for (const QFileInfo& file : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
            if (!kind.names.match(file.fileName()).hasMatch() || file.lastModified() >= oldestKept) continue;
            // A file that cannot be removed is only counted and logged; it is tried again at the
            // next day's prune.
            ++(dir.remove(file.fileName()) ? removed : kept);
        }
    }
    if (removed > 0)
        log_.Logger(QStringLiteral("M-> Opgeruimd: %1 bestanden ouder dan %2 dagen verwijderd").arg(removed).arg(days));
    if (kept > 0)
        log_.Logger(QStringLiteral("M-> Opruimen: %1 bestanden ouder dan %2 dagen konden niet worden verwijderd")
                            .arg(kept)
                            .arg(days));
    return removed;
}
