// The page's console: one text console model, as on the terminal, with the key calls of a
// backend that is called once per event. The page's main runs the viewer pass by pass,
// so nothing here waits: a poll finds no key waiting, the start-up pause is kept for the
// page to show, and the default handling's key wait is the visitor's next key, which the
// page takes as the start of the next view.
#include "platform/web/page_console.h"

#include <memory>

#include "base/console_words.h"
#include "platform/terminal/console.h"

namespace lumarex {

namespace {

std::unique_ptr<TextConsole>& theConsole() {
  static std::unique_ptr<TextConsole> held = std::make_unique<TextConsole>();
  return held;
}

std::optional<page::Pause>& pendingPause() {
  static std::optional<page::Pause> pause;
  return pause;
}

}  // namespace

TextConsole& console() { return *theConsole(); }

void showConsole() {}

void lookAtKeyboard() {}

std::string pollKey() { return {}; }

void pauseTicks(int ticks) {
  page::Pause pause;
  pause.screen = console().page(console().visiblePage());
  pause.milliseconds = static_cast<int>(ticksToMilliseconds(ticks));
  pendingPause() = pause;
}

void waitForKey() {}

// The page scales the whole 80x25 screen to the window: no row ever gives way.
void setSpareRows(SpareRows) {}

namespace page {

std::optional<Pause> takePause() {
  std::optional<Pause> pause = pendingPause();
  pendingPause().reset();
  return pause;
}

void resetConsole() {
  theConsole() = std::make_unique<TextConsole>();
  pendingPause().reset();
}

}  // namespace page

}  // namespace lumarex
