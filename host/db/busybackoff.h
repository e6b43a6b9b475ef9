#pragma once
#include <QString>

#include "host/runtime/backoff.h"

class Clock;
class Log;
class State;
class Statistics;

// The pause before work that found the dispatch database busy is tried
// again: short at first, so that a brief lock costs little, and growing with
// every try in a row, so that a long one is not hammered. The event loop
// turns during the pause. The lock is logged when it is first met and when
// work gets through again, with how long it lasted; the database lamp and
// the counters show every busy try.
class BusyBackoff {
public:
    static constexpr int FirstPauseMs = 200;
    static constexpr int LongestPauseMs = 5000;

    BusyBackoff(Log& log, const Clock& clock, State& state, Statistics& stats)
        : log_(log), clock_(clock), state_(state), stats_(stats) {}

    // A try that found the database busy; line is logged when it is the
    // first of a row of them.
    void busy(const QString& line);
    // A try that got through.
    void clear();
    bool waiting() const;
    // Milliseconds until the next try may run; 0 when it may run now.
    qint64 msUntilRetry() const;
    int pauseMs() const { return backoff_.pauseMs(); }

private:
    void show(bool busy);

    Log& log_;
    const Clock& clock_;
    State& state_;
    Statistics& stats_;
    Backoff backoff_{FirstPauseMs, LongestPauseMs};
    bool shown_ = false;  // what the lamp shows, as this side last set it
};
