#include "host/db/busybackoff.h"

#include "host/counters/statistics.h"
#include "host/db/dberrors.h"
#include "host/log/log.h"
#include "host/runtime/clock.h"
#include "host/runtime/state.h"

void BusyBackoff::busy(const QString& line) {
    backoff_.failed(clock_.now());
    log_.spellLine(dbspell::Busy, line);
    stats_.databaseBusy();
    show(true);
}

// The lock may have been met first by a statement outside this pause (its
// failure began the spell): its end is logged all the same.
void BusyBackoff::clear() {
    const QDateTime since = log_.endSpell(dbspell::Busy);
    if (since.isValid())
        log_.Logger(QStringLiteral("M-> Database niet meer bezet na %1; de verwerking gaat verder")
                        .arg(log_.lastedText(since)));
    if (!backoff_.active()) return;
    backoff_.reset();
    show(false);
}

bool BusyBackoff::waiting() const { return backoff_.waiting(clock_.now()); }

qint64 BusyBackoff::msUntilRetry() const { return backoff_.msUntilRetry(clock_.now()); }

void BusyBackoff::show(bool busy) {
    if (shown_ == busy) return;
    shown_ = busy;
    state_.setDatabaseBusy(busy, clock_.now());
}
