// The run sequence: every phase once, in order, and what happens to an error.
#pragma once
namespace lumarex {
// Runs the whole program and returns its exit status (always 0).
int runSequence();
void showCredits();
}  // namespace lumarex
