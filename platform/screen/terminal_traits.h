// What the program knows of the terminal it runs in: its traits, taken from the terminal
// type (TERM) and the locale's character set through one table of terminal families.
// Every difference between terminals that the backend, the screen writer and the mouse
// driver heed is one of these traits.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumarex {

struct TerminalTraits {
  bool utf8 = true;           // glyphs as UTF-8; otherwise their ASCII stand-ins
  bool scrollRegions = true;  // DECSTBM and scrolling may be used to move rows
  bool mouse = true;  // speaks xterm's mouse protocol (SGR and X10 reports)
};

// The traits of a terminal of type `type` (nothing when TERM is unset) in a locale named
// `locale` (the first of LC_ALL, LC_CTYPE and LANG that is set; nothing when none is).
TerminalTraits traitsOf(std::optional<std::string_view> type, std::optional<std::string_view> locale);

// Why a terminal of type `type` cannot show the screen at all, or nothing when it can:
// TERM unset or empty (no type to go by) or "dumb" (an editor's shell buffer, a log),
// which take no cursor positions, so the screen's sequences would be written as text.
std::optional<std::string> unfitTerminalType(std::optional<std::string_view> type);

// The reason the running terminal (TERM as it is now) cannot show the screen, if any.
std::optional<std::string> unfitTerminal();

// The running terminal's traits: TERM and the locale are read on the first call and the
// answer kept for the rest of the run. A "screen" type inside tmux (TMUX set) is tmux's.
const TerminalTraits& terminalTraits();

// The next terminalTraits() reads TERM and the locale again: for tests that change them.
void forgetTerminalTraits();

}  // namespace lumarex
