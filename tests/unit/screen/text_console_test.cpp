// Tests of the text console model: the write rules (wrapping, the waiting cursor, the
// controls, scrolling of rows 1-24), the number form, colours, pages, the range checks
// that raise error 5, plain output, the line-mode transcript and the visible generation.
// The terminal backend and the screen writer are tested elsewhere.
#include "platform/screen/text_console.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/errors.h"

namespace lumarex {
namespace {

// The page as 25 lines of 80 characters, for failure messages: printable ASCII as
// itself, every other code as '?'.
std::string dump(const Page& page) {
  std::string out;
  for (int row = 1; row <= kRows; ++row) {
    // Rows 1 to 9 get a leading blank, so the '|' borders of one-digit and two-digit rows line up
    // in the message.
    out += row < 10 ? " " : "";
    out += std::to_string(row) + "|";
    for (int column = 1; column <= kColumns; ++column) {
      const std::uint8_t code = cellAt(page, row, column).code;
      // Codes 32 to 126 pass. A cell that shows '?' may therefore hold a real question mark or a
      // code such as 0 or 200; rowText keeps the exact code.
      out += (code >= 32 && code < 127) ? static_cast<char>(code) : '?';
    }
    out += "|\n";
  }
  return out;
}

// The codes of one row as a string of 80 characters.
std::string rowText(const Page& page, int row) {
  std::string text;
  for (int column = 1; column <= kColumns; ++column) {
    // Codes are taken over raw, a zero byte included, so the result is 80 characters long whatever
    // the cells hold and an expected text must match it in length too.
    text += static_cast<char>(cellAt(page, row, column).code);
  }
  return text;
}

std::string padded(std::string text) {
  // The resize would also cut a text longer than 80 characters, so an expected row has to fit in
  // one row to be compared in full.
  text.resize(kColumns, ' ');
  return text;
}

// Marks every row of the active page with a letter, 'A' on row 1 to 'Y' on row 25, so
// that scrolling shows where each row went.
void markRows(TextConsole& console) {
  // The call to locate ends line mode, so a case that begins with markRows runs full screen in
  // both passes of checkCase. The cursor is left on row 25, column 2, and cases place it again
  // themselves.
  for (int row = 1; row <= kRows; ++row) {
    console.locate(row, 1);
    console.writeText(std::string(1, static_cast<char>('A' + row - 1)));
  }
}

// What one row must hold after a case has run. The whole row is compared, so a stray character to
// the right of the text fails as well.
struct RowExpectation {
  int row;
  std::string text;  // from column 1, padded with blanks to 80 columns
};

// One write scenario: act runs on a fresh console whose cursor is at row 1, column 1, then the
// cursor must be at row and column. Column 81 means that row is full and the cursor waits past its
// end. Rows not listed are not compared, and an empty list checks the cursor alone.
struct WriteCase {
  const char* name;
  std::function<void(TextConsole&)> act;
  int row;
  int column;
  std::vector<RowExpectation> rows;
};

// Each case runs twice: from line mode, as the console starts, and full screen, where
// texts that fit their row are written a row span at a time; the rules are the same.
void checkCase(const WriteCase& c) {
  for (const bool fullScreen : {false, true}) {
    SCOPED_TRACE(std::string(c.name) + (fullScreen ? ", full screen" : ", line mode"));
    TextConsole console;
    // The cursor is already at the corner, so this call changes nothing but the mode.
    if (fullScreen) console.locate(1, 1);
    c.act(console);
    const Page& page = console.page(0);
    EXPECT_EQ(console.cursorRow(), c.row) << dump(page);
    EXPECT_EQ(console.cursorColumn(), c.column) << dump(page);
    for (const RowExpectation& expected : c.rows) {
      EXPECT_EQ(rowText(page, expected.row), padded(expected.text))
          << "row " << expected.row << "\n" << dump(page);
    }
  }
}

TEST(TextConsoleWrite, WrapRuleAndWaitingCursor) {
  // Some of the lambdas below hold this string by reference, so it has to live until the cases
  // have run at the end of the test.
  const std::string eighty(80, 'x');
  // The length of the whole text decides where it starts. At column 78 three columns are left:
  // "abc" fills them and leaves the cursor at 81, while "abcd" gets a line end first and finishes
  // at row 2, column 5. "a\rb" counts as three characters, too many for the two columns from 79,
  // so "a" lands on row 2 and "b" on row 3. At column 1 no line end comes first: 100 characters
  // give 80 on row 1 and 20 on row 2. The strings with a zero byte are built with an explicit
  // length, as a plain literal would end there.
  const std::vector<WriteCase> cases = {
      {"short text from the corner", [](TextConsole& t) { t.writeText("abc"); }, 1, 4,
       {{1, "abc"}}},
      {"text that fits the columns left",
       [](TextConsole& t) { t.locate(1, 78); t.writeText("abc"); }, 1, 81,
       {{1, std::string(77, ' ') + "abc"}, {2, ""}}},
      {"text one longer than the columns left starts on the next row",
       [](TextConsole& t) { t.locate(1, 78); t.writeText("abcd"); }, 2, 5,
       {{1, ""}, {2, "abcd"}}},
      {"a waiting cursor moves on before the next character",
       [&](TextConsole& t) { t.writeText(eighty); t.writeText("y"); }, 2, 2,
       {{1, eighty}, {2, "y"}}},
      {"an empty text leaves a waiting cursor waiting",
       [&](TextConsole& t) { t.writeText(eighty); t.writeText(""); }, 1, 81,
       {{1, eighty}, {2, ""}}},
      {"a long text from column 1 runs on to the next row",
       [](TextConsole& t) { t.writeText(std::string(100, 'a')); }, 2, 21,
       {{1, std::string(80, 'a')}, {2, std::string(20, 'a')}}},
      {"a long text from another column gets a line end first",
       [](TextConsole& t) { t.locate(3, 5); t.writeText(std::string(90, 'b')); }, 5, 11,
       {{3, ""}, {4, std::string(80, 'b')}, {5, std::string(10, 'b')}}},
      {"writeLine after a full row makes one line end, not two",
       [&](TextConsole& t) { t.writeLine(eighty); t.writeText("n"); }, 2, 2,
       {{1, eighty}, {2, "n"}, {3, ""}}},
      {"the controls count in the text's length",
       [](TextConsole& t) { t.locate(1, 79); t.writeText("a\rb"); }, 3, 2,
       {{1, ""}, {2, "a"}, {3, "b"}}},
      {"codes outside the controls are drawn",
       [](TextConsole& t) { t.writeText(std::string("\0\x01\x08\x1b\x7f\xff", 6)); }, 1, 7,
       {{1, std::string("\0\x01\x08\x1b\x7f\xff", 6)}}},
  };
  for (const WriteCase& c : cases) checkCase(c);
}

TEST(TextConsoleWrite, LineEndsAndScrolling) {
  // The letters of markRows show how far each row moved. One scroll drops the 'A' and brings 'B'
  // to row 1 and 'X' from row 24 to row 23, while 'Y' stays on row 25. Three line ends on row 24
  // scroll three times: 'D' reaches row 1, 'X' row 21, and rows 22 to 24 are blank. Filling a
  // bottom row does not scroll by itself, because the line end is put off until something more is
  // written.
  const std::vector<WriteCase> cases = {
      {"a line end on rows 1-23 only moves down",
       [](TextConsole& t) { markRows(t); t.locate(23, 5); t.writeLine("w"); }, 24, 1,
       {{1, "A"}, {23, "W   w"}, {24, "X"}, {25, "Y"}}},
      {"a line end on row 24 scrolls rows 1-24 and stays on row 24",
       [](TextConsole& t) { markRows(t); t.locate(24, 3); t.writeLine("z"); }, 24, 1,
       {{1, "B"}, {22, "W"}, {23, "X z"}, {24, ""}, {25, "Y"}}},
      {"a line end on row 25 scrolls rows 1-24 and goes to row 24",
       [](TextConsole& t) { markRows(t); t.locate(25, 3); t.writeLine("q"); }, 24, 1,
       {{1, "B"}, {23, "X"}, {24, ""}, {25, "Y q"}}},
      {"filling row 25 does not scroll",
       [](TextConsole& t) { markRows(t); t.locate(25, 1); t.writeText(std::string(80, 'z')); },
       25, 81, {{1, "A"}, {24, "X"}, {25, std::string(80, 'z')}}},
      {"filling row 24 does not scroll",
       [](TextConsole& t) { markRows(t); t.locate(24, 1); t.writeText(std::string(80, 'z')); },
       24, 81, {{1, "A"}, {24, std::string(80, 'z')}, {25, "Y"}}},
      {"text wrapping off row 25 lands on row 24 after a scroll",
       [](TextConsole& t) { markRows(t); t.locate(25, 79); t.writeText("abc"); }, 24, 4,
       {{1, "B"}, {23, "X"}, {24, "abc"}, {25, "Y"}}},
      {"several line ends at the bottom scroll once each",
       [](TextConsole& t) { markRows(t); t.locate(24, 1); t.writeText("\n\n\n"); }, 24, 1,
       {{1, "D"}, {20, "W"}, {21, "X"}, {22, ""}, {24, ""}, {25, "Y"}}},
  };
  for (const WriteCase& c : cases) checkCase(c);
}

TEST(TextConsoleWrite, Controls) {
  // Tab stops lie eight columns apart: 1, 9, 17 and so on to 73, and the next one, 81, is the
  // waiting position. For a waiting cursor it matters where the control stands. At the start of a
  // new text the pending line end comes first, so cursor left ends at row 2, column 1; inside the
  // text that filled the row it steps back from 81 to 80. The beep literal is split in two because
  // a hex escape would take the letter b as one more digit.
  const std::vector<WriteCase> cases = {
      {"tab from column 1 goes to column 9", [](TextConsole& t) { t.writeText("\tx"); }, 1, 10,
       {{1, "        x"}}},
      {"tab from column 5 goes to column 9",
       [](TextConsole& t) { t.writeText("abcd\tx"); }, 1, 10, {{1, "abcd    x"}}},
      {"tab from column 73 leaves the cursor waiting",
       [](TextConsole& t) { t.locate(1, 73); t.writeText("\t"); }, 1, 81, {{2, ""}}},
      {"tab from a waiting cursor starts the next row",
       [](TextConsole& t) {
         t.writeText(std::string(80, 'a'));
         // This is a text of its own, so the cursor waiting at column 81 first moves to row 2, and
         // the tab then runs from column 1 to column 9.
         t.writeText("\t");
       },
       2, 9, {{2, ""}}},
      {"line feed and carriage return both end the line",
       [](TextConsole& t) { t.writeText("a\nb\rc"); }, 3, 2, {{1, "a"}, {2, "b"}, {3, "c"}}},
      {"code 11 sends the cursor home",
       [](TextConsole& t) { t.locate(5, 5); t.writeText("\x0bX"); }, 1, 2, {{1, "X"}}},
      {"code 12 clears the page",
       [](TextConsole& t) { markRows(t); t.locate(5, 5); t.writeText("ab\x0cX"); }, 1, 2,
       {{1, "X"}, {5, ""}, {25, ""}}},
      {"beep draws nothing", [](TextConsole& t) { t.writeText("a\x07" "b"); }, 1, 3, {{1, "ab"}}},
      {"cursor right", [](TextConsole& t) { t.locate(5, 5); t.writeText("\x1c"); }, 5, 6, {}},
      {"cursor left", [](TextConsole& t) { t.locate(5, 5); t.writeText("\x1d"); }, 5, 4, {}},
      {"cursor up", [](TextConsole& t) { t.locate(5, 5); t.writeText("\x1e"); }, 4, 5, {}},
      {"cursor down", [](TextConsole& t) { t.locate(5, 5); t.writeText("\x1f"); }, 6, 5, {}},
      {"cursor right stops at column 80",
       [](TextConsole& t) { t.locate(5, 80); t.writeText("\x1c"); }, 5, 80, {}},
      {"cursor left stops at column 1",
       [](TextConsole& t) { t.locate(5, 1); t.writeText("\x1d"); }, 5, 1, {}},
      {"cursor up stops at row 1", [](TextConsole& t) { t.locate(1, 5); t.writeText("\x1e"); },
       1, 5, {}},
      {"cursor down stops at row 25",
       [](TextConsole& t) { t.locate(25, 5); t.writeText("\x1f"); }, 25, 5, {}},
      {"a control after a waiting cursor in a new text comes after a line end",
       [](TextConsole& t) { t.writeText(std::string(80, 'a')); t.writeText("\x1d"); }, 2, 1,
       {}},
      {"cursor left from a waiting cursor goes to column 80",
       [](TextConsole& t) { t.writeText(std::string(80, 'a') + "\x1d"); }, 1, 80, {}},
      {"cursor right leaves a waiting cursor waiting",
       [](TextConsole& t) { t.writeText(std::string(80, 'a') + "\x1c"); }, 1, 81, {}},
      {"tab in the text that filled the row starts the next row",
       [](TextConsole& t) { t.writeText(std::string(80, 'a') + "\tx"); }, 2, 10,
       {{2, "        x"}}},
  };
  for (const WriteCase& c : cases) checkCase(c);
}

// writeGlyphs draws every byte, each control code too, as one cell in the current
// colours; the cursor moves one column per byte and nothing else happens.
TEST(TextConsoleWrite, GlyphsShowEveryCodeAndMoveOneColumnEach) {
  TextConsole console;
  // The 32 codes take columns 5 to 36 and so fit on the row, which leaves the cursor at column 37.
  console.locate(5, 5);
  console.setColour(8, 7);
  std::string every;
  // The codes are appended one at a time because the first is 0, which would end a C string.
  for (int code = 0; code < 32; ++code) every += static_cast<char>(code);
  console.writeGlyphs(every);
  EXPECT_EQ(console.cursorRow(), 5);
  EXPECT_EQ(console.cursorColumn(), 37);
  for (int code = 0; code < 32; ++code) {
    const Cell& cell = cellAt(console.page(0), 5, 5 + code);
    EXPECT_EQ(cell.code, code) << "column " << 5 + code;
    EXPECT_EQ(cell.foreground, 8);
    EXPECT_EQ(cell.background, 7);
  }
  // In writeText, codes 11 and 12 lead to this corner and a line feed leads to the row below; both
  // places must still be blank.
  EXPECT_EQ(cellAt(console.page(0), 1, 1).code, 32) << "no control acted\n" << dump(console.page(0));
  EXPECT_EQ(cellAt(console.page(0), 6, 5).code, 32) << dump(console.page(0));
  // The same wrap rule as writeText: a text longer than the row's rest starts below.
  console.locate(10, 70);
  // Eleven columns are left from column 70, one too few for twelve glyphs, so they start at row
  // 11, column 1 and end with the cursor at column 13. The line feeds themselves are drawn as code
  // 10.
  console.writeGlyphs(std::string(12, '\n'));
  EXPECT_EQ(console.cursorRow(), 11);
  EXPECT_EQ(console.cursorColumn(), 13);
  EXPECT_EQ(cellAt(console.page(0), 11, 1).code, 10);
}

// The quick look for controls: every byte value at every place of texts that span a
// whole word, a word and a part, and a part alone, against a byte-by-byte look.
TEST(TextConsoleWrite, FindsEveryByteBelow32WhereverItStands) {
  // With length 0 the inner loops do not run, and the one check is that an empty text holds no
  // such byte.
  for (const std::size_t length : {std::size_t{0}, std::size_t{3}, std::size_t{8}, std::size_t{17}}) {
    EXPECT_FALSE(holdsByteBelow32(std::string(length, 'a'))) << "length " << length;
    for (std::size_t at = 0; at < length; ++at) {
      for (int code = 0; code < 256; ++code) {
        // The filler alternates between two values that must not count: 0xb3 has its top bit set
        // and is negative where char is signed, and the blank is 32, the smallest value outside
        // the range looked for. Neither may raise a false find or hide the byte under test.
        std::string text(length, static_cast<char>(at % 2 == 0 ? 0xb3 : ' '));
        text[at] = static_cast<char>(code);
        // An assertion that stops the test keeps one mistake from filling the log, as there are
        // 7168 combinations here.
        ASSERT_EQ(holdsByteBelow32(text), code < 32) << "length " << length << ", byte " << code << " at " << at;
      }
    }
  }
}

TEST(TextConsoleWrite, DrawsInTheCurrentColours) {
  TextConsole console;
  // Foreground 20 is 16 + 4: a cell stores it as colour 4 with its flag set to true, as the
  // expected cells below show.
  console.setColour(20, 3);
  console.writeText("a\tb");
  const Page& page = console.page(0);
  // The "a" is in column 1, the tab fills columns 2 to 8 with blanks and "b" is in column 9, so
  // these columns cover both letters and both ends of the tab's run.
  for (int column : {1, 2, 8, 9}) {
    SCOPED_TRACE(column);
    // The expected cell borrows its code from the cell itself, so this compares the colours alone.
    EXPECT_EQ(cellAt(page, 1, column), (Cell{cellAt(page, 1, column).code, 4, true, 3}));
  }
  EXPECT_EQ(cellAt(page, 1, 10), Cell{}) << "untouched cells keep 7 on 0";
}

TEST(TextConsoleWrite, RowSpanTakesTheCurrentColours) {
  // Full screen, a text without controls that fits its row is written as one span.
  TextConsole console;
  // Two columns are left here, just enough for the text, so the span ends at the last column
  // without a wrap.
  console.locate(2, 79);
  console.setColour(20, 3);
  console.writeText("ab");
  const Page& page = console.page(0);
  EXPECT_EQ(cellAt(page, 2, 79), (Cell{'a', 4, true, 3}));
  EXPECT_EQ(cellAt(page, 2, 80), (Cell{'b', 4, true, 3}));
  EXPECT_EQ(cellAt(page, 3, 1), Cell{}) << "the cursor waits past the row's end";
  EXPECT_EQ(console.cursorColumn(), 81);
}

TEST(TextConsoleWrite, ScrolledRowIsBlankInTheCurrentColours) {
  TextConsole console;
  console.locate(24, 1);
  console.setColour(15, 1);
  // The "x" is drawn on row 24 and the line end scrolls it to row 23. The new row 24 must take 15
  // on 1 from the current setting and not the starting colours 7 on 0.
  console.writeLine("x");
  for (int column = 1; column <= kColumns; ++column) {
    ASSERT_EQ(cellAt(console.page(0), 24, column), (Cell{32, 15, false, 1})) << column;
  }
  EXPECT_EQ(cellAt(console.page(0), 23, 1), (Cell{'x', 15, false, 1}));
}

TEST(TextConsoleNumber, NumberForms) {
  struct NumberCase {
    std::int64_t n;
    std::string form;
  };
  // A number that is not negative has a blank where the minus sign would stand, and each form ends
  // in a blank. INT64_MIN is the hard case: its magnitude does not fit in an int64_t, so negating
  // it before forming the digits would overflow.
  const std::vector<NumberCase> cases = {
      {0, " 0 "},
      {5, " 5 "},
      {-5, "-5 "},
      {80, " 80 "},
      {INT32_MAX, " 2147483647 "},
      {INT32_MIN, "-2147483648 "},
      {INT64_MIN, "-9223372036854775808 "},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(TextConsole::numberForm(c.n), c.form);
    TextConsole console;
    // The written text is checked against the same form, so numberForm and writeNumber cannot
    // drift apart.
    console.writeNumber(c.n);
    EXPECT_EQ(rowText(console.page(0), 1), padded(c.form));
  }
}

TEST(TextConsoleNumber, WrittenAsOneText) {
  TextConsole console;
  console.locate(1, 78);
  console.writeNumber(5);  // " 5 " fits columns 78-80
  EXPECT_EQ(console.cursorColumn(), 81);
  console.locate(3, 79);
  console.writeNumber(5);  // does not fit in two columns: the whole form moves down
  EXPECT_EQ(rowText(console.page(0), 3), padded(""));
  EXPECT_EQ(rowText(console.page(0), 4), padded(" 5 "));
}

TEST(TextConsoleColour, SetColourRules) {
  TextConsole console;
  EXPECT_EQ(console.foreground(), 7);
  EXPECT_EQ(console.background(), 0);
  // A background is accepted from 0 to 15 but kept modulo 8, so 15 reads back as 7, and further
  // down 9 gives 1 and 8 gives 0. The foreground reads back as it was set.
  console.setColour(31, 15);
  EXPECT_EQ(console.foreground(), 31);
  EXPECT_EQ(console.background(), 7);
  console.setColour(2);
  EXPECT_EQ(console.foreground(), 2);
  EXPECT_EQ(console.background(), 7) << "an omitted background keeps its setting";
  console.setColour(std::nullopt, 9);
  EXPECT_EQ(console.foreground(), 2) << "an omitted foreground keeps its setting";
  EXPECT_EQ(console.background(), 1);
  console.setColour(16, 8);
  EXPECT_EQ(console.foreground(), 16);
  EXPECT_EQ(console.background(), 0);
  console.writeText("k");
  // Foreground 16 becomes colour 0 with the flag set, though foreground() still gives 16.
  EXPECT_EQ(cellAt(console.page(0), 1, 1), (Cell{'k', 0, true, 0}));
}

TEST(TextConsoleErrors, OutOfRangeRaisesError5AndChangesNothing) {
  struct ErrorCase {
    const char* name;
    std::function<void(TextConsole&)> act;
  };
  // Two cases fix the order of the checks. A good foreground with a bad background must not be
  // stored, so both are checked before either is set. Copying page -1 to itself must fail, so the
  // range check comes before the shortcut for equal pages. Column 81 is refused too: the waiting
  // position is reached by writing, not by locate.
  const std::vector<ErrorCase> cases = {
      {"foreground 32", [](TextConsole& t) { t.setColour(32); }},
      {"foreground -1", [](TextConsole& t) { t.setColour(-1); }},
      {"background 16", [](TextConsole& t) { t.setColour(std::nullopt, 16); }},
      {"background -1", [](TextConsole& t) { t.setColour(1, -1); }},
      {"good foreground, bad background", [](TextConsole& t) { t.setColour(1, 16); }},
      {"row 0", [](TextConsole& t) { t.locate(0, 1); }},
      {"row 26", [](TextConsole& t) { t.locate(26, 1); }},
      {"column 0", [](TextConsole& t) { t.locate(1, 0); }},
      {"column 81", [](TextConsole& t) { t.locate(1, 81); }},
      {"active page 3", [](TextConsole& t) { t.setPages(3, 0); }},
      {"visible page 3", [](TextConsole& t) { t.setPages(0, 3); }},
      {"active page -1", [](TextConsole& t) { t.setPages(-1, 0); }},
      {"copy from page 3", [](TextConsole& t) { t.copyPage(3, 0); }},
      {"copy to page 3", [](TextConsole& t) { t.copyPage(0, 3); }},
      {"copy between equal bad pages", [](TextConsole& t) { t.copyPage(-1, -1); }},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    TextConsole console;
    // This moves the cursor to column 3, so that a cursor reset by the failed operation would be
    // noticed.
    console.writeText("ab");
    try {
      c.act(console);
      // Reached only when act returns without throwing.
      ADD_FAILURE() << "no error raised";
    } catch (const ProgramError& error) {
      EXPECT_EQ(error.code, 5);
    }
    EXPECT_EQ(console.foreground(), 7);
    EXPECT_EQ(console.background(), 0);
    EXPECT_EQ(console.cursorRow(), 1);
    EXPECT_EQ(console.cursorColumn(), 3);
    EXPECT_EQ(console.activePage(), 0);
    EXPECT_EQ(console.visiblePage(), 0);
    EXPECT_FALSE(console.fullScreen()) << "a failed operation does not leave line mode";
  }
}

TEST(TextConsolePages, ClearPageFillsTheActivePageInTheCurrentColours) {
  TextConsole console;
  console.writeText("zz");
  // The first argument is the active page, which takes the writes, and the second is the visible
  // one.
  console.setPages(1, 0);
  console.setColour(14, 1);
  console.locate(9, 9);
  console.clearPage();
  EXPECT_EQ(console.cursorRow(), 1);
  EXPECT_EQ(console.cursorColumn(), 1);
  for (const Cell& cell : console.page(1)) ASSERT_EQ(cell, (Cell{32, 14, false, 1}));
  EXPECT_EQ(rowText(console.page(0), 1), padded("zz")) << "other pages are untouched";
}

TEST(TextConsolePages, PagesAreIndependent) {
  TextConsole console;
  for (int page = 0; page < kPages; ++page) {
    console.setPages(page, 0);
    // Each page gets its text on a row of its own, page 0 on row 1 up to page 2 on row 3, so a
    // write that reached the wrong page would show there as an extra row.
    console.locate(page + 1, 1);
    console.writeText("page " + std::to_string(page));
  }
  for (int page = 0; page < kPages; ++page) {
    SCOPED_TRACE(page);
    for (int row = 1; row <= kRows; ++row) {
      const std::string expected = row == page + 1 ? "page " + std::to_string(page) : "";
      EXPECT_EQ(rowText(console.page(page), row), padded(expected)) << dump(console.page(page));
    }
  }
  // Two different numbers, so that the active and the visible page cannot be mixed up unnoticed.
  console.setPages(2, 1);
  EXPECT_EQ(console.activePage(), 2);
  EXPECT_EQ(console.visiblePage(), 1);
}

TEST(TextConsolePages, CopyPageCopiesEveryCell) {
  TextConsole console;
  console.setPages(1, 0);
  console.setColour(20, 5);
  // The clear gives each cell of page 1 colours that differ from the starting ones, and the
  // character in the last corner makes the codes differ too, so a copy that left out colours or
  // stopped early would fail.
  console.clearPage();
  console.locate(25, 80);
  console.writeText("\x01");
  console.copyPage(1, 2);
  EXPECT_EQ(console.page(2), console.page(1));
  // Without this, the comparison above would also hold if the pages had never differed.
  EXPECT_NE(console.page(0), console.page(1));
  console.copyPage(2, 2);  // equal pages: nothing happens
  EXPECT_EQ(console.page(2), console.page(1));
  EXPECT_EQ(console.cursorRow(), 25) << "copying does not move the cursor";
  EXPECT_EQ(console.cursorColumn(), 81);
}

TEST(TextConsolePlain, PlainOutputGoesToTheVisiblePageInSevenOnZero) {
  TextConsole console;
  console.setPages(1, 0);
  console.setColour(14, 2);
  // The cursor goes to the second last column while page 1 is active and page 0 is visible;
  // writePlain goes on from this position on page 0.
  console.locate(24, 79);
  // "E" and "r" fill columns 79 and 80 of row 24, and the last "r" then needs a line end, which
  // scrolls them to row 23. writeText would have moved all three to the next line, as only two
  // columns were left.
  console.writePlain("Err");  // no whole-text wrap: character by character
  EXPECT_EQ(rowText(console.page(0), 23), padded(std::string(78, ' ') + "Er"));
  EXPECT_EQ(rowText(console.page(0), 24), padded("r"));
  EXPECT_EQ(cellAt(console.page(0), 24, 1), (Cell{'r', 7, false, 0}));
  // This scrolls page 0 once more and must blank row 24 in 7 on 0, although the current colours
  // are 14 on 2.
  console.plainLineEnd();
  EXPECT_EQ(console.cursorRow(), 24);
  EXPECT_EQ(console.cursorColumn(), 1);
  EXPECT_EQ(cellAt(console.page(0), 24, 1), (Cell{32, 7, false, 0}));
  for (const Cell& cell : console.page(1)) ASSERT_EQ(cell, Cell{}) << "active page untouched";
  // Plain output uses its own colours without changing the current setting.
  EXPECT_EQ(console.foreground(), 14);
  EXPECT_EQ(console.background(), 2);
}

TEST(TextConsoleTranscript, LineModeKeepsWhatWasWritten) {
  TextConsole console;
  console.setColour(15, 1);
  console.writeText("a\tb\x07");
  console.writeLine("c");
  console.writePlain("p");
  console.plainLineEnd();
  const std::vector<TranscriptPiece> pieces = console.takeTranscript();
  std::string shape;
  for (const TranscriptPiece& piece : pieces) {
    // The shape has one character for each piece, so its positions are the indexes of the pieces.
    switch (piece.kind) {
      case TranscriptPiece::text: shape += static_cast<char>(piece.cell.code); break;
      case TranscriptPiece::lineEnd: shape += '|'; break;
      case TranscriptPiece::beep: shape += '!'; break;
    }
  }
  EXPECT_EQ(shape, "a       b!c|p|");
  // The tab is kept as seven separate blanks: "a", seven blanks, "b" and the beep make 10 pieces,
  // "c" and its line end 12, "p" and its line end 14. That puts "p" at index 12.
  ASSERT_EQ(pieces.size(), 14u);
  EXPECT_EQ(pieces[0].cell, (Cell{'a', 15, false, 1}));
  EXPECT_EQ(pieces[1].cell, (Cell{' ', 15, false, 1}));
  EXPECT_EQ(pieces[12].cell, (Cell{'p', 7, false, 0})) << "plain output in 7 on 0";
  EXPECT_TRUE(console.takeTranscript().empty()) << "taking drains the transcript";
  EXPECT_EQ(rowText(console.page(0), 1), padded("a       bc")) << "page 0 is kept as usual";
}

TEST(TextConsoleTranscript, WrapsAppearAsLineEnds) {
  TextConsole console;
  console.writeText(std::string(85, 'w'));
  console.writeText("xyz");  // the cursor is at column 6: this fits
  // This ends line mode, yet the pieces collected before it must still be there to take.
  console.locate(1, 1);
  std::vector<TranscriptPiece> pieces = console.takeTranscript();
  // The pieces are 80 characters, the line end of the wrap at index 80, the 5 characters left over
  // and the 3 of "xyz", 89 in all.
  ASSERT_EQ(pieces.size(), 89u);
  EXPECT_EQ(pieces[80].kind, TranscriptPiece::lineEnd);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i != 80) {
      EXPECT_EQ(pieces[i].kind, TranscriptPiece::text) << i;
    }
  }
}

