/*
 * Keeps the log's lines in memory, stamping each one as it arrives, signalling additions and
 * clears, and writing the lines out as a journal.
 */
#include "log.h"
#include "journal.h"

Log::Log(const Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

QString Log::lineTime(const QDateTime& t) { return t.toString(kLineTimeFormat); }

bool Log::Logger(const QString& text) {
    lastTime_ = clock_.now();
    QString line = stamp_.of(lastTime_) + u' ' + text;
    lines_.append(line);
    emit appended(line);
    return true;
}

void Log::clear() {
    lines_.clear();
    emit cleared();
}

QString Log::dump(const QString& path, bool empty) {
    const QString written = writeJournal(path, lines_);
    // The log is emptied only after the write returns, so a write that throws leaves every line in
    // place.
    if (empty) clear();
    return written;
}
