#pragma once
#include <QtGlobal>
#include <deque>
#include <vector>

// Values of the last minute, kept in buckets of one second so that a busy
// minute costs one bucket per second for its count and maximum. The values
// themselves are kept only when a median is wanted of them.
class MinuteWindow {
public:
    static constexpr qint64 SpanMs = 60'000;

    explicit MinuteWindow(bool keepValues) : keepValues_(keepValues) {}

    // A value at a moment in milliseconds (of any steady reckoning).
    void add(qint64 atMs, qint64 value);

    // Over the minute that ends at nowMs.
    quint64 count(qint64 nowMs) const;
    qint64 max(qint64 nowMs) const;     // 0 when there is none
    qint64 median(qint64 nowMs) const;  // the lower middle value; 0 when there is none

private:
    struct Bucket {
        qint64 second = 0;
        quint64 count = 0;
        qint64 max = 0;
        std::vector<qint64> values;
    };
    template <class F>
    void forRecent(qint64 nowMs, F&& f) const;

    bool keepValues_;
    std::deque<Bucket> buckets_;  // oldest first
};
