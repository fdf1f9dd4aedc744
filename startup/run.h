// The run sequence: every phase once, in order, and what happens to an error.
#pragma once
namespace lumarex {
// The exit statuses: the document viewed to Esc; an ending that could not show it or
// that went through a message or an error report; Ctrl+Break (as a shell gives a
// command that SIGINT ended).
inline constexpr int kExitViewed = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitBreak = 130;

// Runs the whole program and returns its exit status.
int runSequence();
void showCredits();
}  // namespace lumarex
