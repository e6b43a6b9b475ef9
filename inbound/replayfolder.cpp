/*
 * Feeds journal files back into the inbound queue. Files placed in Herhalen below the journal
 * folder are picked up by readAll once they have stopped changing. Each is moved to Verwerkt under
 * a free name, and every non-empty line is appended as a message. seen_ keeps the size and time
 * last observed for each file between calls. A file is replayed only when those have stayed the
 * same for kSettleSeconds.
 */
#include "inbound/replayfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "host/base/codepage.h"
#include "host/log/guard.h"
#include "host/log/journalfolder.h"
#include "host/log/log.h"
#include "host/runtime/clock.h"
#include "link/messagequeue.h"
#include "inbound/failedmessages.h"

QString ReplayFolder::folder() const { return journals_.path() + QStringLiteral("/Herhalen"); }

QString ReplayFolder::doneFolder() const { return folder() + QStringLiteral("/Verwerkt"); }

void ReplayFolder::readAll() {
    const QDir dir(folder());
    if (!dir.exists()) return;
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    // Drops entries for files that have left the folder, so that seen_ does not keep names that
    // are gone.
    for (auto it = seen_.begin(); it != seen_.end();) it = names.contains(it.key()) ? std::next(it) : seen_.erase(it);
    for (const QString& name : names) {
        if (!settled(name)) continue;
        // Forgotten before the replay, so a replayed name that shows up again starts its settling
        // afresh.
        seen_.remove(name);
        QDir().mkpath(doneFolder());
        guarded(log_, [&] { replay(name); });
    }
}

// A file is settled when its size and time are those of kSettleSeconds ago.
bool ReplayFolder::settled(const QString& name) {
    const QFileInfo info(folder() + u'/' + name);
    const QDateTime now = clock_.now();
    Seen& seen = seen_[name];
    if (seen.size != info.size() || seen.modified != info.lastModified()) {
        // Any change restarts the wait from now.
        seen = {info.size(), info.lastModified(), now};
        return false;
    }
    return seen.since.secsTo(now) >= kSettleSeconds;
}

// A name in the done folder that no earlier file took.
QString ReplayFolder::freeName(const QString& name) const {
    QString target = doneFolder() + u'/' + name;
    // When report.txt is taken, the name tried next is report.txt.2, then report.txt.3, and so on.
    for (int n = 2; QFile::exists(target); ++n) target = doneFolder() + u'/' + name + u'.' + QString::number(n);
    return target;
}

void ReplayFolder::replay(const QString& name) {
    const QString target = freeName(name);
    // Moving the file before queueing its lines takes it out of Herhalen, so a later call does not
    // read it again.
    if (!QFile::rename(folder() + u'/' + name, target))
        throw KorvelError(QStringLiteral("Herhalen: bestand %1 kan niet worden verplaatst").arg(name));
    QFile file(target);
    file.open(QIODevice::ReadWrite);  // the time is set through an open file; reading needs no write access
    file.setFileTime(clock_.now(), QFileDevice::FileModificationTime);
    file.close();
    if (!file.open(QIODevice::ReadOnly))
        throw KorvelError(
            QStringLiteral("Herhalen: bestand %1 kan niet worden gelezen").arg(QDir::toNativeSeparators(target)));
    qsizetype count = 0;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        // Lines may end in CR LF or in LF alone; the CR is cut and empty lines are skipped.
        const QByteArray bytes = raw.endsWith('\r') ? raw.chopped(1) : raw;
        if (bytes.isEmpty()) continue;
        // messageOf drops the tab, time and failure that record() appends and reads the escapes
        // back, so a MISLUKT file can be replayed as it is.
        inbound_.append(FailedMessages::messageOf(fromCp1252(bytes)));
        ++count;
    }
    log_.Logger(QStringLiteral("M-> Herhalen: %1 berichten uit %2 in de wachtrij gezet; bestand verplaatst naar %3")
                        .arg(count)
                        .arg(name, QDir::toNativeSeparators(target)));
}
