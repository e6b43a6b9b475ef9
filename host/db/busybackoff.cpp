#include "host/db/busybackoff.h"

#include "host/counters/statistics.h"
#include "host/log/log.h"
#include "host/runtime/clock.h"
#include "host/runtime/state.h"

void BusyBackoff::busy(const QString& line) {
    const bool first = !backoff_.active();
    backoff_.failed(clock_.now());
    if (first) log_.Logger(line);
    stats_.databaseBusy();
    show(true);
}

void BusyBackoff::clear() {
    if (!backoff_.active()) return;
    backoff_.reset();
    log_.Logger(QStringLiteral("M-> Database niet meer bezet; de verwerking gaat verder"));
    show(false);
}

bool BusyBackoff::waiting() const { return backoff_.waiting(clock_.now()); }

qint64 BusyBackoff::msUntilRetry() const { return backoff_.msUntilRetry(clock_.now()); }

void BusyBackoff::show(bool busy) {
    if (shown_ == busy) return;
    shown_ = busy;
    state_.setDatabaseBusy(busy);
}
