/*
 * Counts steps in a global atomic; when the count reaches the armed number, it names the step on
 * standard error and ends the process with _Exit.
 */
#include "host/runtime/crashpoint.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {
std::atomic<long long> armedAt{0};
std::atomic<long long> steps{0};
}  // namespace

namespace crashpoint {
void arm(long long step) {
    // The counter is reset before the target is set, so counting starts afresh.
    steps = 0;
    armedAt = step > 0 ? step : 0;
}

bool armFromEnvironment() {
    const char* text = std::getenv("KORVEL_TEST_CRASH_AT");
    if (!text) return false;
    char* end = nullptr;
    const long long step = std::strtoll(text, &end, 10);
    // Empty text, trailing characters such as "5x", and zero or negative values are rejected; any
    // earlier arming stays as it was.
    if (end == text || *end != '\0' || step <= 0) return false;
    arm(step);
    return true;
}

void step(const char* what) {
    const long long at = armedAt.load(std::memory_order_relaxed);
    if (at == 0) return;
    const long long n = ++steps;
    if (n != at) return;
    std::fprintf(stderr, "crashpoint %lld: %s\n", n, what);
    std::fflush(stderr);
    std::_Exit(86);  // no destructors, no buffers written, no handlers
}

long long counted() { return steps.load(); }
}  // namespace crashpoint
