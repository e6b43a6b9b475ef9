#pragma once
#include <QtGlobal>
#include <deque>
#include <vector>

// The last hour minute by minute: how many inbound messages arrived and how
// many were dealt with in each minute, and how long both queues were at its
// end. For the chart on the tab "Statistiek".
class HourHistory {
public:
    static constexpr int Minutes = 60;

    struct Minute {
        qint64 minute = 0;  // whole minutes of the reckoning the moments come in
        quint64 received = 0;
        quint64 handled = 0;
        qsizetype inbound = 0;   // queue lengths as the minute ended (or as they stand now)
        qsizetype outbound = 0;
    };

    void received(qint64 atMs) { at(atMs).received++; }
    void handled(qint64 atMs) { at(atMs).handled++; }
    void queueLength(qint64 atMs, int queue, qsizetype length);

    // The 60 minutes that end with the minute of nowMs, oldest first; a quiet
    // minute counts nothing and keeps the queue lengths of the one before.
    std::vector<Minute> lastHour(qint64 nowMs) const;

private:
    Minute& at(qint64 atMs);

    std::deque<Minute> minutes_;  // oldest first, only minutes in which something happened
    qsizetype lengths_[2] = {0, 0};
};
