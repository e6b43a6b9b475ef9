/*
 * Runs steps in one turn until the limit, a failing step or the time budget ends it.
 */
#include "tick.h"

#include <algorithm>

#include "clock.h"
#include "settings.h"

namespace tick {
// A setting below 1 becomes 1.
int limit(const Settings& settings, const char* name) { return std::max(1, settings.integer(QLatin1String(name))); }

bool run(const Clock& clock, int limit, const std::function<bool()>& step) {
    const qint64 startMs = clock.nowMs();
    for (int handled = 0; handled < limit;) {
        if (!step()) return false;
        ++handled;
        if (handled < limit && clock.nowMs() - startMs >= TimeBudgetMs) break;
    }
    // After no failure this is true for any limit above one, even when every step ran, and false
    // for a limit of one.
    return limit > 1;
}
}  // namespace tick
