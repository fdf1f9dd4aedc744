// Tests of the emulated mouse driver: which terminals take mouse reporting, the driver's
// answers to functions 0-3 in its text-mode units, and its silence when there is none.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/terminal/mouse_driver.h"
#include "platform/terminal/mouse_driver_state.h"
#include "platform/screen/terminal_traits.h"
#include "tests/support/terminal_type.h"

namespace lumarex {
namespace {

// TERM set for one test, with a fresh emulated mouse driver handed its traits at both ends.
struct WithTerminalType : testing::WithTerminalType {
  explicit WithTerminalType(const char* type) : testing::WithTerminalType(type) { resetMouseDriver(terminalTraits()); }
  ~WithTerminalType() { resetMouseDriver(TerminalTraits{}); }
};

struct Registers {
  std::int16_t first, second, third, fourth;
};

Registers call(Registers in) {
  callMouseDriver(in.first, in.second, in.third, in.fourth);
  return in;
}

// GNU screen holds a lone Esc back while it passes the mouse on: no driver there.
TEST(MouseDriver, TakesMouseReportingOnXtermCompatibleTerminalsOnly) {
  const struct { const char* type; bool takes; } cases[] = {
      {"xterm", true}, {"xterm-256color", true}, {"xterm-kitty", true},
      {"screen", false}, {"screen.xterm-256color", false}, {"tmux-256color", true},
      {"rxvt-unicode-256color", true}, {"alacritty", true}, {"foot", true},
      {"wezterm", true}, {"st-256color", true}, {"linux", false}, {"dumb", false},
      {"", false}, {"vt100", false}, {"xtermish", false}, {"sterm", false}, {nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type ? c.type : "(unset)");
    WithTerminalType term(c.type);
    EXPECT_EQ(terminalTraits().mouse, c.takes);
    EXPECT_EQ(call({0, 0, 0, 0}).first, c.takes ? -1 : 0) << "the driver is there or not";
  }
}

TEST(MouseDriver, ResetAnswersMinusOneAndTakesReporting) {
  WithTerminalType term("xterm-256color");
  EXPECT_FALSE(mouseReportingTaken());
  const Registers out = call({0, 0, 0, 0});
  EXPECT_EQ(out.first, -1);
  EXPECT_TRUE(mouseReportingTaken());
}

TEST(MouseDriver, WithoutADriverEveryCallLeavesTheValuesAsTheyWent) {
  WithTerminalType term("dumb");
  for (std::int16_t function = 0; function <= 3; ++function) {
    SCOPED_TRACE("function " + std::to_string(function));
    noteMouseReport(80, 23, 1);
    const Registers out = call({function, 7, 633, -5});
    EXPECT_EQ(out.first, function);
    EXPECT_EQ(out.second, 7);
    EXPECT_EQ(out.third, 633);
    EXPECT_EQ(out.fourth, -5);
  }
  EXPECT_FALSE(mouseReportingTaken());
}

TEST(MouseDriver, PositionIsEightUnitsPerCellFromTheTopLeft) {
  WithTerminalType term("xterm");
  call({0, 0, 0, 0});
  const struct { int column, row, buttons; std::int16_t x, y, bits; } cases[] = {
      {1, 1, 0, 0, 0, 0},
      {80, 23, 1, 632, 176, 1},
      {80, 3, 1, 632, 16, 1},
      {80, 25, 2, 632, 192, 2},
      {40, 12, 3, 312, 88, 3},
      {2, 2, 4, 8, 8, 4},          // the middle button has the driver's third bit
      {120, 40, 0, 952, 312, 0},   // a larger terminal: beyond the screen, not at its edge
      {70000, 0, 0, 32760, 0, 0},  // far off: held where the units still fit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("cell " + std::to_string(c.column) + "," + std::to_string(c.row));
    noteMouseReport(c.column, c.row, c.buttons);
    const Registers out = call({3, 0, 0, 0});
    EXPECT_EQ(out.second, c.bits);
    EXPECT_EQ(out.third, c.x);
    EXPECT_EQ(out.fourth, c.y);
  }
}

TEST(MouseDriver, ResetPutsThePointerInTheMiddleAndKeepsHeldButtons) {
  WithTerminalType term("xterm");
  noteMouseReport(80, 23, 1);
  call({0, 0, 0, 0});
  const Registers out = call({3, 0, 0, 0});
  EXPECT_EQ(out.third, 320);
  EXPECT_EQ(out.fourth, 96);
  EXPECT_EQ(out.second, 1);
}

TEST(MouseDriver, ButtonHeldWhileAnyButtonIsDown) {
  WithTerminalType term("xterm");
  EXPECT_FALSE(mouseButtonHeld());
  noteMouseReport(5, 5, 1);
  EXPECT_TRUE(mouseButtonHeld());
  noteMouseReport(5, 5, 4);
  EXPECT_TRUE(mouseButtonHeld());
  noteMouseReport(5, 5, 0);
  EXPECT_FALSE(mouseButtonHeld());
}

}  // namespace
}  // namespace lumarex
