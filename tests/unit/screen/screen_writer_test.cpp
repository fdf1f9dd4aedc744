// Tests of the ANSI screen writer: colour numbers, a table of small page changes and
// their exact bytes, line-mode output, and above all a property test that plays the
// writer's bytes through a small xterm-like emulator (tests/support) and checks that the
// emulated screen looks like the page after every change. The emulator fills rows that
// scroll in with a poison glyph, so the writer must never trust them. Byte counts of a
// viewer-like one-line scroll and page are measured on a frame drawn by the console model.
#include "platform/screen/screen_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/extended.h"
#include "platform/screen/glyphs.h"
#include "platform/screen/row_window.h"
#include "platform/screen/text_console.h"
#include "tests/support/terminal_emulator.h"
#include "tests/support/visible_bytes.h"

namespace lumarex {
namespace {

using testing::firstDifference;
using testing::TerminalEmulator;
using testing::visibleBytes;

// The viewer's screen for a document of `lines` lines of 70 characters shown from line
// `first`, drawn with the console's own operations as the viewer does it.
class ViewerScreens {
 public:
  explicit ViewerScreens(int lines) : lines_(lines) {
    TextConsole& t = console_;
    t.setPages(1, 0);
    t.setColour(1);
    t.locate(1, 1);
    t.writeLine(std::string(80, '\xdb'));
    t.locate(25, 1);
    t.writeText(std::string(80, '\xdb'));
    t.setColour(15, 1);
    t.locate(1, 35);
    t.writeLine("Lumarex 1.0");
    t.locate(25, 32);
    t.writeText("Press ESC to quit");
    t.locate(25, 67);
    t.writeText("12345 b free");
    t.setColour(7, 0);
    t.locate(24, 1);
    t.writeText("\xc0");
    t.locate(24, 80);
    t.writeText("\xd9");
    t.locate(24, 2);
    t.writeText(std::string(78, '\xc4'));
    t.locate(2, 1);
    t.writeLine("\xda");
    t.locate(2, 80);
    t.writeLine("\xbf");
    t.locate(2, 2);
    t.writeLine(std::string(78, '\xc4'));
    for (int row = 3; row <= 23; ++row) {
      t.locate(row, 1);
      t.writeLine("\xb3");
    }
    t.setColour(0, 7);
    t.locate(3, 80);
    t.writeLine("\x18");
    t.locate(23, 80);
    t.writeLine("\x19");
    for (int row = 4; row <= 22; ++row) {
      t.locate(row, 80);
      t.writeLine("\xb0");
    }
    t.setColour(0);
    for (int row = 3; row <= 23; ++row) {
      t.locate(row, 2);
      t.writeLine(std::string(78, '\xdb'));
    }
    t.setColour(8, 7);
    t.locate(2, 32);
    t.writeLine(" C:\\Lumarex.831 ");
    t.setColour(15, 1);  // the status read-out leaves this background for the lines
  }

  Page at(int first) {
    TextConsole& t = console_;
    t.copyPage(1, 2);
    t.setPages(2, 0);
    t.setColour(15);
    int thumb = 4;
    if (first != 1) {
      const int last = std::min(first + 20, lines_);
      const Extended exact = Extended(18) / Extended(lines_) * Extended(last) + Extended(4);
      thumb = static_cast<int>(exact.nearestInteger().toInteger());
    }
    t.locate(thumb, 80);
    t.writeLine("\xdb");
    for (int line = first; line <= std::min(first + 20, lines_); ++line) {
      t.locate(3 + line - first, 2);
      t.setColour(1 + line % 15);
      std::string text = "Line " + std::to_string(line) + ": ";
      while (text.size() < 70) text += static_cast<char>('a' + (line * 7 + text.size()) % 26);
      t.writeLine(text);
    }
    t.setColour(15, 1);
    t.locate(25, 1);
    t.writeText("ynow =");
    t.writeNumber(first);
    return t.page(2);
  }

