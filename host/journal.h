#pragma once
#include <QDateTime>
#include <QFileDevice>
#include <optional>
#include <QString>
#include <QStringList>

// The journal time stamp used in every journal file name: ddmmyyhhnnss,
// then the month and the second again without leading zero.
// 5 January 2012 13:45:07 gives 05011213450717.
QString journalStamp(const QDateTime& t);

// Writes the lines to path in Windows-1252, each ending in CR LF, no
// byte-order mark, replacing a file of that name. Throws KorvelError when
// the file cannot be written.
void writeJournal(const QString& path, const QStringList& lines);

// Writes bytes as the whole file at path: under a temporary name in the same
// folder first, renamed over the old file once complete, so a reader sees the
// old content or the new, never a part. With permissions, the file gets them
// before anything is written. Throws KorvelError when it cannot be written.
void writeWhole(const QString& path, const QByteArray& bytes,
                std::optional<QFileDevice::Permissions> permissions = std::nullopt);
