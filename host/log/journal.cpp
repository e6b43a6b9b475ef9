/*
 * Writes files so that readers never see a partial one. The bytes go first to a random "~….tmp"
 * name in the target folder and are then renamed into place: under a new free name (writeNewFile,
 * writeJournal) or over the old file (writeWhole, through QSaveFile). removeUnfinishedFiles
 * removes only names that match temporaryPath's exact form. Failures are thrown as KorvelError
 * with the path in native separators.
 */
#include "host/log/journal.h"
#include "host/base/codepage.h"
#include "host/base/errors.h"
#include "host/base/textrules.h"
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>

namespace {
// Further names a journal tries after its own before the write is given up.
constexpr int kJournalNames = 1000;

// A name in folder for a file being written, that readers of the folder pass
// over: it starts with "~" and ends in ".tmp".
QString temporaryPath(const QString& folder) {
    // 64 random bits are written as exactly 16 lower-case hex digits, zero-padded, which is the
    // form temporaryName matches.
    const quint64 random = QRandomGenerator::global()->generate64();
    return QDir(folder).filePath(QStringLiteral("~%1.tmp").arg(random, 16, 16, QChar(u'0')));
}

const QRegularExpression& temporaryName() {
    // The pattern is anchored, so other names that merely start with "~" and end in ".tmp" are
    // left alone.
    static const QRegularExpression name(QRegularExpression::anchoredPattern(QStringLiteral("~[0-9a-f]{16}\\.tmp")));
    return name;
}

// Saves bytes as the whole file at path (see writeWhole); answers why it
// failed, nothing when it was written.
std::optional<QString> saveWhole(const QString& path, const QByteArray& bytes,
                                 std::optional<QFileDevice::Permissions> permissions) {
    QSaveFile file(path);
    const bool opened = file.open(QIODevice::WriteOnly);
    if (!opened || (permissions && !file.setPermissions(*permissions)) || file.write(bytes) != bytes.size() ||
        !file.commit())
        return file.errorString();
    return std::nullopt;
}

KorvelError notWritten(const QString& path, const QString& reason) {
    return KorvelError(QStringLiteral("Kan bestand %1 niet schrijven: %2").arg(QDir::toNativeSeparators(path), reason));
}
}  // namespace

QString journalStamp(const QDateTime& t) {
    return t.toString(QStringLiteral("ddMMyyhhmmss")) + QString::number(t.date().month()) +
           QString::number(t.time().second());
}

QByteArray journalBytes(const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines) bytes += toCp1252(visibleText(line)) + "\r\n";
    return bytes;
}

QString writeJournal(const QString& path, const QStringList& lines) {
    const QFileInfo info(path);
    const QString base = info.completeBaseName();
    // Example: "RIT.TXT" gives base "RIT" and extension ".TXT", so the names tried are "RIT.TXT",
    // "RIT_2.TXT", "RIT_3.TXT", and so on; n = 1 gives "_2" because the plain name counts as the
    // first.
    const QString extension = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    const auto names = [&](int n) { return n == 0 ? info.fileName() : base + u'_' + QString::number(n + 1) + extension; };
    // writeNewFile answers only the name, which is joined back onto the folder for the caller.
    return QDir(info.path()).filePath(writeNewFile(info.path(), names, kJournalNames, journalBytes(lines)));
}

QString writeNewFile(const QString& folder, const std::function<QString(int)>& names, int count,
                     const QByteArray& bytes, const std::function<bool(const QString&)>& taken) {
    // The bytes are written before any name is chosen, so a failed write never claims a name.
    const QString temporary = temporaryPath(folder);
    if (const auto failure = saveWhole(temporary, bytes, std::nullopt))
        throw notWritten(QDir(folder).filePath(names(0)), *failure);
    for (int n = 0; n < count; ++n) {
        const QString name = names(n);
        const QString path = QDir(folder).filePath(name);
        if (QFileInfo::exists(path) || (taken && taken(name))) continue;
        if (QFile::rename(temporary, path)) return name;  // refuses a name that exists
        if (QFileInfo::exists(path)) continue;           // taken meanwhile
        // Any other rename failure ends the write, and the temporary is removed rather than left
        // for the next sweep.
        QFile::remove(temporary);
        throw notWritten(path, QStringLiteral("het kan niet worden geplaatst"));
    }
    QFile::remove(temporary);
    // All count names were taken; the error names the first candidate.
    throw notWritten(QDir(folder).filePath(names(0)), QStringLiteral("geen vrije naam"));
}

int removeUnfinishedFiles(const QString& folder) {
    QDir dir(folder);
    int removed = 0;
    // Hidden files are listed too, and a file that cannot be removed is not counted.
    for (const QString& name : dir.entryList({QStringLiteral("~*.tmp")}, QDir::Files | QDir::Hidden))
        if (temporaryName().match(name).hasMatch() && dir.remove(name)) ++removed;
    return removed;
}

void writeWhole(const QString& path, const QByteArray& bytes, std::optional<QFileDevice::Permissions> permissions) {
    if (const auto failure = saveWhole(path, bytes, permissions)) throw notWritten(path, *failure);
}
