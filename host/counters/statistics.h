#pragma once
#include <QDateTime>
#include <QString>
#include <map>
#include <mutex>
#include <utility>

#include "host/counters/hourhistory.h"
#include "host/counters/minutewindow.h"

class Clock;

// The live counters of the link, since the start of the program: messages by
// kind and code, commands, outgoing rows, the queues, the time messages wait
// in the inbound queue and the database statements. The subsystems report to
// it; the tab "Statistiek", the service status and the log read it. The
// link counts on the main thread, the database work on its own: a short lock
// around the counters keeps every count and every read whole.
class Statistics {
public:
    enum Queue { Inbound = 0, Outbound = 1 };

    struct MessageCounts {
        quint64 received = 0;
        quint64 handled = 0;
        quint64 failed = 0;  // handled, but not to its end
    };
    // Kind ("_MR") and code ("010") of an inbound message.
    using MessageKey = std::pair<QString, QString>;

    // Rows of the table at most, OtherKinds included: kinds and codes beyond
    // them, from a driver that sends noise, are counted together there.
    static constexpr size_t MaxKinds = 200;
    static inline const MessageKey OtherKinds{QStringLiteral("overig"), QString()};

    explicit Statistics(const Clock& clock);

    void received(const MessageKey& key);
    // A message dealt with, failed or not, after waiting in the inbound queue
    // (a negative wait: not known).
    void handled(const MessageKey& key, bool failed, qint64 waitedMs);
    void refused();
    void command(bool sent);
    // An outgoing row settled: its command queued, or the row failed.
    void outgoingRow(bool failed);
    void queueLength(Queue queue, qsizetype length);
    void statement(qint64 durationUs);
    // A unit of work rolled back because the database was busy, to be tried again.
    void databaseBusy();

    std::map<MessageKey, MessageCounts> messages() const;  // a copy
    MessageCounts messageTotals() const;
    quint64 refusals() const;
    quint64 commandsSent() const;
    quint64 commandsFailed() const;
    quint64 rowsHandled() const;  // failed ones included
    quint64 rowsFailed() const;
    qsizetype queueNow(Queue queue) const;
    qsizetype queuePeak(Queue queue) const;

    // Waits in the inbound queue, in milliseconds: over the last minute and since the start.
    qint64 waitMedianLastMinute() const;
    qint64 waitMaxLastMinute() const;
    qint64 waitMaxSinceStart() const;
    quint64 waitsLastMinute() const;
    // Every known wait since the start: how many, and their sum in milliseconds.
    quint64 waitCount() const;
    qint64 waitSumMs() const;

    quint64 statements() const;
    quint64 databaseBusyTries() const;
    quint64 statementsLastMinute() const;
    qint64 slowestStatementUsLastMinute() const;

    // Seconds since the last message from the driver; negative when none came yet.
    qint64 secondsSinceLastMessage() const;
    // Seconds the driver has been silent: since its last message, or since
    // the start when none came yet.
    qint64 secondsWithoutMessage() const;

    // The last hour minute by minute, ending with the current minute.
    std::vector<HourHistory::Minute> lastHour() const;

    // All of it on one line, for the log.
    QString summaryLine() const;

private:
    struct QueueLength {
        qsizetype now = 0;
        qsizetype peak = 0;
    };
    qint64 nowMs() const;
    // What read answers, read whole under the lock.
    template <class F>
    auto underLock(F&& read) const {
        const std::lock_guard lock(mutex_);
        return read();
    }
    MessageCounts& countsOf(const MessageKey& key);

    const Clock& clock_;
    mutable std::recursive_mutex mutex_;  // the summary reads through the other readers
    std::map<MessageKey, MessageCounts> messages_;
    quint64 refused_ = 0;
    quint64 commandsSent_ = 0;
    quint64 commandsFailed_ = 0;
    quint64 rowsHandled_ = 0;
    quint64 rowsFailed_ = 0;
    QueueLength queues_[2];
    MinuteWindow waits_{true};
    qint64 waitMax_ = 0;
    quint64 waitCount_ = 0;
    qint64 waitSumMs_ = 0;
    quint64 statements_ = 0;
    quint64 busyTries_ = 0;
    MinuteWindow statementTimes_{false};
    QDateTime lastMessage_;
    QDateTime started_;
    HourHistory hour_;
};
