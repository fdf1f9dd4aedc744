// The 80x25 corner of a larger terminal compared with an 80x25 one, and the rest of it.
#include "tests/e2e/corner.h"

namespace lumarex::e2e {

namespace {

bool showsOneColour(const Cell& cell) { return cell.blank() || cell.character == U'\u2588'; }

}  // namespace

bool looksAlike(const Cell& a, const Cell& b) {
  if (showsOneColour(a) && showsOneColour(b)) return blockColour(a) == blockColour(b) && a.blink == b.blink;
  return a.glyph == b.glyph && a.foreground == b.foreground && a.background == b.background &&
         a.blink == b.blink;
}

std::string firstCellOutsideTheScreen(const Session& session) {
  for (int row = 1; row <= session.rows(); ++row) {
    for (int column = row <= screenRows ? screenColumns + 1 : 1; column <= session.columns(); ++column) {
      const Cell cell = session.cell(row, column);
      if (!cell.blank() || cell.background != defaultColour) return session.describeCell(row, column);
    }
  }
  return {};
}

std::string firstCornerDifference(const Session& exact, const Session& larger) {
  for (int row = 1; row <= screenRows; ++row) {
    for (int column = 1; column <= screenColumns; ++column) {
      if (!looksAlike(exact.cell(row, column), larger.cell(row, column))) {
        return "at 80x25 " + exact.describeCell(row, column) + "; at " + std::to_string(larger.columns()) +
               "x" + std::to_string(larger.rows()) + " " + larger.describeCell(row, column);
      }
    }
  }
  return {};
}

}  // namespace lumarex::e2e
