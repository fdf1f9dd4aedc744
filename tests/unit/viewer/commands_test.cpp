// Unit tests of the viewer loop's pure decisions: key codes, the pointer tests on the
// scroll bar's arrows, the four commands in their order, and the Esc test. The loop
// itself is exercised end to end.
#include "viewer/commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumarex {
namespace {

using namespace std::string_literals;

// A pointer resting on the cell at column k, row r, as mouseStatus reports it: the
// driver gives 8 units per cell and the horizontal coordinate is halved.
PointerState pointerOn(int column, int row, bool left, bool right = false) {
  PointerState pointer;
  // For column 80 this is 8 * 79 / 2 = 316 and for column 79 it is 312, so neighbouring cells stay
  // 4 units apart after the halving. The row is not halved: row 23 gives 8 * 22 = 176.
  pointer.pointerX = static_cast<std::int16_t>(8 * (column - 1) / 2);
  pointer.pointerY = static_cast<std::int16_t>(8 * (row - 1));
  // A button counts as held at -1 and as up at 0, the same pair of values the pointer tests below
  // return.
  pointer.leftButton = left ? std::int16_t{-1} : std::int16_t{0};
  pointer.rightButton = right ? std::int16_t{-1} : std::int16_t{0};
  return pointer;
}

TEST(KeyCode, FirstTwoBytesLittleEndian) {
  struct Case {
    std::string keyText;
    std::int16_t expected;
  };
  // The s suffix keeps the zero byte that starts an extended key. A plain literal would be
  // converted up to its first zero and arrive as an empty string. The second byte is the high one,
  // so "PQ" gives 0x50 + 256 * 0x51 = 0x5150, and 0x8500 is 34048, which wraps to 34048 - 65536 =
  // -31488 in 16 bits.
  const std::vector<Case> cases = {
      {"", 0},
      {"P", 80},  // capital P: not the Down key
      {"\x1b", 27},
      {"a", 97},
      {"\xff", 255},  // an ordinary key's code stays positive
      {"\0P"s, kKeyDown},
      {"\0H"s, kKeyUp},
      {"\0I"s, kKeyPageUp},
      {"\0Q"s, kKeyPageDown},
      {"\0\x85"s, static_cast<std::int16_t>(-31488)},  // scan code 0x85: 0x8500
      {"PQ", 0x5150},                                 // both bytes count
      {"\0PX"s, kKeyDown},                            // only the first two bytes
  };
  for (const Case& c : cases) {
    // PrintToString writes zero and control bytes as escapes, so a failing case can still be told
    // apart in the output.
    SCOPED_TRACE(testing::PrintToString(c.keyText));
    EXPECT_EQ(keyCodeOf(c.keyText), c.expected);
  }
}

TEST(PointerTests, ColumnTestHoldsOnlyForColumn80) {
  // Raw horizontal driver coordinates, halved as mouseStatus halves them.
  struct Case {
    int raw;
    std::int16_t expected;
  };
  const std::vector<Case> cases = {
      {632, -1}, {633, -1},  // both halve to 316
      {634, 0},  {635, 0},  {636, 0}, {637, 0}, {638, 0}, {639, 0},
      {631, 0},  {630, 0},  {624, 0},  // column 79 and the coordinate just below 632
      {0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("raw horizontal " + std::to_string(c.raw));
    // The division is done on int and drops the remainder: 632 and 633 both give 316, while 631
    // gives 315 and 634 gives 317.
    EXPECT_EQ(onArrowColumn(static_cast<std::int16_t>(c.raw / 2)), c.expected);
  }
}

TEST(PointerTests, RowTestsHoldOnlyOnTheArrowRows) {
  struct Case {
    int pointerY;
    std::int16_t down;
    std::int16_t up;
  };
  // Row 23 is 8 * 22 = 176 and row 3 is 8 * 2 = 16. The match is exact, so one unit to either side
  // already fails, as do the neighbouring rows at 8 units' distance.
  const std::vector<Case> cases = {
      {176, -1, 0}, {175, 0, 0}, {177, 0, 0}, {168, 0, 0}, {184, 0, 0},
      {16, 0, -1},  {15, 0, 0},  {17, 0, 0},  {8, 0, 0},   {24, 0, 0},
      {0, 0, 0},    {199, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("pointerY " + std::to_string(c.pointerY));
    EXPECT_EQ(onDownArrowRow(static_cast<std::int16_t>(c.pointerY)), c.down);
    EXPECT_EQ(onUpArrowRow(static_cast<std::int16_t>(c.pointerY)), c.up);
  }
}

TEST(Commands, OneCommandPerPassInTheOrderDownUpPgUpPgDn) {
  struct Case {
    const char* what;
    int n;
    int ynow;
    std::int16_t keyCode;
    PointerState pointer;
    int expectedYnow;
    int expectedRedraw;
  };
  const PointerState none;
  const std::vector<Case> cases = {
      {"Down key", 100, 1, kKeyDown, none, 2, 1},
      {"Up key", 100, 5, kKeyUp, none, 4, 1},
      {"Down at the bottom position", 100, 80, kKeyDown, none, 80, 0},
      {"Up at line 1", 100, 1, kKeyUp, none, 1, 0},
      {"left button on the down arrow", 100, 10, 0, pointerOn(80, 23, true), 11, 1},
      {"left button on the up arrow", 100, 10, 0, pointerOn(80, 3, true), 9, 1},
      {"left button at column 79, row 23", 100, 10, 0, pointerOn(79, 23, true), 10, 0},
      {"left button at column 80, row 22", 100, 10, 0, pointerOn(80, 22, true), 10, 0},
      {"left button at column 80, row 4", 100, 10, 0, pointerOn(80, 4, true), 10, 0},
      {"right button on the down arrow", 100, 10, 0, pointerOn(80, 23, false, true), 10, 0},
      {"right button on the up arrow", 100, 10, 0, pointerOn(80, 3, false, true), 10, 0},
      {"pointer on the down arrow, no button", 100, 10, 0, pointerOn(80, 23, false), 10, 0},
      {"both buttons on the down arrow", 100, 10, 0, pointerOn(80, 23, true, true), 11, 1},
      {"Down key beats the button on the up arrow", 100, 10, kKeyDown, pointerOn(80, 3, true), 11, 1},
      {"Up key loses to the button on the down arrow", 100, 10, kKeyUp, pointerOn(80, 23, true), 11, 1},
      {"PgUp loses to the button on the down arrow", 100, 30, kKeyPageUp, pointerOn(80, 23, true), 31, 1},
      {"PgDn loses to the button on the up arrow", 100, 30, kKeyPageDown, pointerOn(80, 3, true), 29, 1},
      {"button on the down arrow at the bottom, Up key not taken", 100, 80, kKeyUp, pointerOn(80, 23, true), 80, 0},
      {"capital P", 100, 10, 80, none, 10, 0},
      {"capital H", 100, 10, 72, none, 10, 0},
      {"Esc alone", 100, 10, 27, none, 10, 0},
      {"other extended key", 100, 10, 0x4700, none, 10, 0},
      {"no key, no pointer", 100, 10, 0, none, 10, 0},
      {"PgUp at line 1 still draws", 100, 1, kKeyPageUp, none, 1, 1},
      {"PgDn at the bottom still draws", 100, 80, kKeyPageDown, none, 80, 1},
      {"21 lines: Down", 21, 1, kKeyDown, none, 1, 0},
      {"21 lines: Up", 21, 1, kKeyUp, none, 1, 0},
      {"21 lines: PgDn", 21, 1, kKeyPageDown, none, 1, 1},
      {"21 lines: PgUp", 21, 1, kKeyPageUp, none, 1, 1},
      {"5 lines: PgDn", 5, 1, kKeyPageDown, none, 1, 1},
      {"1 line: button on the down arrow", 1, 1, 0, pointerOn(80, 23, true), 1, 0},
      {"22 lines: Down from 1", 22, 1, kKeyDown, none, 2, 1},
      {"22 lines: Down at 2", 22, 2, kKeyDown, none, 2, 0},
      {"22 lines: Up from 2", 22, 2, kKeyUp, none, 1, 1},
      {"22 lines: PgDn", 22, 1, kKeyPageDown, none, 2, 1},
      {"22 lines: PgUp from 2", 22, 2, kKeyPageUp, none, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViewPosition view;
    view.ynow = static_cast<std::int16_t>(c.ynow);
    // Clearing redraw first means that a 1 found afterwards can only come from applyCommands.
    view.redraw = 0;
    applyCommands(view, c.n, c.keyCode, c.pointer);
    EXPECT_EQ(view.ynow, c.expectedYnow);
    EXPECT_EQ(view.redraw, c.expectedRedraw);
  }
}

// Applies the same command pass after pass and records where ynow stands after each.
std::vector<int> positionsAfter(int n, int startYnow, std::int16_t keyCode, const PointerState& pointer,
                                int passes) {
  // One view lives through all the passes, so each pass starts from the position the last one
  // left. Its redraw flag is neither cleared nor looked at here.
  ViewPosition view;
  view.ynow = static_cast<std::int16_t>(startYnow);
  std::vector<int> positions;
  for (int pass = 0; pass < passes; ++pass) {
    applyCommands(view, n, keyCode, pointer);
    positions.push_back(view.ynow);
  }
  return positions;
}

// A page moves 20 lines and is then held within the ends: from 61 the step to 81 becomes 80, and
// from 20 the step to 0 becomes 1. The fifth pass shows that the end position is stable.
TEST(Commands, PageStepsOnAHundredLines) {
  EXPECT_EQ(positionsAfter(100, 1, kKeyPageDown, {}, 5), (std::vector<int>{21, 41, 61, 80, 80}));
  EXPECT_EQ(positionsAfter(100, 80, kKeyPageUp, {}, 5), (std::vector<int>{60, 40, 20, 1, 1}));
}

// With 25 lines the last position is 25 - 20 = 5. The same pointer state is passed in each time,
// so a button that stays down keeps scrolling without being released in between.
TEST(Commands, HeldButtonScrollsOneLinePerPassAndStopsAtTheEnds) {
  EXPECT_EQ(positionsAfter(25, 1, 0, pointerOn(80, 23, true), 7), (std::vector<int>{2, 3, 4, 5, 5, 5, 5}));
  EXPECT_EQ(positionsAfter(25, 5, 0, pointerOn(80, 3, true), 7), (std::vector<int>{4, 3, 2, 1, 1, 1, 1}));
}

// Length counts as well as content: a 27 with any byte before or after it is refused. The s suffix
// matters for the last of these, since without it the trailing zero would be lost and the text
// would be a lone Esc.
TEST(Commands, EscIsExactlyTheOneCharacterCode27) {
  EXPECT_TRUE(isEscape("\x1b"));
  EXPECT_FALSE(isEscape(""));
  EXPECT_FALSE(isEscape("\x1b["));
  EXPECT_FALSE(isEscape("\0\x1b"s));
  EXPECT_FALSE(isEscape("\x1b\0"s));
  EXPECT_FALSE(isEscape("q"));
}

}  // namespace
}  // namespace lumarex
