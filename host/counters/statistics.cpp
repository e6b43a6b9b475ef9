/*
 * Gathers the link's counters behind one recursive mutex. Each reporting method locks, bumps its
 * fields and feeds the two minute windows and the hour history with the clock's milliseconds. Each
 * reader copies its value out under the same lock through underLock. Because the lock is
 * recursive, summaryLine can hold it for the whole line while calling the other readers, so the
 * line is one consistent snapshot even while the database thread keeps reporting. The totals and
 * peaks only grow; only the windows and the hour history forget.
 */
#include "host/counters/statistics.h"

#include "host/runtime/clock.h"

Statistics::Statistics(const Clock& clock) : clock_(clock), started_(clock.now()) {}

qint64 Statistics::nowMs() const { return clock_.nowMs(); }

// Finds or makes the row for a key, but caps the map. A new key gets its own row only while the
// map with that row added stays below MaxKinds; otherwise it is counted under OtherKinds. With
// MaxKinds 200: at 198 rows a new key is added (199 < 200); at 199 rows it goes to OtherKinds,
// which is made if absent, so the table never holds more than 200 rows. The caller holds the lock.
Statistics::MessageCounts& Statistics::countsOf(const MessageKey& key) {
    const auto it = messages_.find(key);
    if (it != messages_.end()) return it->second;
    return messages_[messages_.size() + 1 < MaxKinds ? key : OtherKinds];
}

void Statistics::received(const MessageKey& key) {
    const std::lock_guard lock(mutex_);
    ++countsOf(key).received;
    // Wall-clock time, so that the seconds since the last message can be told; the hour history
    // takes the millisecond clock instead.
    lastMessage_ = clock_.now();
    hour_.received(nowMs());
}

void Statistics::handled(const MessageKey& key, bool failed, qint64 waitedMs) {
    const std::lock_guard lock(mutex_);
    MessageCounts& counts = countsOf(key);
    ++counts.handled;
    if (failed) ++counts.failed;
    hour_.handled(nowMs());
    // A message with a negative wait still counts as handled, but stays out of the wait figures,
    // so the median, maximum, count and sum cover known waits only.
    if (waitedMs < 0) return;
    waits_.add(nowMs(), waitedMs);
    waitMax_ = std::max(waitMax_, waitedMs);
    ++waitCount_;
    waitSumMs_ += waitedMs;
}

void Statistics::queueLength(Queue queue, qsizetype length) {
    const std::lock_guard lock(mutex_);
    // The peak is the highest length reported since the start and never falls; now is overwritten
    // by each report.
    QueueLength& q = queues_[queue];
    q.now = length;
    q.peak = std::max(q.peak, length);
    hour_.queueLength(nowMs(), queue, length);
}

void Statistics::statement(qint64 durationUs) {
    const std::lock_guard lock(mutex_);
    ++statements_;
    // This window keeps no values, so only the count and the slowest duration, in microseconds,
    // can be read from it.
    statementTimes_.add(nowMs(), durationUs);
}

Statistics::MessageCounts Statistics::messageTotals() const {
    const std::lock_guard lock(mutex_);
    MessageCounts total;
    for (const auto& [key, counts] : messages_) {
        total.received += counts.received;
        total.handled += counts.handled;
        total.failed += counts.failed;
    }
    return total;
}

std::vector<HourHistory::Minute> Statistics::lastHour() const {
    return underLock([&] { return hour_.lastHour(nowMs()); });
}

qint64 Statistics::waitMedianLastMinute() const {
    return underLock([&] { return waits_.median(nowMs()); });
}
qint64 Statistics::waitMaxLastMinute() const {
    return underLock([&] { return waits_.max(nowMs()); });
}
quint64 Statistics::waitsLastMinute() const {
    return underLock([&] { return waits_.count(nowMs()); });
}
quint64 Statistics::statementsLastMinute() const {
    return underLock([&] { return statementTimes_.count(nowMs()); });
}
qint64 Statistics::slowestStatementUsLastMinute() const {
    return underLock([&] { return statementTimes_.max(nowMs()); });
}

