/*
 * Forms journal time stamps and writes journal lines as one whole file through QSaveFile, throwing
 * KorvelError when any step fails.
 */
#include "journal.h"
#include "codepage.h"
#include "errors.h"
#include <QSaveFile>

QString journalStamp(const QDateTime& t) {
    return t.toString(QStringLiteral("ddMMyyhhmmss")) + QString::number(t.date().month()) +
           QString::number(t.time().second());
}

void writeJournal(const QString& path, const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines) bytes += toCp1252(line) + "\r\n";
    writeWhole(path, bytes);
}

void writeWhole(const QString& path, const QByteArray& bytes, std::optional<QFileDevice::Permissions> permissions) {
    QSaveFile file(path);
    const bool opened = file.open(QIODevice::WriteOnly);
    // Each step runs only if the one before succeeded; without commit() the new bytes are
    // discarded and an existing file keeps its content.
    if (!opened || (permissions && !file.setPermissions(*permissions)) || file.write(bytes) != bytes.size() ||
        !file.commit())
        throw KorvelError(QStringLiteral("Kan bestand %1 niet schrijven: %2").arg(path, file.errorString()));
}
