#include "host/log/log.h"
#include "host/log/journal.h"
#include "host/runtime/threadhop.h"

Log::Log(const Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

QString Log::lineTime(const QDateTime& t) { return t.toString(kLineTimeFormat); }

// A line from the database work is stamped at once and joins the log on the
// log's own thread, in its turn.
bool Log::Logger(const QString& text) {
    thread_local SecondText stamp{kLineTimeFormat};
    const QDateTime now = clock_.now();
    QString line = stamp.of(now) + u' ' + text;
    runOnThreadOf(this, [this, now, line = std::move(line)] { add(now, line); });
    return true;
}

void Log::add(const QDateTime& time, const QString& line) {
    lastTime_ = time;
    lines_.append(line);
    emit appended(line);
}

void Log::clear() {
    lines_.clear();
    emit cleared();
}

QString Log::dump(const QString& path, bool empty) {
    const QString written = writeJournal(path, lines_);
    if (empty) clear();
    return written;
}
