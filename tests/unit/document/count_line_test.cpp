// The count line: the number rules of countValue, and whole count lines through the
// loader, to the line count it creates the tables with or the error it stops with.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "document/count_line.h"
#include "document/line_splitter.h"
#include "document/loader.h"
#include "document/line_tables.h"
#include "base/errors.h"
#include "tests/unit/document/byte_sources.h"

namespace lumarex {
namespace {

using testing::fromBytes;
using testing::shown;

struct ValueCase {
  std::string text;
  long double value;
};

TEST(CountValue, FollowsTheNumberRules) {
  const long double inf = HUGE_VALL;
  const std::vector<ValueCase> cases = {
      // Plain decimals, blanks before and inside.
      {"12", 12}, {"  12", 12}, {"\t\n 12", 12}, {"1 2", 12}, {" 1 2 ", 12},
      {"1\t2", 12}, {"1\n2", 12}, {"1\r2", 12}, {"+7", 7}, {"-7", -7}, {"- 7", -7},
      {"007", 7},
      // Point and exponent, E or D in either case, blanks skipped throughout.
      {"2.5", 2.5L}, {"-2.5", -2.5L}, {".5", 0.5L}, {"5.", 5}, {"1 . 5", 1.5L},
      {"1E2", 100}, {"1e2", 100}, {"1D2", 100}, {"1d2", 100}, {"1E+2", 100},
      {"1E-2", 0.01L}, {"25E-1", 2.5L}, {"1 E 2", 100}, {"1E - 2", 0.01L},
      {"1E", 1}, {"1E-", 1}, {"1.5E1", 15}, {".5E1", 5},
      // The number stops at the first character that cannot continue it.
      {"7}xy", 7}, {"12 3x4", 123}, {"1.2.3", 1.2L}, {"1E2E3", 100}, {"1E2.5", 100},
      {"12-3", 12}, {"3+4", 3},
      // The type suffixes end the number.
      {"12%", 12}, {"12&", 12}, {"12#", 12}, {"12!", 12}, {"12&H1", 12},
      // No number at all.
      {"", 0}, {"abc", 0}, {"-", 0}, {".", 0}, {"+-5", 0}, {"E5", 0}, {"x12", 0},
      {"\r5", 0}, {" \r5", 0},
      // Hexadecimal and octal, as 16-bit integers.
      {"&H1F", 31}, {"&h1f", 31}, {" &H10", 16}, {"&H7FFF", 32767}, {"&H8000", -32768},
      {"&HFFFF", -1}, {"&H10000", 65536}, {"&H1G", 1}, {"&O17", 15}, {"&o17", 15},
      {"&17", 15}, {"&177777", -1}, {"&O100000", -32768}, {"&178", 15},
      {"&", 0}, {"&H", 0}, {"&O", 0}, {"&8", 0}, {"&X1", 0}, {"&H 1", 0}, {"& 1", 0},
      // Far outside the system's range.
      {"1E5000", inf}, {"-1E5000", -inf}, {"1E-5000", 0}, {"0.001E4936", inf},
      {"1000E-4960", 0}, {"1E999999999999", inf},
  };
  for (const ValueCase& c : cases) {
    EXPECT_EQ(countValue(c.text), c.value) << "count text \"" << shown(c.text) << "\"";
  }
}

TEST(CountValue, ManyDigitsStayExact) {
  EXPECT_EQ(countValue(std::string(5000, '0') + "32767.5"), 32767.5L);
  EXPECT_EQ(countValue("0." + std::string(5000, '0') + "1E5002"), 10);
  EXPECT_GT(countValue("&H" + std::string(30, 'F')), 32767.0L) << "a long hexadecimal number overflows";
}

// What a count line leads to: the tables' upper bound, or the error.
struct CountLineCase {
  std::string countLine;
  int lines;  // 0 when loading fails
  int error;
};

// Loads a document of the count line and 32,767 document lines from memory.
CountLineCase loadWithCountLine(const std::string& countLine) {
  static const std::string body = [] {
    std::string lines;
    for (int i = 0; i < 32767; ++i) lines += "\xCFline\r\n";
    return lines;
  }();
  LineTables tables;
  LineSplitter splitter(fromBytes(countLine + "\r\n" + body));
  try {
    loadLines(splitter, tables, 0);
  } catch (const ProgramError& error) {
    return {countLine, 0, error.code};
  }
  return {countLine, tables.upperBound(), 0};
}

TEST(CountLine, GivesTheLineCountOrTheError) {
  const std::vector<CountLineCase> cases = {
      {"{3}", 3, 0},
      {"{1}", 1, 0},
      {"[5]", 5, 0},
      {"{7}xyz", 7, 0},
      {"x7y", 7, 0},
      {"{12} ", 12, 0},
      {" {12}", 0, kSubscriptOutOfRange},
      {"{2.5}", 2, 0},
      {"{3.5}", 4, 0},
      {"{4.5}", 4, 0},
      {"{1.5}", 2, 0},
      {"{2.4999}", 2, 0},
      {"{2.5001}", 3, 0},
      {"{ 1 2 }", 12, 0},
      {"{1E2}", 100, 0},
      {"{1e2}", 100, 0},
      {"{1D2}", 100, 0},
      {"{1d+2}", 100, 0},
      {"{1E+1}", 10, 0},
      {"{25E-1}", 2, 0},
      {"{35E-1}", 4, 0},
      {"{+9}", 9, 0},
      {"{\t\n9}", 9, 0},
      {"{1\n\r2}", 12, 0},
      {"{12%}", 12, 0},
      {"{12#}", 12, 0},
      {"{&H10}", 16, 0},
      {"{&h7FFF}", 32767, 0},
      {"{&O20}", 16, 0},
      {"{&20}", 16, 0},
      {"{32767}", 32767, 0},
      {"{32767.4}", 32767, 0},
      {"{0}", 0, kSubscriptOutOfRange},
      {"{}", 0, kSubscriptOutOfRange},
      {"{abc}", 0, kSubscriptOutOfRange},
      {"{-4}", 0, kSubscriptOutOfRange},
      {"{-2.5}", 0, kSubscriptOutOfRange},
      {"{0.5}", 0, kSubscriptOutOfRange},
      {"{0.6}", 1, 0},
      {"{1E-1}", 0, kSubscriptOutOfRange},
      {"{-32768}", 0, kSubscriptOutOfRange},
      {"{-32768.5}", 0, kSubscriptOutOfRange},
      {"{&HFFFF}", 0, kSubscriptOutOfRange},
      {"{&H8000}", 0, kSubscriptOutOfRange},
      {"{&8}", 0, kSubscriptOutOfRange},
      {"{32768}", 0, kOverflow},
      {"{32767.5}", 0, kOverflow},
      {"{-32769}", 0, kOverflow},
      {"{-32768.6}", 0, kOverflow},
      {"{40000}", 0, kOverflow},
      {"{1E5}", 0, kOverflow},
      {"{1E5000}", 0, kOverflow},
      {"{-1E5000}", 0, kOverflow},
      {"{&H10000}", 0, kOverflow},
      {"{", 0, kIllegalFunctionCall},
      {"", 0, kIllegalFunctionCall},
      {"12", 0, kSubscriptOutOfRange},
      {"x5", 0, kSubscriptOutOfRange},
  };
  for (const CountLineCase& c : cases) {
    const CountLineCase got = loadWithCountLine(c.countLine);
    EXPECT_EQ(got.lines, c.lines) << "count line \"" << shown(c.countLine) << "\"";
    EXPECT_EQ(got.error, c.error) << "count line \"" << shown(c.countLine) << "\"";
  }
}

TEST(CountLine, IsCutByPositionWithoutLookingAtTheEnds) {
  // Whatever the first and last characters are, only the middle counts.
  for (std::string ends : {"{}", "[]", "55", "  ", "\xC8\xC8", "\n\n", "\t\t"}) {
    const std::string countLine = ends.substr(0, 1) + "3" + ends.substr(1);
    EXPECT_EQ(lineCountOf(countLine), 3) << "count line \"" << shown(countLine) << "\"";
  }
}

TEST(CountLine, FailsOnlyWhereTheTablesAreCreated) {
  // A count below 1 comes back from the count line; the tables refuse it.
  EXPECT_EQ(lineCountOf("{0}"), 0);
  EXPECT_EQ(lineCountOf("{-2.5}"), -2) << "ties go to the even neighbour below zero too";
  EXPECT_EQ(lineCountOf("{-3.5}"), -4);
  EXPECT_EQ(lineCountOf("{-32768}"), -32768);
  LineTables tables;
  tables.recreate(2);
  LineSplitter splitter(fromBytes("{0}\r\n"));
  EXPECT_THROW(loadLines(splitter, tables, 0), ProgramError);
  EXPECT_EQ(tables.upperBound(), 2) << "the old tables stay when the count fails";
}

}  // namespace
}  // namespace lumarex
