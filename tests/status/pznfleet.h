#pragma once
#include "tests/inbound/fleet.h"
#include <QDir>
#include <QFile>

// The small fleet on 1 February 2012 at 09:05:03, with the outgoing PZN
// folder "uit" set and the backup folder in place.
struct PznFleet : Fleet {
    PznFleet() {
        clock.set(QDateTime(QDate(2012, 2, 1), QTime(9, 5, 3)));
        QDir(folder()).mkpath(QStringLiteral("uit"));
        QDir(folder()).mkpath(QStringLiteral("PZNXML/BACKUPS/UIT"));
        set(QStringLiteral("xPZNUitgaand.Text"), outgoing());
    }
    QString outgoing() const { return folder() + QStringLiteral("uit"); }
    QString backups() const { return folder() + QStringLiteral("PZNXML/BACKUPS/UIT"); }
    // Every file of a folder (hidden ones too), by name.
    static QStringList files(const QString& dir) { return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    static QByteArray readAll(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A file in the outgoing folder.
    QByteArray sent(const QString& name) const { return readAll(outgoing() + u'/' + name); }
};
