/*
 * Holds the log's lines on the log's own thread while letting any thread log: Logger stamps each
 * line with the caller's time and queues add() to that thread, where the lines, the last time and
 * the appended signal change. Spells are kept in a map guarded by a mutex that maps a condition's
 * name to its start time and opening line. A lasting condition is logged once when it begins;
 * endSpell removes the entry, so the next failure logs again.
 */
#include "host/log/log.h"

#include <algorithm>

#include "host/log/journal.h"
#include "host/runtime/threadhop.h"

Log::Log(const Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

QString Log::lineTime(const QDateTime& t) { return t.toString(kLineTimeFormat); }

// A line from the database work is stamped at once and joins the log on the
// log's own thread, in its turn.
bool Log::Logger(const QString& text) {
    // There is one formatter per thread, because Logger runs on more than one thread.
    thread_local SecondText stamp{kLineTimeFormat};
    const QDateTime now = clock_.now();
    QString line = stamp.of(now) + u' ' + text;
    runOnThreadOf(this, [this, now, line = std::move(line)] { add(now, line); });
    return true;
}

bool Log::spellLine(const QString& spell, const QString& line) {
    {
        const std::lock_guard lock(spellsMutex_);
        if (spells_.contains(spell)) return false;
        spells_.insert(spell, {clock_.now(), line});
    }
    return Logger(line);
}

bool Log::beginSpell(const QString& spell) {
    const std::lock_guard lock(spellsMutex_);
    if (spells_.contains(spell)) return false;
    spells_.insert(spell, {clock_.now(), {}});
    return true;
}

QString Log::spellOpening(const QString& spell) const {
    const std::lock_guard lock(spellsMutex_);
    return spells_.value(spell).opening;
}

QDateTime Log::endSpell(const QString& spell) {
    const std::lock_guard lock(spellsMutex_);
    // take() answers a default Spell, whose time is invalid, when no spell of that name was under
    // way.
    return spells_.take(spell).since;
}

QString Log::lastedText(const QDateTime& since) const {
    // Example: 3725 s gives "1 u 2 min", and a since that lies in the future counts as 0 s.
    const qint64 s = std::max<qint64>(0, since.secsTo(clock_.now()));
    if (s < 60) return QStringLiteral("%1 s").arg(s);
    if (s < 3600) return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60);
    return QStringLiteral("%1 u %2 min").arg(s / 3600).arg(s % 3600 / 60);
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
