// The console the program writes to, and its keyboard calls: the key poll, the start-up
// pause and the default handling's key wait. Each shows the console first; each gives
// the processor back while nothing can change.
#include "platform/terminal/console.h"

#include "base/console_words.h"
#include "platform/terminal/mouse_driver.h"
#include "platform/terminal/terminal_backend.h"
#include "base/errors.h"

namespace lumarex {

namespace {

// While a button is held the viewer's passes come this often: a held scroll-bar arrow
// scrolls a steady few dozen lines a second.
constexpr Millis kHeldButtonPass = 30;
// The default handling's pause before it discards waiting keys.
constexpr Millis kKeyWaitPause = 100;

// The key text that ends everything once the terminal is gone: every loop that waits for
// Esc (the viewer) or any key (the default handling) comes to its end the normal way.
const std::string kEscapeKeyString(kEscapeKeyText);

}  // namespace

TextConsole& console() {
  static TextConsole theConsole;
  return theConsole;
}

void showConsole() { backend::showAtOnce(); }

void setSpareRows(SpareRows spare) { backend::setSpareRows(spare); }

void lookAtKeyboard() {
  showConsole();
  if (backend::isOpen()) backend::waitForInput(backend::now());
}

std::string pollKey() {
  // A key already waiting (queued, or sent by the terminal and not read yet) is taken
  // before the pass's drawing goes out: the passes it brings draw again, and only the
  // last drawing need reach the terminal. A screen that must go out all the same (the
  // viewer's first, before a key queued during the start-up pause) is shown by the caller.
  // Right after a read that emptied the terminal's input the look is left out: it would
  // stand between a key and its screen, and a key that came in those moments is taken
  // right after the screen has gone out.
  if (!backend::keyWaiting() && backend::isOpen() && !backend::inputJustDrained()) {
    backend::waitForInput(backend::now());
  }
  if (backend::keyWaiting()) return backend::takeKey();
  if (!backend::isOpen()) return {};
  const bool held = mouseButtonHeld();
  const std::optional<Millis> until =
      held ? std::optional<Millis>(backend::now() + kHeldButtonPass) : std::nullopt;
  while (true) {
    backend::show();
    if (backend::keyWaiting()) return backend::takeKey();
    if (backend::inputEnded()) return kEscapeKeyString;
    // A pending Ctrl+Break is acted on by the caller's next step.
    if (breakPending()) return {};
    const backend::Activity activity = backend::waitForInput(until);
    if (backend::keyWaiting()) return backend::takeKey();
    if (activity.ended) return kEscapeKeyString;
    if (activity.ctrlBreak) return {};
    // A press shows at once; while held, the passes keep their pace.
    if (activity.mouse && (!held || !mouseButtonHeld())) return {};
    if (until && backend::now() >= *until) return {};
  }
}

void pauseTicks(int ticks) {
  const auto length = static_cast<Millis>(ticksToMilliseconds(ticks));
  const Millis until = backend::now() + length;
  if (!backend::isOpen()) {
    backend::waitForInput(until);
    return;
  }
  while (true) {
    backend::show();
    // A key press ends the pause and stays queued; so does Ctrl+Break, for its step.
    if (backend::keyWaiting() || breakPending() || backend::inputEnded()) return;
    if (backend::now() >= until) return;
    backend::waitForInput(until);
  }
}

void waitForKey() {
  if (!backend::isOpen()) return;
  const Millis pauseEnd = backend::now() + kKeyWaitPause;
  while (!backend::inputEnded() && backend::now() < pauseEnd) {
    backend::show();
    backend::waitForInput(pauseEnd);
  }
  backend::discardKeys();
  // Any key press ends the wait, Ctrl+Break's included; so does the end of input.
  const std::uint64_t breaksBefore = backend::breaksSeen();
  while (true) {
    backend::show();
    if (backend::keyWaiting() || backend::breaksSeen() != breaksBefore || backend::inputEnded()) {
      backend::discardKeys();
      return;
    }
    backend::waitForInput(std::nullopt);
  }
}

}  // namespace lumarex
