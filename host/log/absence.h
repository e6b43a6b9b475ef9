#pragma once
#include <QDateTime>
#include <QString>

#include "host/runtime/backoff.h"

#include <utility>

class Clock;
class Log;

// Something the link needs that is away (the database, the driver, the
// queue store): when it is tried again, and what the log says about it. The
// tries follow a back-off, so that a server that does not answer cannot hold
// the program tick after tick. The log says once that it is away and why,
// again when the cause changes, and at most every ReminderSeconds a
// reminder with the number of tries; once more when it is back.
class Absence {
public:
    static constexpr qint64 ReminderSeconds = 10 * 60;

    // The log lines: away(cause), still away(tries, cause), back(" na N
    // pogingen", or nothing when no try of its own failed); the back line
    // gets how long it was away behind it. spell: the passing
    // condition (Log::spellLine) that the absence is, if any: failures of it
    // logged elsewhere begin it, and its end is logged here.
    struct Lines {
        QString away, still, back;
        QString spell = {};
    };

    Absence(Log& log, const Clock& clock, Backoff backoff, Lines lines)
        : log_(log), clock_(clock), backoff_(backoff), lines_(std::move(lines)) {}

    // Whether a try may run now: nothing is away, or its pause is over.
    bool due() const;
    void failed(const QString& cause);
    // A try that got through; logged when it ends an absence.
    void succeeded();
    // The next try runs at once (a successful test by the operator).
    void tryNow() { backoff_.reset(); }
    bool isAway() const { return tries_ > 0; }
    int tries() const { return tries_; }
    const QString& cause() const { return cause_; }
    qint64 msUntilRetry() const;

private:
    void log(const QString& line);

    Log& log_;
    const Clock& clock_;
    Backoff backoff_;
    Lines lines_;
    int tries_ = 0;  // failed tries in a row
    QDateTime since_;  // the first of them
    QString cause_;
    QDateTime loggedAt_;
};
