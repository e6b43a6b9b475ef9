#include "busybackoff.h"
#include "context.h"

#include <algorithm>

void BusyBackoff::busy(const QString& line) {
    const bool first = pauseMs_ == 0;
    pauseMs_ = first ? FirstPauseMs : std::min(pauseMs_ * 2, LongestPauseMs);
    retryAt_ = ctx_.now().addMSecs(pauseMs_);
    if (first) ctx_.log.Logger(line);
    ctx_.stats.databaseBusy();
    show(true);
}

void BusyBackoff::clear() {
    if (pauseMs_ == 0) return;
    pauseMs_ = 0;
    retryAt_ = {};
    ctx_.log.Logger(QStringLiteral("M-> Database niet meer bezet; de verwerking gaat verder"));
    show(false);
}

bool BusyBackoff::waiting() const { return retryAt_.isValid() && ctx_.now() < retryAt_; }

qint64 BusyBackoff::msUntilRetry() const { return waiting() ? ctx_.now().msecsTo(retryAt_) : 0; }

void BusyBackoff::show(bool busy) {
    State& s = ctx_.state;
    if (s.DatabaseBezet == busy) return;
    s.DatabaseBezet = busy;
    s.notify();
}
