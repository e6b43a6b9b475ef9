#include "host/counters/minutewindow.h"

#include <algorithm>

namespace {
// Whole seconds, rounded down also before the reckoning's start.
qint64 secondOf(qint64 ms) { return ms >= 0 ? ms / 1000 : (ms - 999) / 1000; }
}  // namespace

void MinuteWindow::add(qint64 atMs, qint64 value) {
    const qint64 second = secondOf(atMs);
    // Buckets older than a minute before this one go; a clock set back
    // starts afresh rather than leave buckets out of order.
    while (!buckets_.empty() && (buckets_.front().second <= second - SpanMs / 1000 || buckets_.back().second > second))
        buckets_.pop_front();
    if (buckets_.empty() || buckets_.back().second != second) buckets_.push_back({second, 0, value, {}});
    Bucket& b = buckets_.back();
    ++b.count;
    b.max = std::max(b.max, value);
    if (keepValues_) b.values.push_back(value);
}

template <class F>
void MinuteWindow::forRecent(qint64 nowMs, F&& f) const {
    const qint64 oldest = secondOf(nowMs) - SpanMs / 1000 + 1;
    for (const Bucket& b : buckets_)
        if (b.second >= oldest) f(b);
}

quint64 MinuteWindow::count(qint64 nowMs) const {
    quint64 n = 0;
    forRecent(nowMs, [&](const Bucket& b) { n += b.count; });
    return n;
}

qint64 MinuteWindow::max(qint64 nowMs) const {
    qint64 m = 0;
    forRecent(nowMs, [&](const Bucket& b) { m = std::max(m, b.max); });
    return m;
}

qint64 MinuteWindow::median(qint64 nowMs) const {
    std::vector<qint64> all;
    forRecent(nowMs, [&](const Bucket& b) { all.insert(all.end(), b.values.begin(), b.values.end()); });
    if (all.empty()) return 0;
    const auto middle = all.begin() + (all.size() - 1) / 2;
    std::nth_element(all.begin(), middle, all.end());
    return *middle;
}
