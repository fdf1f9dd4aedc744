// The table of terminal families, and the one reading of TERM and the locale.
#include "platform/screen/terminal_traits.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

namespace lumarex {

namespace {

// A family of terminal types and what its members can do beyond drawing cells at cursor
// positions (which every terminal that is not "dumb" can).
struct Family {
  std::initializer_list<std::string_view> types;
  bool scrollRegions;
  bool mouse;
};

// Scroll regions here behave as xterm's do: the region moves only its rows, and a
// relative move stops at its margins. The families that speak xterm's mouse protocol
// take SGR reports (1006) as well as X10 ones.
const Family kFamilies[] = {
    // xterm and the terminals that follow it.
    {{"xterm", "rxvt", "alacritty", "kitty", "foot", "wezterm", "st", "stterm", "konsole", "gnome", "putty",
      "mlterm", "vte", "contour"},
     true, true},
    // tmux, which passes the mouse on from the terminal it runs in.
    {{"tmux"}, true, true},
    // GNU screen: while it passes mouse reports on, it holds a lone Esc back until the
    // next byte comes from the terminal it runs in, so that Esc would not end the run
    // (and Esc then a letter would come as Alt and the letter). Without the mouse it
    // lets a lone Esc go after its own short wait. tmux calling itself "screen" is
    // taken for it too.
    {{"screen"}, true, false},
    // The Linux console: scroll regions, but no mouse reports on the terminal.
    {{"linux"}, true, false},
};
// Any other type ("dumb", "vt100", none) is drawn with cursor positions alone.
constexpr Family kUnknown{{}, false, false};

// A type belongs to a family when it is one of its names, or such a name followed by a
// "-" or "." and a variant (xterm-256color, screen.xterm-256color, linux-16color).
bool isOf(std::string_view type, std::string_view name) {
  if (!type.starts_with(name)) return false;
  return type.size() == name.size() || type[name.size()] == '-' || type[name.size()] == '.';
}

const Family& familyOf(std::optional<std::string_view> type) {
  if (!type) return kUnknown;
  for (const Family& family : kFamilies) {
    for (std::string_view name : family.types) {
      if (isOf(*type, name)) return family;
    }
  }
  return kUnknown;
}

bool namesUtf8(std::optional<std::string_view> locale) {
  if (!locale) return false;
  std::string lower(*locale);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

std::optional<std::string_view> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

// The locale's character set is named by the first of these that is set.
std::optional<std::string_view> localeName() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    if (const std::optional<std::string_view> value = variable(name); value && !value->empty()) return value;
  }
  return std::nullopt;
}

std::optional<TerminalTraits> readTraits;

}  // namespace

TerminalTraits traitsOf(std::optional<std::string_view> type, std::optional<std::string_view> locale) {
  const Family& family = familyOf(type);
  TerminalTraits traits;
  traits.utf8 = namesUtf8(locale);
  traits.scrollRegions = family.scrollRegions;
  traits.mouse = family.mouse;
  return traits;
}

std::optional<std::string> unfitTerminalType(std::optional<std::string_view> type) {
  if (!type) return "needs a terminal type to draw its screen, and TERM is not set";
  if (type->empty()) return "needs a terminal type to draw its screen, and TERM is empty";
  if (isOf(*type, "dumb")) return "cannot draw its screen on a dumb terminal (TERM=" + std::string(*type) + ")";
  return std::nullopt;
}

std::optional<std::string> unfitTerminal() { return unfitTerminalType(variable("TERM")); }

// The running terminal's type: TERM, but tmux where TERM says "screen" inside tmux,
// which may call itself so (its default terminal type) and marks its panes with TMUX.
std::optional<std::string_view> runningType() {
  const std::optional<std::string_view> type = variable("TERM");
  const std::optional<std::string_view> tmux = variable("TMUX");
  if (type && isOf(*type, "screen") && tmux && !tmux->empty()) return std::string_view("tmux");
  return type;
}

const TerminalTraits& terminalTraits() {
  if (!readTraits) readTraits = traitsOf(runningType(), localeName());
  return *readTraits;
}

void forgetTerminalTraits() { readTraits.reset(); }

}  // namespace lumarex
