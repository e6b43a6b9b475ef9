#pragma once
#include <QString>
#include <utility>

class Clock;
class Log;

// The journal folder ("Vela" below the program folder): journal files named
// after their kind and the journal stamp of now, and the log's dumps there.
class JournalFolder {
public:
    JournalFolder(QString folder, Log& log, const Clock& clock)
        : folder_(std::move(folder)), log_(log), clock_(clock) {}

    // The folder, without a trailing separator.
    const QString& path() const { return folder_; }
    // A journal file in the folder: name + journal stamp of now + ".TXT".
    QString journalPath(const QString& name) const;
    // A log of more than this many lines is saved to the journal of that name
    // and emptied, and the new log begins with a line that says where the
    // lines went; a dump that fails is logged and leaves the lines in place.
    void dumpLogAbove(qsizetype lines, const QString& name);

private:
    const QString folder_;
    Log& log_;
    const Clock& clock_;
};
