#pragma once
#include <QDateTime>
#include <chrono>
#include <mutex>

// Milliseconds on a clock that never jumps: spans of real time, whatever the
// clock of the time stamps says.
inline qint64 steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Source of the local date and time. Every time stamp of the program comes
// from here, so tests can fix the time and check stamps exactly.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const;
    // Now in milliseconds since the epoch, for spans and counters: cheaper
    // than now(), whose local time is costly to turn back into an instant.
    virtual qint64 nowMs() const { return QDateTime::currentMSecsSinceEpoch(); }
};

// A clock that stands still until it is set or advanced; both threads may
// read it while a test moves it.
class FixedClock : public Clock {
public:
    explicit FixedClock(QDateTime start = QDateTime(QDate(2012, 1, 5), QTime(13, 45, 7)))
        : current_(start) {}
    QDateTime now() const override {
        const std::lock_guard lock(mutex_);
        return current_;
    }
    qint64 nowMs() const override { return now().toMSecsSinceEpoch(); }
    void set(const QDateTime& t) {
        const std::lock_guard lock(mutex_);
        current_ = t;
    }
    void advanceSeconds(qint64 s) {
        const std::lock_guard lock(mutex_);
        current_ = current_.addSecs(s);
    }

private:
    mutable std::mutex mutex_;
    QDateTime current_;
};