TEST(TextConsoleTranscript, FullScreenOperationsEndLineMode) {
  // The calls to setPages and copyPage name pages that are already set or equal, so nothing on a
  // page changes; the call itself is enough to end line mode.
  const std::vector<std::pair<const char*, std::function<void(TextConsole&)>>> switches = {
      {"clearPage", [](TextConsole& t) { t.clearPage(); }},
      {"locate", [](TextConsole& t) { t.locate(3, 3); }},
      {"setPages", [](TextConsole& t) { t.setPages(0, 0); }},
      {"copyPage", [](TextConsole& t) { t.copyPage(1, 1); }},
      {"form feed", [](TextConsole& t) { t.writeText("\x0c"); }},
      {"cursor home", [](TextConsole& t) { t.writeText("\x0b"); }},
      {"cursor up", [](TextConsole& t) { t.writeText("\x1e"); }},
      {"cursor down", [](TextConsole& t) { t.writeText("\x1f"); }},
      {"cursor left", [](TextConsole& t) { t.writeText("\x1d"); }},
      {"cursor right", [](TextConsole& t) { t.writeText("\x1c"); }},
  };
  for (const auto& [name, act] : switches) {
    SCOPED_TRACE(name);
    TextConsole console;
    console.writeText("before");
    EXPECT_FALSE(console.fullScreen());
    act(console);
    EXPECT_TRUE(console.fullScreen());
    // The six characters of "before" outlive the switch, and the operation that caused it adds no
    // piece of its own.
    EXPECT_EQ(console.takeTranscript().size(), 6u);
    // Once the console is full screen, lines, plain output and beeps all stay out of the
    // transcript.
    console.writeLine("after");
    console.writePlain("plain");
    console.writeText("\x07");
    EXPECT_TRUE(console.takeTranscript().empty());
  }
  TextConsole console;
  console.setColour(1, 2);
  console.writeLine("x");
  EXPECT_FALSE(console.fullScreen()) << "colours and writes keep line mode";
}

