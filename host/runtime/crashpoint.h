#pragma once

// A stop at a chosen step of the work, for the tests of what a kill leaves
// behind: each step (a statement on the dispatch database, a commit, a write
// to the queue store, a file written, a crossing between the threads)
// counts once, and the step whose number was armed ends the process on the
// spot, without any clean-up, as a kill or a power cut would. Unarmed, a
// step costs one relaxed load.
namespace crashpoint {
// Arms the stop at the step-th step from now (1: the next one); 0 disarms.
void arm(long long step);
// From the environment variable KORVEL_TEST_CRASH_AT, when it holds a
// number above 0; answers whether it armed.
bool armFromEnvironment();
// One step of the work; what names it for the line on standard error.
void step(const char* what);
// The steps counted since the last arming.
long long counted();
}  // namespace crashpoint
