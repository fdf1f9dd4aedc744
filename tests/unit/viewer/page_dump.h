// Test helpers: a console page written out as 25 rows of text, one character per cell,
// for its character codes and for its colours, so that a whole frame compares at once and
// a failure shows the rows that differ.
#pragma once

#include <string>
#include <vector>

#include "platform/screen/text_console.h"

namespace lumarex::test {

// One printable character per code: the frame's glyphs get stand-ins, printable ASCII
// stands for itself, any other code is '?'.
inline char codeStandIn(std::uint8_t code) {
  switch (code) {
    case 219: return '#';  // full block
    case 196: return '-';
    case 179: return '|';
    case 218: return '[';  // top-left corner
    case 191: return ']';  // top-right corner
    case 192: return '{';  // bottom-left corner
    case 217: return '}';  // bottom-right corner
    case 24: return '^';   // up arrow
    case 25: return 'v';   // down arrow
    case 176: return ':';  // track
    default: return code >= 32 && code < 127 ? static_cast<char>(code) : '?';
  }
}

inline char hexDigit(int value) { return "0123456789ABCDEF"[value & 15]; }

inline std::vector<std::string> codeDump(const Page& page) {
  std::vector<std::string> rows;
  for (int row = 1; row <= kRows; ++row) {
    std::string text;
    for (int column = 1; column <= kColumns; ++column) text += codeStandIn(cellAt(page, row, column).code);
    rows.push_back(text);
  }
  return rows;
}

inline std::vector<std::string> foregroundDump(const Page& page) {
  std::vector<std::string> rows;
  for (int row = 1; row <= kRows; ++row) {
    std::string text;
    for (int column = 1; column <= kColumns; ++column) text += hexDigit(cellAt(page, row, column).foreground);
    rows.push_back(text);
  }
  return rows;
}

// '*' where the cell blinks, '.' elsewhere.
inline std::vector<std::string> blinkDump(const Page& page) {
  std::vector<std::string> rows;
  for (int row = 1; row <= kRows; ++row) {
    std::string text;
    for (int column = 1; column <= kColumns; ++column) text += cellAt(page, row, column).blink ? '*' : '.';
    rows.push_back(text);
  }
  return rows;
}

inline std::vector<std::string> backgroundDump(const Page& page) {
  std::vector<std::string> rows;
  for (int row = 1; row <= kRows; ++row) {
    std::string text;
    for (int column = 1; column <= kColumns; ++column) text += hexDigit(cellAt(page, row, column).background);
    rows.push_back(text);
  }
  return rows;
}

// Writes `text` over `row` from 1-based `column`.
inline void overlay(std::string& row, int column, const std::string& text) {
  row.replace(static_cast<std::size_t>(column - 1), text.size(), text);
}

}  // namespace lumarex::test
