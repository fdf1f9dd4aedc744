// The 80x25 corner of a larger terminal compared with an 80x25 one, and the rest of it.
#include "tests/e2e/corner.h"

#include <algorithm>

namespace lumarex::e2e {

namespace {

// A blank shows just its background and a full block just its foreground, so one colour is enough
// to compare either.
bool showsOneColour(const Cell& cell) { return cell.blank() || cell.character == U'\u2588'; }

}  // namespace

bool looksAlike(const Cell& a, const Cell& b) {
  // Blink must still agree. When only one of the cells is a blank or block, the full comparison
  // below decides.
  if (showsOneColour(a) && showsOneColour(b)) return blockColour(a) == blockColour(b) && a.blink == b.blink;
  return a.glyph == b.glyph && a.foreground == b.foreground && a.background == b.background &&
         a.blink == b.blink;
}

std::string firstCellOutsideTheScreen(const Session& session) {
  for (int row = 1; row <= session.rows(); ++row) {
    // Rows 1 to 25 start at column 81, past the corner, and lower rows at column 1; at 80 columns
    // the upper rows have nothing to check.
    for (int column = row <= screenRows ? screenColumns + 1 : 1; column <= session.columns(); ++column) {
      const Cell cell = session.cell(row, column);
      if (!cell.blank() || cell.background != defaultColour) return session.describeCell(row, column);
    }
  }
  return {};
}

int frameRowOn(int terminalRows, int frameRow) {
  if (terminalRows >= screenRows) return frameRow;
  if (frameRow == 1 || (terminalRows < screenRows - 1 && frameRow == 24)) return 0;
  // Tested before the general shift: on 23 rows the status bar belongs on row 23, while 25 - 1
  // would give 24, below the terminal.
  if (frameRow == 25) return terminalRows;
  return frameRow - 1;
}

int frameRowAt(int terminalRows, int terminalRow) {
  // Searching through frameRowOn keeps the two mappings inverse: on 24 rows, terminal row 1 gives
  // frame row 2. Pass rows from 1 up, since 0 would match a row left out.
  for (int frameRow = 1; frameRow <= screenRows; ++frameRow) {
    if (frameRowOn(terminalRows, frameRow) == terminalRow) return frameRow;
  }
  return 0;
}

std::string sizeName(const TerminalSize& size) { return std::to_string(size.columns) + "x" + std::to_string(size.rows); }

Launch sizedTo(Launch launch, const TerminalSize& size) {
  launch.rows = size.rows;
  launch.columns = size.columns;
  return launch;
}

// The closing blank ends the number, so the text for 2 is not a prefix of the one for 21.
std::string readout(int ynow) { return "ynow = " + std::to_string(ynow) + " "; }

int readoutRow(const Session& session) { return frameRowOn(session.rows(), screenRows); }

::testing::AssertionResult waitForReadout(Session& session, int ynow) {
  return session.waitForTextAt(readoutRow(session), 1, readout(ynow));
}

std::string firstCornerDifference(const Session& exact, const Session& other) {
  const int rows = std::min(other.rows(), screenRows);
  for (int row = 1; row <= rows; ++row) {
    const int frameRow = frameRowAt(other.rows(), row);
    for (int column = 1; column <= screenColumns; ++column) {
      if (!looksAlike(exact.cell(frameRow, column), other.cell(row, column))) {
        return "at 80x25 " + exact.describeCell(frameRow, column) + "; at " + std::to_string(other.columns()) +
               "x" + std::to_string(other.rows()) + " " + other.describeCell(row, column);
      }
    }
  }
  return {};
}

}  // namespace lumarex::e2e
