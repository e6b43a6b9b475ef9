#pragma once
#include <functional>

class Clock;

// One tick of a queue handler: up to a set number of items, oldest first,
// each handled by the same single step. A tick ends early when the step finds
// nothing to handle or when TimeBudgetMs have passed on the clock, so that a
// long queue never holds up the event loop.
namespace tick {
constexpr int TimeBudgetMs = 100;

// The number of items per tick from its setting: at least 1.
int limit(int setting);

// Runs step up to limit times while it answers that it handled an item.
// Answers whether the next tick should follow at once: a tick of more than
// one item that stopped with work possibly left.
bool run(const Clock& clock, int limit, const std::function<bool()>& step);
}  // namespace tick
