// Unit tests of one drawing of the view: the lines in the pane over the frame, the thumb,
// the read-out, the cut at the pane's edge, the colours and the error of a bad colour.
#include "viewer/pane.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/terminal/console.h"
#include "base/errors.h"
#include "document/line_tables.h"
#include "tests/unit/viewer/page_dump.h"
#include "viewer/frame.h"

namespace lumarex {
namespace {

using namespace std::string_literals;

// Draws small documents into the shared console and compares page 0, where the view appears, with
// page 1, which keeps the bare frame. A test fills the line tables, draws the frame, then draws
// the view over it from line ynow; that order matters, since the unwritten parts of page 0 are
// expected to equal the frame. Rows and columns count from 1, with text in rows 3-23 and columns
// 2-79 and the thumb in column 80. The last test calls the text cutting directly, without a
// console.
class PaneTest : public testing::Test {
 protected:
  void SetUp() override {
    // The console is shared by the whole program, so an earlier test's cells and colours would
    // remain without this. Tests that loop over cases call SetUp again for the same reason.
    console() = TextConsole{};
    tables = LineTables{};
  }

  void loadLines(const std::vector<std::pair<int, std::string>>& lines) {
    tables.recreate(static_cast<int>(lines.size()));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Table lines count from 1 while the vector counts from 0, hence the + 1.
      tables.set(static_cast<int>(i) + 1, static_cast<std::int16_t>(lines[i].first), lines[i].second);
    }
  }

  // n lines "Line i", in colour i modulo 16.
  void loadNumberedLines(int n) {
    std::vector<std::pair<int, std::string>> lines;
    for (int i = 1; i <= n; ++i) lines.emplace_back(i % 16, "Line " + std::to_string(i));
    loadLines(lines);
  }

  // The frame of the document in `tables`, viewed without a mouse.
  void drawFrame() {
    const std::string viewPath = "DOC.TXT";
    // The qualification is needed: inside the class the plain name finds the member, which hides
    // the free function.
    lumarex::drawFrame(FrameText{viewPath, textStoreFree(tables, viewPath.size())}, false);
  }
  void drawView(int ynow) { lumarex::drawView(tables, ynow, false); }

  // The frame as drawFrame leaves it, then one drawing from line ynow.
  const Page& drawAt(int ynow) {
    drawFrame();
    drawView(ynow);
    // This refers to the live page, so later drawings change what the caller sees; a test that
    // needs the old picture must copy it.
    return console().page(0);
  }

  // Row 1 is element 0 of the dump, and column 1 is character 0 of the string, so substr(1, ...)
  // on the result starts at column 2, the first of the pane.
  static std::string codes(const Page& page, int row) { return test::codeDump(page)[static_cast<std::size_t>(row - 1)]; }