TEST(TextConsoleGeneration, BumpsOnlyForTheVisiblePage) {
  TextConsole console;
  std::uint64_t last = console.visibleGeneration();
  // Each call compares with the generation seen at the call before and then takes the new one as
  // its base, so a check covers just the steps since the last check. Moving or dropping a check
  // shifts what the next one measures.
  auto changed = [&] {
    const std::uint64_t now = console.visibleGeneration();
    const bool moved = now != last;
    last = now;
    return moved;
  };
  console.writeText("a");
  EXPECT_TRUE(changed()) << "write to the visible page";
  console.setPages(1, 0);
  EXPECT_FALSE(changed()) << "the visible page stayed";
  console.writeText("b");
  console.clearPage();
  EXPECT_FALSE(changed()) << "writes to a hidden page";
  console.writePlain("c");
  EXPECT_TRUE(changed()) << "plain output lands on the visible page";
  console.copyPage(1, 0);
  EXPECT_TRUE(changed()) << "copy onto the visible page";
  console.copyPage(0, 2);
  EXPECT_FALSE(changed()) << "copy onto a hidden page";
  // Page 2 was just copied from page 0, so both hold the same cells; the generation must move
  // because another page is shown, even when its contents are equal.
  console.setPages(1, 2);
  EXPECT_TRUE(changed()) << "another page on view";
  console.locate(24, 1);
  console.writeText("\n");  // scrolls page 1, which is hidden
  EXPECT_FALSE(changed());
  console.setPages(2, 2);
  console.writeText("\n");  // scrolls the visible page
  EXPECT_TRUE(changed());
  console.writeText("row span");  // full screen: written a row span at a time
  EXPECT_TRUE(changed());
}

