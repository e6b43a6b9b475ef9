/*
 * Counts the items a tick handles and reads the clock after each one, but only while another item
 * may still follow.
 */
#include "host/runtime/tick.h"

#include <algorithm>

#include "host/runtime/clock.h"

namespace tick {
int limit(int setting) { return std::max(1, setting); }

bool run(const Clock& clock, int limit, const std::function<bool()>& step) {
    const qint64 startMs = clock.nowMs();
    for (int handled = 0; handled < limit;) {
        if (!step()) return false;
        ++handled;
        if (handled < limit && clock.nowMs() - startMs >= TimeBudgetMs) break;
    }
    // A limit of 1 never asks for an immediate next tick; a step that found nothing answers false
    // earlier.
    return limit > 1;
}
}  // namespace tick
