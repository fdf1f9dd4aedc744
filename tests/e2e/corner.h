// The viewer's screen in a terminal larger than 80x25: it stands in the top-left corner,
// which must look cell for cell as an 80x25 terminal shows it, and nothing may show
// outside it. In a terminal of 24 or 23 rows the frame's rows that fit stand there, each
// as an 80x25 terminal shows it.
#pragma once

#include <string>

#include "tests/e2e/harness.h"

namespace lumarex::e2e {

inline constexpr int screenRows = 25;
inline constexpr int screenColumns = 80;

// The terminal row on which a terminal of `terminalRows` rows shows the frame's row
// `frameRow`, or 0 where that row is left out: the title bar below 25 rows, the bottom
// border below 24 as well.
int frameRowOn(int terminalRows, int frameRow);
// The frame's row shown on a terminal row.
int frameRowAt(int terminalRows, int terminalRow);

// A terminal's size, and the sizes the screen's cases run at: 80x25, 80x24 (the frame
// without its title bar) and a larger terminal, where the screen stands in the corner.
struct TerminalSize {
  int rows;
  int columns;
};
inline constexpr TerminalSize kCaseSizes[] = {{25, 80}, {24, 80}, {40, 120}};
// "80x24" and the like, for a case's trace.
std::string sizeName(const TerminalSize& size);
// The launch on a terminal of that size.
Launch sizedTo(Launch launch, const TerminalSize& size);

// The status bar's read-out of the view from line ynow: "ynow =" and the number form (a
// blank, the digits, a blank); the row where the terminal shows the frame's read-out;
// and the wait for it there.
std::string readout(int ynow);
int readoutRow(const Session& session);
::testing::AssertionResult waitForReadout(Session& session, int ynow);

// Whether two cells look the same: the same glyph in the same colours, and blanks and
// full blocks by the one colour they show (a block may be sent as a blank).
bool looksAlike(const Cell& a, const Cell& b);

// The first cell outside the 80x25 corner that is not a blank in the terminal's own
// background, described; empty when there is none.
std::string firstCellOutsideTheScreen(const Session& session);

// The first cell of the 80x25 corner that looks different in the two sessions, with
// both cells described; empty when the corners look the same. When `other` is shorter
// than 25 rows, each of its rows is compared with the frame's row it shows.
std::string firstCornerDifference(const Session& exact, const Session& other);

}  // namespace lumarex::e2e