qint64 Statistics::secondsSinceLastMessage() const {
    // -1 marks that no message came yet, which the summary line tests.
    return underLock([&] { return lastMessage_.isValid() ? lastMessage_.secsTo(clock_.now()) : -1; });
}

qint64 Statistics::secondsWithoutMessage() const {
    // Falls back to the start time, so a driver that never spoke counts as silent for as long as
    // the program has run.
    return underLock([&] { return (lastMessage_.isValid() ? lastMessage_ : started_).secsTo(clock_.now()); });
}

QString Statistics::summaryLine() const {
    // Held across the whole line; the readers called below lock again on the same thread, which
    // the recursive mutex allows.
    const std::lock_guard lock(mutex_);
    const MessageCounts total = messageTotals();
    const qint64 since = secondsSinceLastMessage();
    return QStringLiteral(
               "Statistiek: berichten ontvangen %1, verwerkt %2, mislukt %3; "
               "opdrachten verzonden %4, mislukt %5; uitgaande rijen %6; "
               "wachtrij in %7 (piek %8), uit %9 (piek %10); ")
               .arg(total.received)
               .arg(total.handled)
               .arg(total.failed)
               .arg(commandsSent_)
               .arg(commandsFailed_)
               .arg(rowsHandled_)
               .arg(queues_[Inbound].now)
               .arg(queues_[Inbound].peak)
               .arg(queues_[Outbound].now)
               .arg(queues_[Outbound].peak) +
           QStringLiteral(
               "wachttijd mediaan %1 ms, max %2 ms (laatste minuut), max %3 ms (sinds start); "
               "database %4 opdrachten, traagste %5 ms (laatste minuut), %6 keer bezet; ")
               .arg(waitMedianLastMinute())
               .arg(waitMaxLastMinute())
               .arg(waitMax_)
               .arg(statements_)
               .arg(QString::number(double(slowestStatementUsLastMinute()) / 1000.0, 'f', 1))
               .arg(busyTries_) +
           (since < 0 ? QStringLiteral("nog geen bericht van de driver")
                      : QStringLiteral("laatste bericht van de driver %1 s geleden").arg(since));
}

void Statistics::refused() {
    const std::lock_guard lock(mutex_);
    ++refused_;
}

void Statistics::command(bool sent) {
    const std::lock_guard lock(mutex_);
    ++(sent ? commandsSent_ : commandsFailed_);
}

void Statistics::outgoingRow(bool failed) {
    const std::lock_guard lock(mutex_);
    ++rowsHandled_;
    if (failed) ++rowsFailed_;
}

void Statistics::databaseBusy() {
    const std::lock_guard lock(mutex_);
    ++busyTries_;
}

std::map<Statistics::MessageKey, Statistics::MessageCounts> Statistics::messages() const {
    const std::lock_guard lock(mutex_);
    return messages_;
}


quint64 Statistics::refusals() const {
    return underLock([&] { return refused_; });
}

quint64 Statistics::commandsSent() const {
    return underLock([&] { return commandsSent_; });
}

quint64 Statistics::commandsFailed() const {
    return underLock([&] { return commandsFailed_; });
}

quint64 Statistics::rowsHandled() const {
    return underLock([&] { return rowsHandled_; });
}

quint64 Statistics::rowsFailed() const {
    return underLock([&] { return rowsFailed_; });
}

qint64 Statistics::waitMaxSinceStart() const {
    return underLock([&] { return waitMax_; });
}

quint64 Statistics::waitCount() const {
    return underLock([&] { return waitCount_; });
}

qint64 Statistics::waitSumMs() const {
    return underLock([&] { return waitSumMs_; });
}

quint64 Statistics::statements() const {
    return underLock([&] { return statements_; });
}

quint64 Statistics::databaseBusyTries() const {
    return underLock([&] { return busyTries_; });
}

qsizetype Statistics::queueNow(Queue queue) const {
    return underLock([&] { return queues_[queue].now; });
}

qsizetype Statistics::queuePeak(Queue queue) const {
    return underLock([&] { return queues_[queue].peak; });
}
