// The emulated terminal: its bytes, cells, scrolling and colours; and the comparison
// with a console page.
#include "tests/support/terminal_emulator.h"

#include <algorithm>
#include <cctype>

#include "platform/screen/glyphs.h"

namespace lumarex::testing {

namespace {

// The SGR colour numbers of each console colour 0-7 (the console orders its colour bits
// blue-green-red, ANSI red-green-blue).
constexpr int kAnsiOfConsole[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// Colours 8-15 take the bright range: console colour 1 gives 30 + 4 = 34, and colour 9 gives 90 +
// 4 = 94.
int expectedForeground(int colour) { return (colour < 8 ? 30 : 90) + kAnsiOfConsole[colour & 7]; }
// Backgrounds have no bright range here: the mask drops the fourth bit, so 9 and 1 both give 44.
int expectedBackground(int colour) { return 40 + kAnsiOfConsole[colour & 7]; }

}  // namespace

TerminalEmulator::TerminalEmulator(int rows, int columns)
    : rows_(rows), columns_(columns), bottom_(rows),
      cells_(static_cast<std::size_t>(rows * columns)) {}

// Cursor, colours, scroll region and pending wrap carry over from one call to the next, but a
// half-read sequence does not: each call must hold whole escape sequences and whole UTF-8 glyphs.
// Each branch moves i forward, also after a failure, so the loop ends.
void TerminalEmulator::play(const std::string& bytes, bool lineMode) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x1b) {
      i = escape(bytes, i + 1);
    } else if (c == '\r') {
      column_ = 1;
      pending_ = false;
      ++i;
    } else if (c == '\b') {
      // From a pending wrap terminals differ on where a backspace lands.
      if (pending_) fail("backspace with the wrap pending");
      column_ = std::max(column_ - 1, 1);
      pending_ = false;
      ++i;
    } else if (lineMode && c == '\n') {
      // Only line mode takes a line feed or a bell; otherwise both reach the raw control branch
      // below and fail.
      lineFeed();
      ++i;
    } else if (lineMode && c == '\a') {
      ++bells_;
      ++i;
    } else if (c < 0x20 || c == 0x7f) {
      fail("raw control byte " + std::to_string(c));
      ++i;
    } else {
      // The lead byte tells the UTF-8 length, so a glyph of several bytes fills one cell: E2 means
      // three bytes, C3 two.
      std::size_t length = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
      put(bytes.substr(i, length));
      i += length;
    }
  }
}

const TerminalEmulator::Cell& TerminalEmulator::at(int row, int column) const {
  // Rows and columns count from 1 and the cells lie row by row: with 80 columns, row 2 column 1 is
  // index 80. Nothing checks the range, so callers must stay inside the terminal.
  return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
}
// The first cell outside the 80x25 corner that shows anything but a blank in the
// terminal's own background, as a message, or the empty text.
std::string TerminalEmulator::firstDrawnOutsideTheScreen() const {
  for (int row = 1; row <= rows_; ++row) {
    // Rows of the screen are checked only to its right; rows below it are checked over their whole
    // width.
    for (int column = row <= kRows ? kColumns + 1 : 1; column <= columns_; ++column) {
      const Cell& c = at(row, column);
      if (c.glyph != " " || c.background != -1) {
        return "row " + std::to_string(row) + " column " + std::to_string(column) + " shows '" +
               c.glyph + "' " + std::to_string(c.foreground) + "/" + std::to_string(c.background);
      }
    }
  }
  return "";
}

TerminalEmulator::Cell& TerminalEmulator::cell(int row, int column) {
  return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
}

