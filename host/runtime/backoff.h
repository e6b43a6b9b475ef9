#pragma once
#include <QDateTime>

// The pause before something that failed is tried again: the first pause
// after one failure, doubled with every further failure in a row up to the
// longest, back to none after a success.
class Backoff {
public:
    Backoff(int firstMs, int longestMs) : firstMs_(firstMs), longestMs_(longestMs) {}

    // A try that failed at now; the next may run once the pause is over.
    void failed(const QDateTime& now);
    // A try that got through, or one to be made at once: no pause.
    void reset();
    // A failure in a row is being waited out (or was, until the next try).
    bool active() const { return pauseMs_ != 0; }
    bool waiting(const QDateTime& now) const { return retryAt_.isValid() && now < retryAt_; }
    // Milliseconds until the next try may run; 0 when it may run now.
    qint64 msUntilRetry(const QDateTime& now) const { return waiting(now) ? now.msecsTo(retryAt_) : 0; }
    int pauseMs() const { return pauseMs_; }

private:
    int firstMs_, longestMs_;
    int pauseMs_ = 0;  // 0: the last try got through
    QDateTime retryAt_;
};
