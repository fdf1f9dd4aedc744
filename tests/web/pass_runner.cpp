// The native half of the page's cross-check: replays the calls a page made into its
// program (its journal: begin, key, pointer, tick, one a line on standard input) on the
// native viewer, pass by pass through the same RunByPasses, and prints after each the
// status (-1 while viewing) and the visible page, two hex digits for the code and two for
// the VGA attribute of each cell. The runner is packed with the document like a viewer,
// so the run stages it as a self-viewing document's would be.
#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/system/process.h"
#include "platform/terminal/console.h"
#include "platform/terminal/mouse_driver_state.h"
#include "startup/run.h"

namespace {

void printScreen(std::optional<int> status) {
  const lumarex::TextConsole& console = lumarex::console();
  const lumarex::Page& page = console.page(console.visiblePage());
  std::string line = std::to_string(status ? *status : -1) + " ";
  char hex[16];
  for (const lumarex::Cell& cell : page) {
    const int attribute = cell.foreground | cell.background << 4 | (cell.blink ? 128 : 0);
    std::snprintf(hex, sizeof hex, "%02x%02x", cell.code, attribute);
    line += hex;
  }
  std::cout << line << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  lumarex::setArguments(argc > 0 ? 1 : 0, argv);
  std::optional<lumarex::RunByPasses> run;
  std::string text;
  while (std::getline(std::cin, text)) {
    std::istringstream words(text);
    std::string call;
    words >> call;
    std::optional<int> status;
    if (call == "begin") {
      lumarex::console() = lumarex::TextConsole();
      lumarex::resetMouseDriver(lumarex::terminalTraits());
      run.emplace();
      status = run->begin();
    } else if (call == "key") {
      int first = 0, second = 0;
      words >> first >> second;
      std::string keyText(1, static_cast<char>(first));
      if (first == 0) keyText += static_cast<char>(second);
      status = run->pass(keyText);
    } else if (call == "pointer") {
      int column = 0, row = 0, buttons = 0;
      words >> column >> row >> buttons;
      bool passed = false;
      status = run->pointer(column, row, buttons, passed);
    } else if (call == "tick") {
      status = run->pass({});
    } else {
      std::cerr << "pass_runner: unknown call " << call << "\n";
      return 2;
    }
    printScreen(status);
  }
  return 0;
}
