// The web page's entry points: the page's script calls these once per event (the start
// of a view, a key, a change of the pointer, a pass while a button is held) and then
// draws the visible page they leave. The run is the viewer's own (startup/run.h), pass by
// pass; this file only turns the page's events into key texts and mouse reports.
#include <emscripten/emscripten.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/screen/glyphs.h"
#include "platform/system/process.h"
#include "platform/terminal/console.h"
#include "platform/terminal/mouse_driver.h"
#include "platform/terminal/mouse_driver_state.h"
#include "platform/web/page_console.h"
#include "startup/run.h"

namespace {

// What a call gives the page: -1 while the viewer goes on, else the run's exit status.
constexpr int kViewing = -1;

// A screen as the page draws it: per cell its character code, then its colours as the
// VGA text attribute (foreground, background times 16, 128 when blinking).
using ScreenBytes = std::array<std::uint8_t, 2 * lumarex::kRows * lumarex::kColumns>;

std::unique_ptr<lumarex::RunByPasses> run;
ScreenBytes shown{};
ScreenBytes paused{};

void fill(ScreenBytes& bytes, const lumarex::Page& page) {
  for (std::size_t i = 0; i < page.size(); ++i) {
    const lumarex::Cell& cell = page[i];
    bytes[2 * i] = cell.code;
    bytes[2 * i + 1] = static_cast<std::uint8_t>(cell.foreground | cell.background << 4 | (cell.blink ? 128 : 0));
  }
}

int answer(std::optional<int> status) {
  const lumarex::TextConsole& console = lumarex::console();
  fill(shown, console.page(console.visiblePage()));
  if (status) run.reset();
  return status ? *status : kViewing;
}

int pass(const std::string& keyText) {
  if (!run) return lumarex::kExitFailed;
  return answer(run->pass(keyText));
}

}  // namespace

extern "C" {

// Starts a view of the carried document from the start: the start-up report, staging,
// loading, the frame and the first view.
EMSCRIPTEN_KEEPALIVE int lumarex_begin() {
  static char program[] = "lumarex";
  static char* arguments[] = {program, nullptr};
  lumarex::setArguments(1, arguments);
  lumarex::page::resetConsole();
  lumarex::resetMouseDriver(lumarex::terminalTraits());
  run = std::make_unique<lumarex::RunByPasses>();
  return answer(run->begin());
}

// A key as its key text's two bytes (second 0 for an ordinary key; first 0 and the scan
// code for an extended one).
EMSCRIPTEN_KEEPALIVE int lumarex_key(int first, int second) {
  std::string keyText(1, static_cast<char>(first));
  if (first == 0) keyText += static_cast<char>(second);
  return pass(keyText);
}

// The pointer over a cell (1-based, of the 80x25 screen) with the buttons held (bit 0
// left, bit 1 right): a mouse report, as the terminal's would be (RunByPasses::pointer).
EMSCRIPTEN_KEEPALIVE int lumarex_pointer(int column, int row, int buttons) {
  if (!run) return lumarex::kExitFailed;
  bool passed = false;
  const std::optional<int> status = run->pointer(column, row, buttons, passed);
  return passed ? answer(status) : kViewing;
}

// A pass with no key: while a button is held, the page calls it at the viewer's pace.
EMSCRIPTEN_KEEPALIVE int lumarex_tick() { return pass({}); }

EMSCRIPTEN_KEEPALIVE int lumarex_button_held() { return lumarex::mouseButtonHeld() ? 1 : 0; }

// The screen after the last call.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* lumarex_screen() { return shown.data(); }

// The pause the last call asked for, in milliseconds (0 for none); its screen is then
// lumarex_paused_screen's.
EMSCRIPTEN_KEEPALIVE int lumarex_take_pause() {
  const std::optional<lumarex::page::Pause> pause = lumarex::page::takePause();
  if (!pause) return 0;
  fill(paused, pause->screen);
  return pause->milliseconds;
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* lumarex_paused_screen() { return paused.data(); }

// The Unicode character of a code's glyph, for the page's text of the screen.
EMSCRIPTEN_KEEPALIVE int lumarex_unicode(int code) {
  const std::string_view utf8 = lumarex::glyphUtf8(static_cast<std::uint8_t>(code));
  if (utf8.empty()) return ' ';
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
  if (byte(0) < 0x80) return byte(0);
  if (byte(0) < 0xE0) return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
  return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
}

EMSCRIPTEN_KEEPALIVE int lumarex_ynow() { return run ? run->ynow() : 0; }

}  // extern "C"

int main() { return 0; }
