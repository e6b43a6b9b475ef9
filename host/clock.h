#pragma once
#include <QDateTime>

// Source of the local date and time. Every time stamp of the program comes
// from here, so tests can fix the time and check stamps exactly.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const;
};

// A clock that stands still until it is set or advanced.
class FixedClock : public Clock {
public:
    explicit FixedClock(QDateTime start = QDateTime(QDate(2012, 1, 5), QTime(13, 45, 7)))
        : current_(start) {}
    QDateTime now() const override { return current_; }
    void set(const QDateTime& t) { current_ = t; }
    void advanceSeconds(qint64 s) { current_ = current_.addSecs(s); }

private:
    QDateTime current_;
};
