// The viewer's screen in a terminal larger than 80x25: it stands in the top-left corner,
// which must look cell for cell as an 80x25 terminal shows it, and nothing may show
// outside it.
#pragma once

#include <string>

#include "tests/e2e/harness.h"

namespace lumarex::e2e {

inline constexpr int screenRows = 25;
inline constexpr int screenColumns = 80;

// Whether two cells look the same: the same glyph in the same colours, and blanks and
// full blocks by the one colour they show (a block may be sent as a blank).
bool looksAlike(const Cell& a, const Cell& b);

// The first cell outside the 80x25 corner that is not a blank in the terminal's own
// background, described; empty when there is none.
std::string firstCellOutsideTheScreen(const Session& session);

// The first cell of the 80x25 corner that looks different in the two sessions, with
// both cells described; empty when the corners look the same.
std::string firstCornerDifference(const Session& exact, const Session& larger);

}  // namespace lumarex::e2e