// Random texts and operations, valid and not, never take the cursor off the page: rows
// 1-25, columns 1-80, or 81 while it waits past a row's end.
TEST(TextConsoleProperty, CursorStaysOnThePage) {
  // The fixed seed gives the engine the same sequence on each run. The values drawn from it can
  // still differ between standard libraries, so a failing run and step number may not carry over
  // to another platform.
  std::mt19937 random(20240611);
  auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  for (int run = 0; run < 200; ++run) {
    TextConsole console;
    for (int step = 0; step < 60; ++step) {
      const int operation = pick(0, 7);
      // Up to 170 characters is more than two full rows, so long texts wrap more than once. Length
      // 0 tests the empty text.
      std::string text(static_cast<std::size_t>(pick(0, 170)), ' ');
      // One character in four is drawn from the controls alone, as a plain draw from 0 to 255
      // would give a control only one time in eight.
      for (char& c : text) c = static_cast<char>(pick(0, 3) == 0 ? pick(0, 31) : pick(0, 255));
      try {
        switch (operation) {
          case 0: console.writeText(text); break;
          case 1: console.writeLine(text); break;
          // The ranges reach one past the valid ones on both sides, 0 and 26 for rows and 0 and 81
          // for columns, so some calls raise the error. The page and colour cases do the same.
          case 2: console.locate(pick(0, 26), pick(0, 81)); break;
          case 3: console.writeNumber(pick(INT32_MIN, INT32_MAX)); break;
          case 4: console.setPages(pick(-1, 3), pick(-1, 3)); break;
          case 5: console.writePlain(text); break;
          case 6: console.plainLineEnd(); break;
          case 7: console.setColour(pick(-1, 32), pick(-1, 16)); break;
        }
      } catch (const ProgramError& error) {
        // An error is a valid outcome for bad arguments, but it has to be error 5; the cursor
        // checks below run after a refused operation as well.
        ASSERT_EQ(error.code, 5);
      }
      ASSERT_GE(console.cursorRow(), 1) << "run " << run << " step " << step;
      ASSERT_LE(console.cursorRow(), kRows) << "run " << run << " step " << step;
      ASSERT_GE(console.cursorColumn(), 1) << "run " << run << " step " << step;
      ASSERT_LE(console.cursorColumn(), kColumns + 1) << "run " << run << " step " << step;
    }
    (void)console.takeTranscript();
  }
}

}  // namespace
}  // namespace lumarex