// A row scrolled in is blank in the background in force, as xterm fills it; in the
// screen's columns it shows poison instead, as nothing there may be trusted.
void TerminalEmulator::scrolledIn(int row) {
  for (int c = 1; c <= columns_; ++c) {
    // The poison's colours 3 and 1 lie outside what expectedForeground and expectedBackground can
    // give, so looksLike rejects the cell until the writer draws it again.
    cell(row, c) = c <= kColumns ? Cell{kPoison, 3, 1, true} : Cell{" ", -1, background_, false};
  }
}
void TerminalEmulator::scrollUp(int top, int bottom) {
  // Goes downwards so that each row is read before it is overwritten; scrollDown goes upwards for
  // the same reason.
  for (int r = top; r < bottom; ++r) {
    for (int c = 1; c <= columns_; ++c) cell(r, c) = cell(r + 1, c);
  }
  scrolledIn(bottom);
}
void TerminalEmulator::scrollDown(int top, int bottom) {
  for (int r = bottom; r > top; --r) {
    for (int c = 1; c <= columns_; ++c) cell(r, c) = cell(r - 1, c);
  }
  scrolledIn(top);
}
void TerminalEmulator::lineFeed() {
  pending_ = false;
  // Only the region's last row scrolls. With 30 rows and a region of 1-25, a feed on row 25
  // scrolls, on row 26 moves to 27, and on row 30 does nothing.
  if (row_ == bottom_) {
    scrollUp(top_, bottom_);
  } else if (row_ < rows_) {
    ++row_;
  }
}
void TerminalEmulator::reverseLineFeed() {
  pending_ = false;
  // The mirror of lineFeed: the region's first row scrolls down, and a cursor on row 1 above the
  // region stays.
  if (row_ == top_) {
    scrollDown(top_, bottom_);
  } else if (row_ > 1) {
    --row_;
  }
}

void TerminalEmulator::put(const std::string& glyph) {
  // The wrap put off by the last column happens now, before the glyph is stored, and may scroll
  // the region.
  if (pending_) {
    ++wraps_;  // the writer never means the terminal to wrap
    column_ = 1;
    lineFeed();
  }
  cell(row_, column_) = Cell{glyph, foreground_, background_, blink_};
  // Filling the last column leaves the cursor on it and only marks the wrap, so a full row alone
  // does not scroll.
  if (column_ == columns_) {
    pending_ = true;
  } else {
    ++column_;
  }
}

// Takes the index just after the escape byte and returns that of the first byte not consumed, from
// which play goes on.
std::size_t TerminalEmulator::escape(const std::string& bytes, std::size_t i) {
  if (i >= bytes.size()) {
    fail("escape at the end");
    return i;
  }
  const char kind = bytes[i];
  if (kind == 'D') {
    lineFeed();
    return i + 1;
  }
  if (kind == 'M') {
    reverseLineFeed();
    return i + 1;
  }

  if (kind != '[') {
    fail(std::string("unknown escape ") + kind);
    return i + 1;
  }
  ++i;
  std::vector<int> parameters;
  std::string number;
  // Tells an empty list from an empty parameter: "[m" passes none, "[;5H" passes 0 and 5.
  bool any = false;
  while (i < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[i])) || bytes[i] == ';')) {
    any = true;
    if (bytes[i] == ';') {
      parameters.push_back(number.empty() ? 0 : std::stoi(number));
      number.clear();
    } else {
      number += bytes[i];
    }
    ++i;
  }
  // The last parameter has no semicolon after it, so it is added here.
  if (any) parameters.push_back(number.empty() ? 0 : std::stoi(number));
  if (i >= bytes.size()) {
    fail("unfinished control sequence");
    return i;
  }
  control(bytes[i], parameters);
  return i + 1;
}

namespace {

int parameter(const std::vector<int>& parameters, std::size_t index, int fallback) {
  // A zero counts as left out, so "[0A" moves one row just as "[A" does.
  if (index >= parameters.size() || parameters[index] == 0) return fallback;
  return parameters[index];
}

}  // namespace

void TerminalEmulator::control(char final, const std::vector<int>& p) {
  const int n = parameter(p, 0, 1);
  switch (final) {
    case 'H':
      if (n > rows_) fail("a row below the terminal's last");
      // Clamped even after the failure, so that later writes stay inside the cells.
      row_ = std::clamp(n, 1, rows_);
      column_ = std::clamp(parameter(p, 1, 1), 1, columns_);
      break;
    // The region's top stops the cursor only when it starts at or below it: with a region of 5-20,
    // five up from row 7 ends on 5, but from row 3 on 1. The move down mirrors this at the bottom.
    case 'A': row_ = std::max(row_ - n, row_ >= top_ ? top_ : 1); break;
    case 'B': row_ = std::min(row_ + n, row_ <= bottom_ ? bottom_ : rows_); break;
    case 'C': column_ = std::min(column_ + n, columns_); break;
    case 'D': column_ = std::max(column_ - n, 1); break;
    case 'G': column_ = std::clamp(n, 1, columns_); break;
    case 'd':
      if (n > rows_) fail("a row below the terminal's last");
      row_ = std::clamp(n, 1, rows_);
      break;
    case 'r':
      // Without parameters the region is the whole terminal again. Setting it also sends the
      // cursor home, so the writer has to place it anew.
      top_ = parameter(p, 0, 1);
      bottom_ = parameter(p, 1, rows_);
      if (top_ >= bottom_ || bottom_ > rows_) fail("bad scroll region");
      row_ = 1;
      column_ = 1;
      break;
    case 'J':
      // Read with its own fallback of 0, since n would turn a missing parameter into 1; only the
      // erase of the whole terminal is accepted.
      if (parameter(p, 0, 0) != 2) fail("partial erase");
      // Blanks take the background in force, so erasing under a set colour also paints the cells
      // that firstDrawnOutsideTheScreen checks. The cursor does not move.
      for (Cell& c : cells_) c = Cell{" ", -1, background_, false};
      break;
    case 'm': sgr(p); break;
    default: fail(std::string("unknown control ") + final);
  }
  // Any control sequence drops the wrap, a colour change included, so the next glyph overwrites
  // the last column.
  pending_ = false;
}

