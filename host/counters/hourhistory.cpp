#include "host/counters/hourhistory.h"

namespace {
// Whole minutes, rounded down also before the reckoning's start.
qint64 minuteOf(qint64 ms) { return ms >= 0 ? ms / 60000 : (ms - 59999) / 60000; }
}  // namespace

HourHistory::Minute& HourHistory::at(qint64 atMs) {
    const qint64 minute = minuteOf(atMs);
    // A clock set back starts afresh rather than leave minutes out of order.
    while (!minutes_.empty() && (minutes_.front().minute <= minute - Minutes || minutes_.back().minute > minute))
        minutes_.pop_front();
    if (minutes_.empty() || minutes_.back().minute != minute)
        minutes_.push_back({minute, 0, 0, lengths_[0], lengths_[1]});
    return minutes_.back();
}

void HourHistory::queueLength(qint64 atMs, int queue, qsizetype length) {
    Minute& m = at(atMs);
    lengths_[queue] = length;
    (queue == 0 ? m.inbound : m.outbound) = length;
}

std::vector<HourHistory::Minute> HourHistory::lastHour(qint64 nowMs) const {
    const qint64 last = minuteOf(nowMs);
    std::vector<Minute> hour;
    hour.reserve(Minutes);
    auto it = minutes_.begin();
    qsizetype inbound = 0, outbound = 0;
    // Lengths from before the hour carry into its first quiet minutes.
    while (it != minutes_.end() && it->minute <= last - Minutes) {
        inbound = it->inbound;
        outbound = it->outbound;
        ++it;
    }
    for (qint64 minute = last - Minutes + 1; minute <= last; ++minute) {
        if (it != minutes_.end() && it->minute == minute) {
            hour.push_back(*it);
            inbound = it->inbound;
            outbound = it->outbound;
            ++it;
        } else {
            hour.push_back({minute, 0, 0, inbound, outbound});
        }
    }
    return hour;
}