  LineTables tables;  // the document the view shows
};

TEST_F(PaneTest, ShowsTwentyOneLinesFromYnowWithThumbAndReadOut) {
  struct Case {
    int ynow;
    int thumbRow;
    std::string readOut;
  };
  const std::vector<Case> cases = {{1, 4, "ynow = 1 "}, {41, 15, "ynow = 41 "}, {80, 22, "ynow = 80 "}};
  for (const Case& c : cases) {
    SCOPED_TRACE("ynow = " + std::to_string(c.ynow));
    SetUp();
    loadNumberedLines(100);
    const Page& page = drawAt(c.ynow);
    const Page& frame = console().page(1);
    for (int row = 3; row <= 23; ++row) {
      // Row 3 shows line ynow and row 23 shows line ynow + 20.
      const int line = c.ynow + row - 3;
      const std::string text = "Line " + std::to_string(line);
      SCOPED_TRACE("row " + std::to_string(row));
      const std::string shown = codes(page, row);
      EXPECT_EQ(shown.substr(1, text.size()), text);
      // '#' stands for code 219, the full block that fills the empty pane, so a row is its text
      // followed by blocks up to column 79.
      EXPECT_EQ(shown.substr(1 + text.size(), 78 - text.size()), std::string(78 - text.size(), '#'))
          << "the rest of the row is the empty pane";
      for (int column = 2; column < 2 + static_cast<int>(text.size()); ++column) {
        EXPECT_EQ(cellAt(page, row, column).foreground, line % 16);
        EXPECT_EQ(cellAt(page, row, column).background, 0);
      }
      EXPECT_EQ(cellAt(page, row, 1), cellAt(frame, row, 1)) << "left border";
      if (row == c.thumbRow) {
        EXPECT_EQ(cellAt(page, row, 80), (Cell{219, 15, false, 0})) << "thumb";
      } else {
        EXPECT_EQ(cellAt(page, row, 80), cellAt(frame, row, 80)) << "scroll bar";
      }
    }
    // The read-out at the left end of the status bar, the rest of the bar as framed.
    const std::string status = codes(page, 25);
    // The expected read-out ends in a space that is itself printed, so the comparison with the
    // framed bar starts after that space.
    EXPECT_EQ(status.substr(0, c.readOut.size()), c.readOut);
    for (int column = 1; column <= static_cast<int>(c.readOut.size()); ++column) {
      EXPECT_EQ(cellAt(page, 25, column).foreground, 15);
      EXPECT_EQ(cellAt(page, 25, column).background, 1);
    }
    EXPECT_EQ(status.substr(c.readOut.size()), codes(frame, 25).substr(c.readOut.size()));
    for (int row : {1, 2, 24}) EXPECT_EQ(codes(page, row), codes(frame, row)) << "row " << row;
  }
}

TEST_F(PaneTest, ShortDocumentLeavesTheRowsBelowItsLastLineEmpty) {
  loadNumberedLines(5);
  const Page& page = drawAt(1);
  const Page& frame = console().page(1);
  EXPECT_EQ(codes(page, 7).substr(1, 6), "Line 5");
  for (int row = 8; row <= 23; ++row) EXPECT_EQ(codes(page, row), codes(frame, row)) << "row " << row;
  EXPECT_EQ(cellAt(page, 4, 80).code, 219) << "thumb at row 4";
}

TEST_F(PaneTest, EveryDrawingLooksLikeTheFirst) {
  loadNumberedLines(30);
  // A copy, not a reference, because the next two drawings overwrite page 0.
  const Page first = drawAt(1);
  drawView(5);
  drawView(1);
  EXPECT_EQ(console().page(0), first);
  EXPECT_EQ(console().foreground(), 15) << "the read-out's colours stay set for the credits";
  EXPECT_EQ(console().background(), 1);
  EXPECT_EQ(console().activePage(), 0);
  EXPECT_EQ(console().visiblePage(), 0);
}

TEST_F(PaneTest, BlinkingColoursAndTheWholePaneWidth) {
  const std::string full(78, 'W');
  // Colours 16-31 are 0-15 with blinking: 20 is a blinking 4, 31 a blinking 15. The eight lines
  // fill rows 3-10, which leaves row 11 as framed.
  loadLines({{16 + 4, "blinks red"}, {31, "blinks white"}, {0, "black"}, {9, full}, {10, full + "X"},
             {11, std::string(120, 'L')}, {12, "a\tb"}, {13, "cut\nhere"}});
  const Page& page = drawAt(1);
  const Page& frame = console().page(1);
  EXPECT_EQ(cellAt(page, 3, 2), (Cell{'b', 4, true, 0}));
  EXPECT_EQ(cellAt(page, 4, 2), (Cell{'b', 15, true, 0}));
  EXPECT_EQ(cellAt(page, 5, 2), (Cell{'b', 0, false, 0}));
  for (int row : {6, 7, 8}) {
    SCOPED_TRACE("row " + std::to_string(row));
    // Comparing with the row's own first character also shows that the X of row 7 was cut. Uncut
    // text would run into the scroll bar and then onto the next row's border.
    EXPECT_EQ(codes(page, row).substr(1, 78), std::string(78, codes(page, row)[1])) << "columns 2-79 filled";
    EXPECT_EQ(cellAt(page, row, 79).background, 0);
    EXPECT_EQ(cellAt(page, row, 80), cellAt(frame, row, 80)) << "the scroll bar stays";
    EXPECT_EQ(cellAt(page, row + 1, 1), cellAt(frame, row + 1, 1)) << "the next row's border stays";
  }
  // The tab leaves column 3 for column 9 and blanks the six cells between, so they show spaces,
  // not blocks.
  EXPECT_EQ(codes(page, 9).substr(0, 11), "|a      b##") << "a tab runs to column 9";
  EXPECT_EQ(codes(page, 10).substr(0, 6), "|cut##") << "a line end inside the text cuts it";
  EXPECT_EQ(codes(page, 11), codes(frame, 11));
}

TEST_F(PaneTest, ColourOutsideTheRangeIsIllegalWhenItsLineIsDrawn) {
  for (int colour : {32, -1, 255, 32767}) {
    SCOPED_TRACE("colour " + std::to_string(colour));
    // The previous colour's error broke off a drawing midway, so the next one needs a new console
    // and new tables.
    SetUp();
    loadLines({{7, "fine"}, {7, "fine"}, {colour, "bad"}});
    drawFrame();
    try {
      drawView(1);
      // FAIL leaves the whole test, so the colours after this one are not tried.
      FAIL() << "no error";
    } catch (const ProgramError& error) {
      EXPECT_EQ(error.code, 5);
      EXPECT_EQ(error.line, 47);
    }
  }
}

TEST_F(PaneTest, ColourOfALineNotShownIsNeverChecked) {
  std::vector<std::pair<int, std::string>> lines(30, {7, "fine"});
  lines[25].first = 99;  // line 26, below the pane while ynow is 1
  loadLines(lines);
  EXPECT_NO_THROW(drawAt(1));
}

TEST(PaneText, CutWhereTheRowOfThePaneEnds) {
  struct Case {
    const char* what;
    std::string text;
    // Counted in bytes, not columns: a tab is one byte but may cover eight columns, and a beep is
    // a byte that covers none.
    std::size_t kept;
  };
  // Text starts at column 2 and tabs stop at 9, 17 and so on to 73. After 70 x's the next column
  // is 72, so a tab reaches 73 and fits; after 71 it is 73, and the tab would reach 81. Whatever
  // the controls do, at most 79 bytes are kept. Literals such as "\x0b" "cd" are split because c
  // and d are hex digits and would join the escape.
  const std::vector<Case> cases = {
      {"empty", "", 0},
      {"short", "abc", 3},
      {"exactly the pane's width", std::string(78, 'x'), 78},
      {"one too many", std::string(79, 'x'), 78},
      {"far too many", std::string(500, 'x'), 78},
      {"a tab to column 9", "\tx", 2},
      {"a tab to column 73 fits", std::string(70, 'x') + "\tyz", 73},
      {"a tab past column 79 does not", std::string(71, 'x') + "\ty", 71},
      {"tabs alone, nine of them fit", std::string(12, '\t'), 9},
      {"line feed", "ab\ncd", 2},
      {"carriage return", "ab\rcd", 2},
      {"home", "ab\x0b" "cd", 2},
      {"clear", "ab\x0c" "cd", 2},
      {"cursor up", "ab\x1e" "cd", 2},
      {"cursor down", "ab\x1f" "cd", 2},
      {"cursor left inside the pane", "ab\x1d" "cd", 5},
      {"cursor left onto the border", "\x1d" "cd", 0},
      {"cursor right counts a column", std::string(77, 'x') + "\x1c" "y", 78},
      {"a beep moves nothing", std::string(78, 'x') + "\x07", 79},
      {"no more bytes than the row has columns", std::string(78, 'x') + "\x07\x07", 79},
      {"glyphs of codes 1 to 6 are drawn", "\x01\x02\x03", 3},
      {"NUL and high codes are drawn", "\0\xff\xdb"s, 3},
      {"a tab late in a long line", std::string(60, 'x') + "\t" + std::string(30, 'y'), 76},
      {"a control far past the pane's width", std::string(100, 'x') + "\n", 78},
      {"cursor left in a long line: no more bytes than the row has columns",
       std::string(40, 'x') + "\x1d" + std::string(50, 'y'), 79},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(paneText(c.text), std::string_view(c.text).substr(0, c.kept));
  }
}

}  // namespace
}  // namespace lumarex