 private:
  TextConsole console_;
  int lines_;
};

TEST(ScreenWriterColours, DosColoursSwapRedAndBlue) {
  const int ansi[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
  for (int dos = 0; dos < 16; ++dos) {
    SCOPED_TRACE(dos);
    EXPECT_EQ(ansiForeground(dos), ansi[dos]);
    if (dos < 8) {
      EXPECT_EQ(ansiBackground(dos), ansi[dos] + 10);
    }
  }
  EXPECT_EQ(ansiForeground(4), 31) << "DOS red";
  EXPECT_EQ(ansiForeground(1), 34) << "DOS blue";
  EXPECT_EQ(ansiForeground(6), 33) << "DOS brown";
}

TEST(ScreenWriterBytes, FirstUpdateClearsInDefaultColoursAndDrawsEveryCell) {
  ScreenWriter writer;
  Page blank{};
  std::string expected = "\x1b[0m\x1b[r\x1b[H\x1b[2J\x1b[40m" + std::string(80, ' ');
  // From a pending wrap a row below is reached by a down move and a carriage return
  // once that is shorter than the absolute position.
  for (int row = 2; row <= kRows; ++row) {
    expected += (row < 10 ? "\x1b[" + std::to_string(row) + "H" : "\x1b[B\r") + std::string(80, ' ');
  }
  EXPECT_EQ(visibleBytes(writer.update(blank)), visibleBytes(expected));
  EXPECT_EQ(writer.update(blank), "") << "nothing changed, nothing sent";
  writer.invalidate();
  EXPECT_EQ(visibleBytes(writer.update(blank)), visibleBytes(expected));
}

TEST(ScreenWriterBytes, SmallChanges) {
  struct Change {
    int row;
    int column;
    Cell cell;
  };
  struct BytesCase {
    const char* name;
    TerminalTraits traits;
    std::vector<Change> changes;
    std::string bytes;
  };
  const TerminalTraits normal{true, true};
  const TerminalTraits ascii{false, true};
  const TerminalTraits blocks = normal;
  const std::vector<BytesCase> cases = {
      {"one cell, white on blue", normal, {{5, 10, {'A', 15, false, 1}}}, "\x1b[5;10H\x1b[97;44mA"},
      {"red is ANSI 31, brown 33", normal, {{1, 1, {'r', 4, false, 6}}}, "\x1b[H\x1b[31;43mr"},
      {"blinking", normal, {{2, 2, {'b', 14, true, 0}}}, "\x1b[2;2H\x1b[93;5mb"},
      {"a blank needs only its background", normal, {{3, 1, {32, 14, true, 2}}}, "\x1b[3H\x1b[42m "},
      {"the same foreground needs no SGR", normal, {{1, 1, {'a', 7, false, 0}}, {1, 2, {'b', 7, false, 0}}},
       "\x1b[H\x1b[37mab"},
      {"an unchanged blank between changes is written again", normal,
       {{1, 1, {'a', 7, false, 0}}, {1, 3, {'c', 7, false, 0}}}, "\x1b[H\x1b[37ma c"},
      {"a longer gap is moved over", normal,
       {{1, 1, {'a', 7, false, 0}}, {1, 9, {'c', 7, false, 0}}}, "\x1b[H\x1b[37ma\x1b[7Cc"},
      {"the next row starts with a carriage return", normal,
       {{7, 5, {'x', 7, false, 0}}, {8, 1, {'y', 7, false, 0}}}, "\x1b[7;5H\x1b[37mx\x1b[8Hy"},
      {"the same column further down", normal,
       {{7, 5, {'x', 7, false, 0}}, {9, 6, {'y', 7, false, 0}}}, "\x1b[7;5H\x1b[37mx\x1b[2By"},
      {"up the last column from the last cell, then back down", normal,
       {{24, 80, {'p', 7, false, 0}}, {25, 80, {'q', 7, false, 0}}},
       "\x1b[A\x1b[37mp\x1b[Bq"},
      {"a glyph in UTF-8", normal, {{1, 1, {0xC4, 7, false, 0}}}, "\x1b[H\x1b[37m\xe2\x94\x80"},
      {"the control-range symbols are glyphs", normal, {{1, 1, {0x18, 7, false, 0}}},
       "\x1b[H\x1b[37m\xe2\x86\x91"},
      {"without UTF-8 the ASCII stand-in", ascii, {{1, 1, {0xC4, 7, false, 0}}}, "\x1b[H\x1b[37m-"},
      {"without UTF-8 a full block is a blank", ascii, {{1, 1, {0xDB, 1, false, 7}}}, "\x1b[H\x1b[44m "},
      {"a full block as a blank where allowed", blocks, {{1, 1, {0xDB, 4, false, 0}}}, "\x1b[H\x1b[41m "},
      {"a bright full block stays a block", blocks, {{1, 1, {0xDB, 15, false, 0}}},
       "\x1b[H\x1b[97m\xe2\x96\x88"},
      {"a reset is shorter than three changes", normal,
       {{1, 1, {'a', 12, true, 3}}, {1, 2, {'b', 9, false, 5}}}, "\x1b[H\x1b[91;5;46ma\x1b[0;94;45mb"},
  };
  for (const BytesCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenWriter writer(c.traits);
    Page page{};
    (void)writer.update(page);
    for (const Change& change : c.changes) cellAt(page, change.row, change.column) = change.cell;
    EXPECT_EQ(visibleBytes(writer.update(page)), visibleBytes(c.bytes));
  }
}

// After column 80 the cursor stands in column 80 with its wrap pending on a terminal
// exactly 80 wide, and in column 81 on a wider one; the moves from there differ.
TEST(ScreenWriterBytes, AfterTheLastColumnTheMovesFitTheTerminalsWidth) {
  struct WidthCase {
    int columns;
    std::string bytes;
  };
  const WidthCase cases[] = {
      {80, "\x1b[A\x1b[37mp\x1b[Bq\x1b[3d\x18"},
      {81, "\x1b[A\x1b[37mp\x1b[B\bq\x1b[3d\b\x18"},
      {120, "\x1b[A\x1b[37mp\x1b[B\bq\x1b[3d\b\x18"},
  };
  for (const WidthCase& c : cases) {
    SCOPED_TRACE(c.columns);
    ScreenWriter writer(TerminalTraits{true, true});
    writer.setTerminalSize(kRows, c.columns);
    TerminalEmulator emulator(kRows, c.columns);
    Page page{};
    emulator.play(writer.update(page));
    cellAt(page, 24, 80) = Cell{'p', 7, false, 0};
    cellAt(page, 25, 80) = Cell{'q', 7, false, 0};
    cellAt(page, 3, 80) = Cell{0x18, 7, false, 0};
    const std::string bytes = writer.update(page);
    emulator.play(bytes);
    EXPECT_EQ(firstDifference(emulator, page, false), "") << visibleBytes(bytes);
    EXPECT_EQ(emulator.firstDrawnOutsideTheScreen(), "") << visibleBytes(bytes);
  }
}

TEST(ScreenWriterBytes, LastCellNeverWrapsTheScreen) {
  ScreenWriter writer;
  TerminalEmulator emulator;
  Page page{};
  emulator.play(writer.update(page));
  for (int round = 0; round < 3; ++round) {
    cellAt(page, 25, 80).code = static_cast<std::uint8_t>('a' + round);
    cellAt(page, 25, 79).code = static_cast<std::uint8_t>('A' + round);
    cellAt(page, 1, 1).code = static_cast<std::uint8_t>('0' + round);
    emulator.play(writer.update(page));
    EXPECT_EQ(emulator.wraps(), 0);
    EXPECT_EQ(firstDifference(emulator, page, false), "");
  }
}

TEST(ScreenWriterLineMode, TextWithColoursLineEndsAndBeeps) {
  TextConsole console;
  console.writeText("ok ");
  console.setColour(14, 1);
  console.writeText("\x01!");
  console.writeText("\x07");
  console.writeLine("");
  console.setColour(7, 0);
  console.writeLine("\xc4");
  ScreenWriter writer;
  const std::string bytes = writer.lineOutput(console.takeTranscript());
  EXPECT_EQ(visibleBytes(bytes), visibleBytes("ok \x1b[93;44m\xe2\x98\xba!\a\x1b[0m\r\n\xe2\x94\x80\r\n"));
  ScreenWriter ascii(TerminalTraits{false, true});
  TextConsole plain;
  plain.writeLine("\xc9\xcd\xbb \x82");
  EXPECT_EQ(visibleBytes(ascii.lineOutput(plain.takeTranscript())), visibleBytes("+=+ e\r\n"));
}

TEST(ScreenWriterLineMode, NoControlByteOfTheTextReachesTheTerminal) {
  std::vector<TranscriptPiece> pieces;
  for (int code = 0; code < 256; ++code) {
    pieces.push_back({TranscriptPiece::text, Cell{static_cast<std::uint8_t>(code), 7, false, 0}});
  }
  for (bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8);
    ScreenWriter writer(TerminalTraits{utf8, true});
    for (unsigned char c : writer.lineOutput(pieces)) {
      EXPECT_FALSE(c < 0x20 || c == 0x7f) << int{c};
    }
  }
}

TEST(ScreenWriterLineMode, FullScreenAfterLineOutputStartsAfresh) {
  ScreenWriter writer;
  TerminalEmulator emulator;
  Page page{};
  emulator.play(writer.update(page));
  TextConsole console;
  console.writeLine("hello");
  emulator.play(writer.lineOutput(console.takeTranscript()), true);
  cellAt(page, 1, 1).code = 'Z';
  const std::string bytes = writer.update(page);
  EXPECT_EQ(bytes.rfind("\x1b[0m\x1b[r\x1b[H\x1b[2J", 0), 0u) << visibleBytes(bytes.substr(0, 40));
  emulator.play(bytes);
  EXPECT_EQ(firstDifference(emulator, page, false), "");
}

// A page whose rows 3-23 moved up by one, so that the writer scrolls them.
Page scrolledUp(const Page& page) {
  Page moved = page;
  for (int row = 3; row <= 22; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      cellAt(moved, row, column) = cellAt(page, row + 1, column);
    }
  }
  for (int column = 1; column <= kColumns; ++column) {
    cellAt(moved, 23, column) = Cell{static_cast<std::uint8_t>('a' + column % 26), 7, false, 0};
  }
  return moved;
}

Page numberedRows() {
  Page page{};
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      cellAt(page, row, column) = Cell{static_cast<std::uint8_t>('A' + (row + column) % 26),
                                       static_cast<std::uint8_t>(row & 15), false, 0};
    }
  }
  return page;
}

