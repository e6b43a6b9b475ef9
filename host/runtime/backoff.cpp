/*
 * With first 500 and longest 4000, failures give pauses of 500, 1000, 2000, 4000 and 4000.
 */
#include "host/runtime/backoff.h"

#include <algorithm>

void Backoff::failed(const QDateTime& now) {
    pauseMs_ = pauseMs_ == 0 ? firstMs_ : std::min(pauseMs_ * 2, longestMs_);
    retryAt_ = now.addMSecs(pauseMs_);
}

void Backoff::reset() {
    pauseMs_ = 0;
    retryAt_ = {};
}
