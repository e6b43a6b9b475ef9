#include "replayfolder.h"

#include <QDir>
#include <QFile>

#include "../host/codepage.h"
#include "../host/context.h"
#include "../link/messagequeue.h"
#include "failedmessages.h"

QString ReplayFolder::folder() const { return ctx_.journaalMap + QStringLiteral("/Herhalen"); }

QString ReplayFolder::doneFolder() const { return folder() + QStringLiteral("/Verwerkt"); }

void ReplayFolder::readAll() {
    const QDir dir(folder());
    if (!dir.exists()) return;
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    if (names.isEmpty()) return;
    QDir().mkpath(doneFolder());
    for (const QString& name : names) ctx_.guarded([&] { replay(name); });
}

// A name in the done folder that no earlier file took.
QString ReplayFolder::freeName(const QString& name) const {
    QString target = doneFolder() + u'/' + name;
    for (int n = 2; QFile::exists(target); ++n) target = doneFolder() + u'/' + name + u'.' + QString::number(n);
    return target;
}

void ReplayFolder::replay(const QString& name) {
    const QString target = freeName(name);
    if (!QFile::rename(folder() + u'/' + name, target))
        throw KorvelError(QStringLiteral("Herhalen: bestand %1 kan niet worden verplaatst").arg(name));
    QFile file(target);
    if (!file.open(QIODevice::ReadOnly))
        throw KorvelError(
            QStringLiteral("Herhalen: bestand %1 kan niet worden gelezen").arg(QDir::toNativeSeparators(target)));
    qsizetype count = 0;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QByteArray bytes = raw.endsWith('\r') ? raw.chopped(1) : raw;
        if (bytes.isEmpty()) continue;
        inbound_.append(FailedMessages::messageOf(fromCp1252(bytes)));
        ++count;
    }
    ctx_.log.Logger(QStringLiteral("M-> Herhalen: %1 berichten uit %2 in de wachtrij gezet; bestand verplaatst naar %3")
                        .arg(count)
                        .arg(name, QDir::toNativeSeparators(target)));
}
