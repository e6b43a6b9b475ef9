#include "host/log/absence.h"

#include "host/runtime/clock.h"
#include "host/log/log.h"

bool Absence::due() const { return !backoff_.waiting(clock_.now()); }

qint64 Absence::msUntilRetry() const { return backoff_.msUntilRetry(clock_.now()); }

void Absence::failed(const QString& cause) {
    const QDateTime now = clock_.now();
    if (++tries_ == 1) since_ = now;
    backoff_.failed(now);
    // A failure logged elsewhere may have begun the absence already: the
    // same cause is not logged twice.
    const bool toldAlready = !lines_.spell.isEmpty() && !log_.beginSpell(lines_.spell) &&
                             log_.spellOpening(lines_.spell).contains(cause);
    if (tries_ == 1 ? !toldAlready : cause != cause_)
        log(lines_.away.arg(cause));
    else if (loggedAt_.secsTo(now) >= ReminderSeconds)
        log(lines_.still.arg(tries_).arg(cause));
    cause_ = cause;
}

void Absence::succeeded() {
    backoff_.reset();
    const QDateTime spellSince = lines_.spell.isEmpty() ? QDateTime() : log_.endSpell(lines_.spell);
    if (tries_ == 0 && !spellSince.isValid()) return;
    const QDateTime since = spellSince.isValid() && (!since_.isValid() || spellSince < since_) ? spellSince : since_;
    // Back at the first opening after a failure logged elsewhere: no tries to count.
    const QString tries = tries_ > 0 ? QStringLiteral(" na %1 pogingen").arg(tries_) : QString();
    log(lines_.back.arg(tries) + QStringLiteral(" (%1)").arg(log_.lastedText(since)));
    tries_ = 0;
    since_ = {};
    cause_.clear();
}

void Absence::log(const QString& line) {
    log_.Logger(line);
    loggedAt_ = clock_.now();
}
