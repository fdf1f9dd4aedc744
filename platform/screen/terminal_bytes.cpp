// The terminal bytes built from the traits.
#include "platform/screen/terminal_bytes.h"

namespace lumarex::terminal_bytes {

// Both views refer to string literals or to nothing, so a caller may keep them.
std::string_view mouseOn(const TerminalTraits& traits) {
  return traits.mouse ? std::string_view("\x1b[?1000h\x1b[?1002h\x1b[?1006h") : std::string_view();
}

std::string_view mouseOff(const TerminalTraits& traits) {
  return traits.mouse ? std::string_view("\x1b[?1006l\x1b[?1002l\x1b[?1000l") : std::string_view();
}

std::string_view wholeScrollRegion(const TerminalTraits& traits) {
  return traits.scrollRegions ? std::string_view("\x1b[r") : std::string_view();
}

// The attribute reset must precede the erase: many terminals fill erased cells with the current
// background colour, which would tint the blank screen.
std::string clearScreen(const TerminalTraits& traits) {
  std::string out(kResetAttributes);
  out += wholeScrollRegion(traits);
  out += kCursorHome;
  out += kEraseScreen;
  return out;
}

// Row 3, column 12 gives CSI 3;12H; the numbers go out unchecked.
std::string cursorTo(int row, int column) {
  return std::string(kControlSequence) + std::to_string(row) + ";" + std::to_string(column) + "H";
}

}  // namespace lumarex::terminal_bytes
