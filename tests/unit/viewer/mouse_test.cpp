// Tests of the viewer's mouse access over the emulated driver: detection, the halving
// of the horizontal coordinate, the two button flags, and the case with no driver.
#include "viewer/mouse.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/terminal/mouse_driver.h"
#include "platform/terminal/mouse_driver_state.h"
#include "tests/support/terminal_type.h"

namespace lumarex {
namespace {

// TERM set for one test, with a fresh emulated mouse driver handed its traits at both ends.
struct WithTerminalType : testing::WithTerminalType {
  explicit WithTerminalType(const char* type) : testing::WithTerminalType(type) { resetMouseDriver(terminalTraits()); }
  ~WithTerminalType() { resetMouseDriver(TerminalTraits{}); }
};

struct Pointer {
  std::int16_t x = 0, y = 0, left = 0, right = 0;
};

Pointer status(Pointer in = {}) {
  mouseStatus(in.x, in.y, in.left, in.right);
  return in;
}

TEST(MouseAccess, DetectAnswersMinusOneWhereTheTerminalTakesTheMouse) {
  {
    WithTerminalType term("xterm-256color");
    EXPECT_EQ(mouseDetect(), -1);
  }
  {
    WithTerminalType term("dumb");
    EXPECT_EQ(mouseDetect(), 0);
  }
}

TEST(MouseAccess, StatusHalvesTheColumnAndKeepsTheRow) {
  WithTerminalType term("xterm");
  mouseDetect();
  const struct { int column, row; std::int16_t x, y; } cases[] = {
      {80, 23, 316, 176},  // the down arrow
      {80, 3, 316, 16},    // the up arrow
      {79, 23, 312, 176},
      {1, 1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("cell " + std::to_string(c.column) + "," + std::to_string(c.row));
    noteMouseReport(c.column, c.row, 0);
    const Pointer p = status();
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
  }
}

TEST(MouseAccess, ButtonFlagsFromBitsZeroAndOneOnly) {
  WithTerminalType term("xterm");
  mouseDetect();
  const struct { int buttons; std::int16_t left, right; } cases[] = {
      {0, 0, 0}, {1, -1, 0}, {2, 0, -1}, {3, -1, -1}, {4, 0, 0}, {5, -1, 0}, {7, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("buttons " + std::to_string(c.buttons));
    noteMouseReport(80, 23, c.buttons);
    const Pointer p = status({0, 0, 5, 5});
    EXPECT_EQ(p.left, c.left);
    EXPECT_EQ(p.right, c.right);
  }
}

// With no driver the coordinates come back as they went, so the halving shows on any
// raw value: 632 and 633 both give 316, and the division truncates toward zero.
TEST(MouseAccess, WithoutADriverStatusOnlyHalvesWhatItWasGiven) {
  WithTerminalType term("dumb");
  EXPECT_EQ(mouseDetect(), 0);
  const struct { std::int16_t x, halved; } cases[] = {
      {632, 316}, {633, 316}, {634, 317}, {639, 319}, {-3, -1}, {0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("raw " + std::to_string(c.x));
    const Pointer p = status({c.x, 176, 0, 0});
    EXPECT_EQ(p.x, c.halved);
    EXPECT_EQ(p.y, 176);
    EXPECT_EQ(p.left, 0);
    EXPECT_EQ(p.right, 0);
  }
  mouseShow();
  mouseHide();  // no effect, and no failure, without a driver
  EXPECT_FALSE(mouseReportingTaken());
}

}  // namespace
}  // namespace lumarex
