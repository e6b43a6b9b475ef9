#pragma once
#include <QDateTime>
#include <QFileDevice>
#include <functional>
#include <optional>
#include <QString>
#include <QStringList>

// The journal time stamp used in every journal file name: ddmmyyhhnnss,
// then the month and the second again without leading zero.
// 5 January 2012 13:45:07 gives 05011213450717.
QString journalStamp(const QDateTime& t);

// The bytes of a journal: every line with its control characters made
// visible (visibleText), so that a line never breaks into two, in
// Windows-1252, each ending in CR LF, no byte-order mark.
QByteArray journalBytes(const QStringList& lines);

// Writes the lines as a new journal file at path. A journal is never
// replaced: when a file of that name exists, "_2", "_3", ... go before the
// extension until the name is free. Answers the path written. Throws
// KorvelError when the file cannot be written.
QString writeJournal(const QString& path, const QStringList& lines);

// Writes bytes as a new file in folder, under the first of names(0) ..
// names(count - 1) that no file has and that taken() does not refuse: under a
// temporary name in the same folder first, then renamed into place without
// replacing anything, so a reader sees the whole file or none. The file gets
// the permissions the process's umask gives. Answers the name used. Throws
// KorvelError when the file cannot be written or no name is free.
QString writeNewFile(const QString& folder, const std::function<QString(int)>& names, int count,
                     const QByteArray& bytes, const std::function<bool(const QString&)>& taken = {});

// Removes the files that writeNewFile left unfinished in folder when the
// program was killed between writing and renaming one (the temporary names
// only writeNewFile uses); answers how many went. Call it before anything
// in this process writes to that folder.
int removeUnfinishedFiles(const QString& folder);

// Writes bytes as the whole file at path: under a temporary name in the same
// folder first, renamed over the old file once complete, so a reader sees the
// old content or the new, never a part. With permissions, the file gets them
// before anything is written. Throws KorvelError when it cannot be written.
void writeWhole(const QString& path, const QByteArray& bytes,
                std::optional<QFileDevice::Permissions> permissions = std::nullopt);
