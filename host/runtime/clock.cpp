#include "host/runtime/clock.h"

// The local time of one millisecond is worked out once: an event asks the
// time a dozen times within the same millisecond, and each conversion to
// local time consults the time zone.
QDateTime Clock::now() const {
    thread_local qint64 lastMs = -1;
    thread_local QDateTime last;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    if (ms != lastMs) {
        last = QDateTime::fromMSecsSinceEpoch(ms);
        lastMs = ms;
    }
    return last;
}
