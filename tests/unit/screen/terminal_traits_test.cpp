// Tests of the terminal traits: the table of terminal families by terminal type, the
// character set by locale, and the running terminal's traits read once.
#include "platform/screen/terminal_traits.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/terminal_type.h"

namespace lumarex {
namespace {

TEST(TerminalTraits, EachFamilyByItsTypes) {
  struct Case {
    std::optional<std::string_view> type;
    bool scrollRegions;
    bool mouse;
  };
  const Case cases[] = {
      // xterm and its followers.
      {"xterm", true, true},
      {"xterm-256color", true, true},
      {"xterm-kitty", true, true},
      {"rxvt-unicode-256color", true, true},
      {"alacritty", true, true},
      {"foot", true, true},
      {"wezterm", true, true},
      {"st-256color", true, true},
      {"stterm-256color", true, true},
      {"konsole-256color", true, true},
      {"gnome-256color", true, true},
      {"putty", true, true},
      {"mlterm", true, true},
      {"vte-256color", true, true},
      {"contour", true, true},
      // Multiplexers.
      // GNU screen holds a lone Esc back while it passes the mouse on: no mouse there.
      {"screen", true, false},
      {"screen.xterm-256color", true, false},
      {"screen-256color", true, false},
      {"screen.linux", true, false},
      {"tmux-256color", true, true},
      // The Linux console.
      {"linux", true, false},
      {"linux-16color", true, false},
      // Anything else, and names that only begin like a family's.
      {"dumb", false, false},
      {"vt100", false, false},
      {"", false, false},
      {std::nullopt, false, false},
      {"xtermish", false, false},
      {"sterm", false, false},
      {"linuxish", false, false},
      {"tmuxy", false, false},
  };
  for (const Case& c : cases) {
    const std::string name = c.type ? "\"" + std::string(*c.type) + "\"" : "(unset)";
    SCOPED_TRACE(name);
    const TerminalTraits traits = traitsOf(c.type, "C.UTF-8");
    EXPECT_EQ(traits.scrollRegions, c.scrollRegions);
    EXPECT_EQ(traits.mouse, c.mouse);
    EXPECT_TRUE(traits.utf8) << "the character set is the locale's alone";
  }
}

TEST(TerminalTraits, Utf8WhereTheLocaleNamesIt) {
  const struct {
    std::optional<std::string_view> locale;
    bool utf8;
  } cases[] = {
      {"C.UTF-8", true}, {"en_GB.UTF-8", true}, {"de_DE.utf8", true}, {"fr_FR.Utf-8@euro", true},
      {"C", false},      {"POSIX", false},      {"en_US.ISO-8859-1", false}, {"", false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale ? std::string(*c.locale) : "(none)");
    EXPECT_EQ(traitsOf("xterm-256color", c.locale).utf8, c.utf8);
    EXPECT_EQ(traitsOf("linux", c.locale).utf8, c.utf8) << "the same on the Linux console";
  }
}

// The locale's variables are looked at in their order of precedence: the first that is
// set and not empty names the character set.
TEST(TerminalTraits, TheLocaleIsTheFirstOfItsVariablesThatIsSet) {
  struct Case {
    const char* all;
    const char* ctype;
    const char* lang;
    bool utf8;
  };
  const Case cases[] = {
      {"C", "C.UTF-8", "C.UTF-8", false},     {"C.UTF-8", "C", "C", true},
      {nullptr, "C.UTF-8", "C", true},        {"", "C", "C.UTF-8", false},
      {nullptr, nullptr, "en_US.UTF-8", true}, {nullptr, "", "en_US.UTF-8", true},
      {nullptr, nullptr, nullptr, false},
  };
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::optional<std::string> saved[3];
  for (int i = 0; i < 3; ++i) {
    if (const char* value = std::getenv(names[i])) saved[i] = value;
  }
  for (const Case& c : cases) {
    const char* values[] = {c.all, c.ctype, c.lang};
    std::string shown;
    for (int i = 0; i < 3; ++i) {
      if (values[i]) setenv(names[i], values[i], 1); else unsetenv(names[i]);
      shown += std::string(names[i]) + "=" + (values[i] ? values[i] : "(unset)") + " ";
    }
    SCOPED_TRACE(shown);
    testing::WithTerminalType term("xterm");
    EXPECT_EQ(terminalTraits().utf8, c.utf8);
  }
  for (int i = 0; i < 3; ++i) {
    if (saved[i]) setenv(names[i], saved[i]->c_str(), 1); else unsetenv(names[i]);
  }
}

// A type that takes no cursor positions cannot show the screen at all: the reason names
// TERM and what it is.
TEST(TerminalTraits, UnsetEmptyOrDumbTypesAreUnfitAndSaySo) {
  struct Type {
    std::optional<std::string_view> type;
    const char* reasonHolds;  // nullptr: fit
  };
  const Type types[] = {
      {std::nullopt, "TERM is not set"}, {"", "TERM is empty"}, {"dumb", "TERM=dumb"},
      {"dumb-emacs", "TERM=dumb-emacs"}, {"xterm-256color", nullptr}, {"vt100", nullptr},
      {"linux", nullptr},               {"dumbo", nullptr},
  };
  for (const Type& t : types) {
    SCOPED_TRACE(t.type ? "\"" + std::string(*t.type) + "\"" : "(unset)");
    const std::optional<std::string> reason = unfitTerminalType(t.type);
    ASSERT_EQ(reason.has_value(), t.reasonHolds != nullptr) << reason.value_or("");
    if (reason) {
      EXPECT_NE(reason->find(t.reasonHolds), std::string::npos) << *reason;
      EXPECT_EQ(reason->find('\n'), std::string::npos) << *reason;
    }
  }
}

// tmux may call itself "screen" (its default terminal type); inside it (TMUX set) the
// type is tmux's, with the mouse. GNU screen itself has none.
TEST(TerminalTraits, ScreenInsideTmuxIsTmux) {
  std::optional<std::string> saved;
  if (const char* value = std::getenv("TMUX")) saved = value;
  for (const char* type : {"screen", "screen-256color", "screen.xterm-256color"}) {
    SCOPED_TRACE(type);
    testing::WithTerminalType term(type);
    setenv("TMUX", "/tmp/tmux-0/default,1234,0", 1);
    forgetTerminalTraits();
    EXPECT_TRUE(terminalTraits().mouse) << "inside tmux";
    unsetenv("TMUX");
    forgetTerminalTraits();
    EXPECT_FALSE(terminalTraits().mouse) << "GNU screen";
  }
  if (saved) setenv("TMUX", saved->c_str(), 1);
  forgetTerminalTraits();
}

TEST(TerminalTraits, TheRunningTerminalsAreReadOnce) {
  testing::WithTerminalType term("xterm-256color");
  EXPECT_TRUE(terminalTraits().mouse);
  setenv("TERM", "dumb", 1);
  EXPECT_TRUE(terminalTraits().mouse) << "kept from the first reading";
  EXPECT_TRUE(terminalTraits().scrollRegions);
  forgetTerminalTraits();
  EXPECT_FALSE(terminalTraits().mouse) << "read again after being forgotten";
  EXPECT_FALSE(terminalTraits().scrollRegions);
}

}  // namespace
}  // namespace lumarex
