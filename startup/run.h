// The run sequence: every phase once, in order, and what happens to an error; the
// terminal's run waits for its input, a run driven by events takes it pass by pass.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace lumarex {

// The exit statuses: the document viewed to Esc; an ending that could not show it or
// that went through a message or an error report; Ctrl+Break (as a shell gives a
// command that SIGINT ended).
inline constexpr int kExitViewed = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitBreak = 130;

// Runs the whole program and returns its exit status.
int runSequence();

// Runs a part of the run under its error handling: the armed route's reaction or the
// default handling for an error, the break ending for Ctrl+Break. The exit status when
// the run ended in it, nothing when the part returned.
std::optional<int> underRoutes(const std::function<void()>& step);

// The same run for a backend that is called once per event instead of waiting for
// input (the web page): the phases up to the first view, then one viewer pass per key or
// pointer change, then the credits. Each call gives the exit status once the run is
// over (files closed); nothing while the viewer goes on.
class RunByPasses {
 public:
  RunByPasses();
  ~RunByPasses();
  std::optional<int> begin();
  // One pass of the viewer with the key text (empty for none) and the pointer as the
  // mouse driver now reports it.
  std::optional<int> pass(std::string_view keyText);
  // A mouse report (the pointer's cell, 1-based, and the buttons held after it: bit 0
  // left, bit 1 right). As in the terminal, a press or a release brings a pass at once;
  // a move while a button stays held only moves the pointer (passed is false then), and
  // the held button's passes come at their own pace (pass with no key).
  std::optional<int> pointer(int column, int row, int buttons, bool& passed);
  // The document line on the pane's first row; 0 while no view is shown.
  std::int16_t ynow() const;

 private:
  struct Viewing;
  std::optional<int> ending(std::optional<int> status);
  std::unique_ptr<Viewing> viewing_;
};
void showCredits();
}  // namespace lumarex
