// The one vocabulary of terminal bytes: every sequence the program sends to the terminal
// is spelled here, and those that depend on the terminal are built from its traits (a
// feature the terminal's family lacks gives no bytes at all). The screen writer and the
// terminal backend both speak it; no other program file holds an escape.
#pragma once

#include <string>
#include <string_view>

#include "platform/screen/terminal_traits.h"

namespace lumarex::terminal_bytes {

// The control sequence introducer (CSI): the parameters and the final byte follow.
inline constexpr std::string_view kControlSequence = "\x1b[";
// Index (down a row, scrolling at the bottom margin) and reverse index (up, scrolling at
// the top margin).
inline constexpr std::string_view kIndex = "\x1b" "D";
inline constexpr std::string_view kReverseIndex = "\x1b" "M";
inline constexpr std::string_view kCursorHome = "\x1b[H";
inline constexpr std::string_view kEraseScreen = "\x1b[2J";
// SGR 0: default colours, no blink.
inline constexpr std::string_view kResetAttributes = "\x1b[0m";

// Terminal modes, each with the sequence that turns it off again.
inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
inline constexpr std::string_view kWrapOff = "\x1b[?7l";
inline constexpr std::string_view kWrapOn = "\x1b[?7h";

// The status query (DSR 5): its answer tells that the terminal has taken in all before it.
inline constexpr std::string_view kStatusQuery = "\x1b[5n";

// Mouse reporting on: press and release (1000), motion while a button is down (1002),
// SGR coordinates (1006); and off again in reverse order. Nothing for a terminal that
// does not speak the mouse protocol.
std::string_view mouseOn(const TerminalTraits& traits);
std::string_view mouseOff(const TerminalTraits& traits);

// The scroll region back to the whole screen (DECSTBM without parameters); nothing for a
// terminal that is never sent a region.
std::string_view wholeScrollRegion(const TerminalTraits& traits);

// From whatever the terminal holds to a known blank screen: attributes reset, the whole
// scroll region, the cursor home, the screen erased.
std::string clearScreen(const TerminalTraits& traits);

// The cursor to a 1-based row and column (CUP with both numbers: the backend's moves
// outside the screen writer's own, which shortens them).
std::string cursorTo(int row, int column);

}  // namespace lumarex::terminal_bytes