void TerminalEmulator::sgr(std::vector<int> p) {
  // An empty list means a reset, as a single 0 does.
  if (p.empty()) p.push_back(0);
  // Applied in order, so "0;94;44" resets first and then sets both colours; a 0 at the end would
  // undo them.
  for (int value : p) {
    if (value == 0) {
      // -1 stands for the terminal's own colour, which no expected console colour equals.
      foreground_ = -1;
      background_ = -1;
      blink_ = false;
    } else if ((value >= 30 && value <= 37) || (value >= 90 && value <= 97)) {
      foreground_ = value;
    } else if (value >= 40 && value <= 47) {
      background_ = value;
    } else if (value == 5) {
      blink_ = true;
    } else if (value == 25) {
      blink_ = false;
    } else {
      fail("unknown SGR " + std::to_string(value));
    }
  }
}

namespace {

// Whether the emulated cell looks like the console cell: blanks by their background, a
// full block in colour 0-7 also as a blank on that colour where the writer may do so.
bool looksLike(const TerminalEmulator::Cell& shown, const Cell& wanted, bool blocksAsBlanks) {
  const bool blankCode = wanted.code == 0 || wanted.code == 32 || wanted.code == 255;
  // Foreground and blink are not compared, as a blank shows neither.
  if (blankCode) return shown.glyph == " " && shown.background == expectedBackground(wanted.background);
  // A block in colour 4 may be a blank on background 41. Colours 8-15 have no matching background
  // and a blank cannot blink, so those blocks must be drawn as glyphs.
  if (blocksAsBlanks && wanted.code == 219 && !wanted.blink && wanted.foreground < 8 &&
      shown.glyph == " ") {
    return shown.background == expectedBackground(wanted.foreground);
  }
  return shown.glyph == glyphUtf8(wanted.code) &&
         shown.foreground == expectedForeground(wanted.foreground) &&
         shown.background == expectedBackground(wanted.background) && shown.blink == wanted.blink;
}

}  // namespace

// The first cell that differs, as a message, or the empty text.
std::string firstDifference(const TerminalEmulator& emulator, const Page& page, bool blocksAsBlanks,
                            const RowWindow& window) {
  // The window maps each terminal row to its page row; the emulator needs at least window.rows()
  // rows and kColumns columns, as at() does not check.
  for (int row = 1; row <= window.rows(); ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const TerminalEmulator::Cell& shown = emulator.at(row, column);
      const Cell& wanted = cellAt(page, window.pageRow(row), column);
      if (!looksLike(shown, wanted, blocksAsBlanks)) {
        return "row " + std::to_string(row) + " column " + std::to_string(column) +
               ": shows '" + shown.glyph + "' " + std::to_string(shown.foreground) + "/" +
               std::to_string(shown.background) + (shown.blink ? " blink" : "") +
               ", wanted code " + std::to_string(wanted.code) + " " +
               std::to_string(wanted.foreground) + "/" + std::to_string(wanted.background) +
               (wanted.blink ? " blink" : "");
      }
    }
  }
  return "";
}

Page withAsciiStandIns(const Page& page) {
  Page mapped = page;
  for (Cell& cell : mapped) {
    const char ascii = glyphAscii(cell.code);
    // These blocks keep their code, so that looksLike can still accept them as blanks on their
    // foreground colour.
    if (cell.code == 219 && !cell.blink && cell.foreground < 8) continue;
    cell.code = ascii == ' ' ? 32 : static_cast<std::uint8_t>(ascii);
  }
  return mapped;
}

}  // namespace lumarex::testing