// Whether the bytes hold a DECSTBM (CSI digits and semicolons, then r).
bool setsRegion(const std::string& bytes) {
  for (std::size_t i = bytes.find("\x1b["); i != std::string::npos; i = bytes.find("\x1b[", i + 1)) {
    std::size_t end = i + 2;
    while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';')) {
      ++end;
    }
    if (end < bytes.size() && bytes[end] == 'r') return true;
  }
  return false;
}

TEST(ScreenWriterRegion, HeldScrollKeepsItsRegionAndEndingsGiveItBack) {
  ScreenWriter writer;
  TerminalEmulator emulator;
  Page page = numberedRows();
  emulator.play(writer.update(page));
  page = scrolledUp(page);
  const std::string first = writer.update(page);
  EXPECT_NE(first.find("\x1b[3;23r"), std::string::npos) << visibleBytes(first);
  EXPECT_TRUE(setsRegion(first));
  emulator.play(first);
  page = scrolledUp(page);
  const std::string second = writer.update(page);
  EXPECT_FALSE(setsRegion(second)) << "no region set again: " << visibleBytes(second);
  emulator.play(second);
  EXPECT_EQ(firstDifference(emulator, page, true), "");
  EXPECT_FALSE(emulator.regionReset()) << "the region stays for the next scroll";

  // Line output and the final reset give the whole screen back, the cursor in place.
  const int row = emulator.row();
  const int column = emulator.column();
  const std::string reset = writer.resetAttributes();
  EXPECT_EQ(reset.rfind("\x1b[r", 0), 0u) << visibleBytes(reset);
  EXPECT_EQ(reset.substr(reset.size() - 4), "\x1b[0m") << visibleBytes(reset);
  emulator.play(reset);
  EXPECT_TRUE(emulator.regionReset());
  EXPECT_EQ(emulator.row(), row);
  EXPECT_EQ(emulator.column(), column);
  EXPECT_EQ(writer.resetAttributes(), "\x1b[0m") << "once given back, the region is not reset again";

  page = scrolledUp(page);
  emulator.play(writer.update(page));
  TextConsole console;
  console.writeLine("x");
  const std::string line = writer.lineOutput(console.takeTranscript());
  EXPECT_EQ(line.rfind("\x1b[r", 0), 0u) << visibleBytes(line);
  const int lineRow = emulator.row();
  const int lineColumn = emulator.column();
  emulator.play(line, true);
  EXPECT_TRUE(emulator.regionReset());
  EXPECT_EQ(emulator.at(lineRow, lineColumn).glyph, "x") << "printed where the cursor stood";
}

