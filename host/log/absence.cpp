#include "host/log/absence.h"

#include "host/runtime/clock.h"
#include "host/log/log.h"

bool Absence::due() const { return !backoff_.waiting(clock_.now()); }

qint64 Absence::msUntilRetry() const { return backoff_.msUntilRetry(clock_.now()); }

void Absence::failed(const QString& cause) {
    const QDateTime now = clock_.now();
    ++tries_;
    backoff_.failed(now);
    if (tries_ == 1 || cause != cause_)
        log(lines_.away.arg(cause));
    else if (loggedAt_.secsTo(now) >= ReminderSeconds)
        log(lines_.still.arg(tries_).arg(cause));
    cause_ = cause;
}

void Absence::succeeded() {
    backoff_.reset();
    if (tries_ == 0) return;
    log(lines_.back.arg(tries_));
    tries_ = 0;
    cause_.clear();
}

void Absence::log(const QString& line) {
    log_.Logger(line);
    loggedAt_ = clock_.now();
}
