/*
 * Reports a busy database once per busy spell. busy() starts or extends the backoff but logs only
 * the spell's first line, and clear() logs the end once. show() writes DatabaseBezet into State
 * only when it changes.
 */
#include "busybackoff.h"
#include "context.h"

void BusyBackoff::busy(const QString& line) {
    // Read before failed() so it tells whether a spell was already running.
    const bool first = !backoff_.active();
    backoff_.failed(ctx_.now());
    if (first) ctx_.log.Logger(line);
    ctx_.stats.databaseBusy();
    show(true);
}

void BusyBackoff::clear() {
    if (!backoff_.active()) return;
    backoff_.reset();
    ctx_.log.Logger(QStringLiteral("M-> Database niet meer bezet; de verwerking gaat verder"));
    show(false);
}

bool BusyBackoff::waiting() const { return backoff_.waiting(ctx_.now()); }

qint64 BusyBackoff::msUntilRetry() const { return backoff_.msUntilRetry(ctx_.now()); }

void BusyBackoff::show(bool busy) {
    if (shown_ == busy) return;
    shown_ = busy;
    ctx_.state.change([busy](State& s) { s.DatabaseBezet = busy; });
}