// After a held scroll the writer first tries the same scroll again: when the rows moved
// another way, or only some of them moved, it must still find what a fresh look finds.
TEST(ScreenWriterRegion, HeldScrollGivesWayWhenTheRowsMoveOtherwise) {
  struct Case {
    const char* name;
    Page (*change)(const Page&);
    const char* expected;  // a sequence the bytes must hold
    std::size_t longest;
  };
  // Rows first..last of the page moved by `shift` (up when positive), the rows that come
  // in written in a colour of their own.
  static constexpr auto moved = [](const Page& page, int first, int last, int shift) {
    Page result = page;
    for (int row = first; row <= last; ++row) {
      const int from = row + shift;
      for (int column = 1; column <= kColumns; ++column) {
        cellAt(result, row, column) = from >= first && from <= last ? cellAt(page, from, column)
                                                                   : Cell{'z', 2, false, 0};
      }
    }
    return result;
  };
  const Case cases[] = {
      {"the band moves down", [](const Page& p) { return moved(p, 3, 23, -1); }, "\x1bM", 100},
      {"only its upper rows move up", [](const Page& p) { return moved(p, 3, 18, 1); }, "\x1b[3;18r", 120},
      {"a cell of the status row", [](const Page& p) {
         Page changed = p;
         cellAt(changed, 25, 10) = Cell{'#', 15, false, 1};
         return changed;
       }, "#", 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenWriter writer;
    TerminalEmulator emulator;
    Page page = numberedRows();
    emulator.play(writer.update(page));
    for (int i = 0; i < 2; ++i) {
      page = scrolledUp(page);
      emulator.play(writer.update(page));
    }
    page = c.change(page);
    const std::string bytes = writer.update(page);
    emulator.play(bytes);
    EXPECT_EQ(firstDifference(emulator, page, true), "");
    EXPECT_NE(bytes.find(c.expected), std::string::npos) << visibleBytes(bytes);
    EXPECT_LE(bytes.size(), c.longest) << visibleBytes(bytes);
  }
}

// A held scroll over rows that all look alike: once they fill the band, a change of one
// cell costs the plain diff a few bytes, where scrolling once more would redraw a row.
TEST(ScreenWriterRegion, HeldScrollOverRowsAllAlikeLeavesOneCellToThePlainDiff) {
  const Cell alike{'=', 3, false, 0};
  auto row = [](Page& page, int r, Cell cell) {
    for (int column = 1; column <= kColumns; ++column) cellAt(page, r, column) = cell;
  };
  Page page = numberedRows();
  for (int r = 3; r <= 22; ++r) row(page, r, alike);
  ScreenWriter writer;
  TerminalEmulator emulator;
  emulator.play(writer.update(page));
  for (int i = 0; i < 25; ++i) {  // the last distinct row leaves the band
    Page next = page;
    for (int r = 3; r <= 22; ++r) {
      for (int column = 1; column <= kColumns; ++column) cellAt(next, r, column) = cellAt(page, r + 1, column);
    }
    row(next, 23, alike);
    page = next;
    emulator.play(writer.update(page));
  }
  cellAt(page, 10, 40) = Cell{'#', 14, false, 0};
  const std::string bytes = writer.update(page);
  emulator.play(bytes);
  EXPECT_EQ(firstDifference(emulator, page, true), "");
  EXPECT_LE(bytes.size(), 20u) << visibleBytes(bytes);
}

// The terminal sizes the writer is tried at: exactly the screen, one column more (where
// the cursor after column 80 first stands elsewhere), and larger terminals as people
// have them.
struct TerminalSize {
  int rows;
  int columns;
};
constexpr TerminalSize kSizes[] = {{25, 80}, {25, 81}, {30, 100}, {43, 132}, {100, 300}};
// Terminals a row or two short of the screen, where the window leaves the viewer frame's
// title bar (and its bottom border) out.
constexpr TerminalSize kShortSizes[] = {{24, 80}, {23, 80}, {24, 100}, {23, 132}};
constexpr SpareRows kFrameSpareRows{1, 24};

std::string sizeName(TerminalSize size) {
  return std::to_string(size.columns) + "x" + std::to_string(size.rows);
}

// The window a writer is given for a terminal of this size with the frame's spare rows.
RowWindow windowFor(TerminalSize size, SpareRows spare = kFrameSpareRows) {
  return RowWindow::forTerminal(size.rows, spare).value_or(RowWindow{});
}

std::vector<TerminalSize> everySize() {
  std::vector<TerminalSize> sizes(std::begin(kSizes), std::end(kSizes));
  sizes.insert(sizes.end(), std::begin(kShortSizes), std::end(kShortSizes));
  return sizes;
}

// Random pages with the changes a viewer makes (bands of rows moved by 1 to 21 rows,
// the same band moved the same way again as a held key does, scroll-bar and status
// cells, colour changes, whole new pages, forgotten screens), played through the
// emulator at every size: the 80x25 corner must look like the page after every update,
// and nothing may show outside it.
TEST(ScreenWriterProperty, EmulatedScreenAlwaysLooksLikeThePage) {
  const TerminalTraits variants[] = {{true, true}, {true, false}, {false, true}};
  for (const TerminalSize size : everySize()) {
  for (const TerminalTraits& traits : variants) {
    SCOPED_TRACE(sizeName(size) + ", utf8 " + (traits.utf8 ? "on" : "off") + ", scroll regions " +
                 (traits.scrollRegions ? "on" : "off"));
    std::mt19937 random(7);
    auto pick = [&random](int low, int high) {
      return std::uniform_int_distribution<int>(low, high)(random);
    };
    auto randomCell = [&]() {
      const int kind = pick(0, 9);
      const auto code = static_cast<std::uint8_t>(kind < 3 ? 219 : kind < 5 ? 32 : pick(0, 255));
      return Cell{code, static_cast<std::uint8_t>(pick(0, 15) & 15), pick(0, 7) == 0,
                  static_cast<std::uint8_t>(pick(0, 7) & 7)};
    };
    auto randomRow = [&](Page& page, int row) {
      const Cell base = randomCell();
      for (int column = 1; column <= kColumns; ++column) {
        cellAt(page, row, column) = pick(0, 3) == 0 ? randomCell() : base;
      }
    };
    // Without UTF-8 the emulator's glyphs are the ASCII stand-ins: compare through them.
    auto comparable = [&](const Page& page) { return traits.utf8 ? page : testing::withAsciiStandIns(page); };
    const bool blankBlocks = true;

    ScreenWriter writer(traits);
    writer.setTerminalSize(size.rows, size.columns);
    const RowWindow window = windowFor(size);
    writer.setRowWindow(window);
    TerminalEmulator emulator(size.rows, size.columns);
    Page page{};
    for (int row = 1; row <= kRows; ++row) randomRow(page, row);
    int top = 1;
    int bottom = kRows;
    int shift = 1;
    for (int step = 0; step < 900; ++step) {
      const int change = pick(0, 11);
      if (change <= 3 || change >= 10) {  // a band of rows moves, new rows come in
        if (change <= 3) {  // a new band, or else the last one again
          top = pick(1, 20);
          bottom = pick(top + 1, kRows);
          const int height = bottom - top + 1;
          shift = pick(1, std::min(21, height)) * (pick(0, 1) ? 1 : -1);
        }
        Page moved = page;
        for (int row = top; row <= bottom; ++row) {
          const int from = row + shift;
          if (from >= top && from <= bottom) {
            for (int column = 1; column <= kColumns; ++column) {
              cellAt(moved, row, column) = cellAt(page, from, column);
            }
          } else {
            randomRow(moved, row);
          }
        }
        page = moved;
        for (int i = pick(0, 4); i > 0; --i) cellAt(page, pick(top, bottom), pick(1, 80)) = randomCell();
      } else if (change <= 6) {  // a few cells
        for (int i = pick(1, 12); i > 0; --i) cellAt(page, pick(1, 25), pick(1, 80)) = randomCell();
      } else if (change == 7) {  // colours over a run of cells
        const int row = pick(1, 25);
        const int first = pick(1, 80);
        const auto foreground = static_cast<std::uint8_t>(pick(0, 15) & 15);
        for (int column = first; column <= std::min(80, first + pick(0, 30)); ++column) {
          cellAt(page, row, column).foreground = foreground & 15;
        }
      } else if (change == 8) {  // a whole new page
        for (int row = 1; row <= kRows; ++row) randomRow(page, row);
      } else {
        writer.invalidate();
      }
      const std::string bytes = writer.update(page);
      emulator.play(bytes);
      ASSERT_TRUE(emulator.errors().empty()) << "step " << step << ": " << emulator.errors().front();
      ASSERT_EQ(emulator.wraps(), 0) << "step " << step;
      ASSERT_EQ(firstDifference(emulator, comparable(page), blankBlocks, window), "")
          << "step " << step << " change " << change << " bytes " << visibleBytes(bytes);
      ASSERT_EQ(emulator.firstDrawnOutsideTheScreen(), "") << "step " << step << " bytes " << visibleBytes(bytes);
    }
  }
  }
}

struct ScrollFigures {
  std::size_t firstScreen = 0;
  std::size_t lineDown = 0;  // the largest of 30 one-line scrolls
  std::size_t lineUp = 0;
  std::size_t pageDown = 0;  // the largest of 5 pages
};

ScrollFigures measure(TerminalTraits traits, TerminalSize size = {kRows, kColumns},
                      SpareRows spare = kFrameSpareRows) {
  ViewerScreens screens(1000);
  ScreenWriter writer(traits);
  writer.setTerminalSize(size.rows, size.columns);
  const RowWindow window = windowFor(size, spare);
  writer.setRowWindow(window);
  TerminalEmulator emulator(size.rows, size.columns);
  ScrollFigures figures;
  auto show = [&](int first) {
    const Page page = screens.at(first);
    const std::string bytes = writer.update(page);
    emulator.play(bytes);
    EXPECT_EQ(firstDifference(emulator, page, true, window), "") << "from line " << first;
    EXPECT_EQ(emulator.firstDrawnOutsideTheScreen(), "") << "from line " << first;
    return bytes.size();
  };
  figures.firstScreen = show(1);
  int first = 1;
  for (int i = 0; i < 30; ++i) figures.lineDown = std::max(figures.lineDown, show(++first));
  for (int i = 0; i < 10; ++i) figures.lineUp = std::max(figures.lineUp, show(--first));
  for (int i = 0; i < 5; ++i) figures.pageDown = std::max(figures.pageDown, show(first += 20));
  EXPECT_TRUE(emulator.errors().empty());
  EXPECT_EQ(emulator.wraps(), 0);
  return figures;
}

// A one-line scroll of 70-character lines moves the pane with the terminal's scrolling:
// the new row, a few scroll-bar cells and the read-out, far below a repaint of the pane.
TEST(ScreenWriterScrolling, ViewerScrollsCostFewBytes) {
  {
    const ScrollFigures figures = measure(TerminalTraits{true, true});
    std::printf("[ figures  ] first screen %zu, line down %zu, line up %zu, page %zu bytes\n",
                figures.firstScreen, figures.lineDown, figures.lineUp, figures.pageDown);
    // About 1.5 times what a plain pager sends for one line (109 bytes), and no more
    // than its 1,771 bytes for a page.
    const std::size_t lineLimit = 170;
    EXPECT_LE(figures.lineDown, lineLimit);
    EXPECT_LE(figures.lineUp, lineLimit);
    EXPECT_LE(figures.pageDown, 1771u);
  }
  const ScrollFigures plain = measure(TerminalTraits{true, false});
  std::printf("[ figures  ] without scroll regions: line down %zu, page %zu bytes\n", plain.lineDown,
              plain.pageDown);
  EXPECT_GT(plain.lineDown, 1000u) << "without scrolling the pane is rewritten";
}

// On a terminal larger than the screen the same scrolls draw the same screen, and cost
// little more than at 80x25: the colour reset before each scroll (which fills the rows
// it brings in beyond column 80) and the steps back from column 81.
TEST(ScreenWriterScrolling, ALargerTerminalCostsAboutTheSame) {
  const TerminalTraits traits{true, true};
  const ScrollFigures exact = measure(traits);
  for (const TerminalSize size : kSizes) {
    SCOPED_TRACE(sizeName(size));
    const ScrollFigures figures = measure(traits, size);
    std::printf("[ figures  ] %s: first screen %zu, line down %zu, line up %zu, page %zu bytes\n",
                sizeName(size).c_str(), figures.firstScreen, figures.lineDown, figures.lineUp,
                figures.pageDown);
    EXPECT_LE(figures.firstScreen, exact.firstScreen);
    EXPECT_LE(figures.lineDown, exact.lineDown + 8);
    EXPECT_LE(figures.lineUp, exact.lineUp + 8);
    EXPECT_LE(figures.pageDown, exact.pageDown + 8);
  }
}

// On a terminal a row or two short the frame's rows that fit scroll as at 80x25: the
// pane still moves with the terminal's scrolling, a row or two higher up, for the same
// bytes give or take a few digits; so does a page shown from its top.
TEST(ScreenWriterScrolling, AShortTerminalCostsAboutTheSame) {
  const TerminalTraits traits{true, true};
  const ScrollFigures exact = measure(traits);
  for (const SpareRows spare : {kFrameSpareRows, SpareRows{}}) {
    for (const TerminalSize size : kShortSizes) {
      SCOPED_TRACE(sizeName(size) + " without rows " + std::to_string(spare.first) + " and " +
                   std::to_string(spare.second));
      const ScrollFigures figures = measure(traits, size, spare);
      std::printf("[ figures  ] %s without rows %d and %d: first screen %zu, line down %zu, line up %zu, page %zu bytes\n",
                  sizeName(size).c_str(), spare.first, spare.second, figures.firstScreen, figures.lineDown,
                  figures.lineUp, figures.pageDown);
      EXPECT_LE(figures.firstScreen, exact.firstScreen);
      EXPECT_LE(figures.lineDown, exact.lineDown + 8);
      EXPECT_LE(figures.lineUp, exact.lineUp + 8);
      EXPECT_LE(figures.pageDown, exact.pageDown + 8);
    }
  }
}

// The window: every row from 25 rows up; the spare rows left out, in their order, a row
// or two short; nothing below that, nor for spare rows that leave too few; a page shown
// from its top on any terminal.
TEST(RowWindows, LeaveTheSpareRowsOutInTheirOrder) {
  struct Case {
    int terminalRows;
    SpareRows spare;
    std::vector<int> pageRows;  // by terminal row; empty: no window
  };
  auto range = [](int first, int last) {
    std::vector<int> rows;
    for (int row = first; row <= last; ++row) rows.push_back(row);
    return rows;
  };
  std::vector<int> frame23 = range(2, 23);
  frame23.push_back(25);
  const Case cases[] = {
      {25, kFrameSpareRows, range(1, 25)}, {60, kFrameSpareRows, range(1, 25)},
      {24, kFrameSpareRows, range(2, 25)}, {23, kFrameSpareRows, frame23},
      {22, kFrameSpareRows, {}},           {1, kFrameSpareRows, {}},
      {24, SpareRows{}, range(1, 24)},     {23, SpareRows{}, range(1, 23)},
      {10, SpareRows{}, range(1, 10)},     {0, SpareRows{}, {}},
      {23, SpareRows{5, 5}, {}},           {23, SpareRows{0, 26}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.terminalRows) + " rows, spare " + std::to_string(c.spare.first) + " and " +
                 std::to_string(c.spare.second));
    const std::optional<RowWindow> window = RowWindow::forTerminal(c.terminalRows, c.spare);
    ASSERT_EQ(window.has_value(), !c.pageRows.empty());
    if (!window) continue;
    ASSERT_EQ(window->rows(), static_cast<int>(c.pageRows.size()));
    for (int row = 1; row <= window->rows(); ++row) {
      EXPECT_EQ(window->pageRow(row), c.pageRows[static_cast<std::size_t>(row - 1)]) << "terminal row " << row;
      EXPECT_EQ(window->terminalRow(window->pageRow(row)), row);
    }
  }
  const RowWindow frame24 = *RowWindow::forTerminal(24, kFrameSpareRows);
  EXPECT_EQ(frame24.terminalRow(1), 0) << "the title bar is left out";
  EXPECT_EQ(RowWindow{}.pageRow(40), 40) << "below the screen of a larger terminal";
}

}  // namespace
}  // namespace lumarex
