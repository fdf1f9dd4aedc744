// The run sequence: every phase once, in order, and what happens to an error; the
// terminal's run waits for its input, a run driven by events takes it pass by pass.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lumarex {

// The exit statuses: the document viewed to Esc; an ending that could not show it or
// that went through a message or an error report; Ctrl+Break (as a shell gives a
// command that SIGINT ended).
inline constexpr int kExitViewed = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitBreak = 130;
// A command line the viewer refuses: an option it does not have.
inline constexpr int kExitMisuse = 2;

// How a run ended: its exit status, and the line for standard error once the terminal is
// restored, "FILE: reason" (the document's name quoted as the shell would need it), or
// empty after a run that went well or was broken off.
struct RunEnding {
  int status;
  std::string complaint;
};

// Runs the whole program.
RunEnding runSequence();

// What a failure's line on standard error is about: the document as the start-up report
// named it, once it has.
struct RunSubject {
  std::string name;
  bool fromStandardInput = false;
};

// Runs a part of the run under its error handling: the armed route's reaction or the
// default handling for an error, the break ending for Ctrl+Break. The exit status when
// the run ended in it, nothing when the part returned. An ending that gives a reason
// puts it, with the subject as the part has left it, into complaint when one is given.
std::optional<int> underRoutes(const std::function<void()>& step, const RunSubject& subject = {},
                               std::string* complaint = nullptr);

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
