// The count line: the number rules of countValue, and whole count lines through the
// loader, to the line count it creates the tables with or the error it stops with.
#include <gtest/gtest.h>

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
  Extended value;
};

// The decimal digits x 10^exponent at extended precision.
Extended decimal(const char* digits, int exponent) { return Extended::fromDecimal(digits, exponent, false); }

TEST(CountValue, FollowsTheNumberRules) {
  const Extended inf = Extended::infinity(false);
  const Extended half = decimal("5", -1);
  const std::vector<ValueCase> cases = {
      // Plain decimals, blanks before and inside.
      {"12", Extended(12)}, {"  12", Extended(12)}, {"\t\n 12", Extended(12)}, {"1 2", Extended(12)},
      {" 1 2 ", Extended(12)}, {"1\t2", Extended(12)}, {"1\n2", Extended(12)}, {"1\r2", Extended(12)},
      {"+7", Extended(7)}, {"-7", Extended(-7)}, {"- 7", Extended(-7)}, {"007", Extended(7)},
      // Point and exponent, E or D in either case, blanks skipped throughout.
      {"2.5", decimal("25", -1)}, {"-2.5", -decimal("25", -1)}, {".5", half}, {"5.", Extended(5)},
      {"1 . 5", decimal("15", -1)}, {"1E2", Extended(100)}, {"1e2", Extended(100)}, {"1D2", Extended(100)},
      {"1d2", Extended(100)}, {"1E+2", Extended(100)}, {"1E-2", decimal("1", -2)},
      {"25E-1", decimal("25", -1)}, {"1 E 2", Extended(100)}, {"1E - 2", decimal("1", -2)},
      {"1E", Extended(1)}, {"1E-", Extended(1)}, {"1.5E1", Extended(15)}, {".5E1", Extended(5)},
      // The number stops at the first character that cannot continue it.
      {"7}xy", Extended(7)}, {"12 3x4", Extended(123)}, {"1.2.3", decimal("12", -1)},
      {"1E2E3", Extended(100)}, {"1E2.5", Extended(100)}, {"12-3", Extended(12)}, {"3+4", Extended(3)},
      // The type suffixes end the number.
      {"12%", Extended(12)}, {"12&", Extended(12)}, {"12#", Extended(12)}, {"12!", Extended(12)},
      {"12&H1", Extended(12)},
      // No number at all.
      {"", Extended(0)}, {"abc", Extended(0)}, {"-", Extended(0)}, {".", Extended(0)}, {"+-5", Extended(0)},
      {"E5", Extended(0)}, {"x12", Extended(0)}, {"\r5", Extended(0)}, {" \r5", Extended(0)},
      // Hexadecimal and octal, as 16-bit integers.
      {"&H1F", Extended(31)}, {"&h1f", Extended(31)}, {" &H10", Extended(16)}, {"&H7FFF", Extended(32767)},
      {"&H8000", Extended(-32768)}, {"&HFFFF", Extended(-1)}, {"&H10000", Extended(65536)},
      {"&H1G", Extended(1)}, {"&O17", Extended(15)}, {"&o17", Extended(15)}, {"&17", Extended(15)},
      {"&177777", Extended(-1)}, {"&O100000", Extended(-32768)}, {"&178", Extended(15)}, {"&", Extended(0)},
      {"&H", Extended(0)}, {"&O", Extended(0)}, {"&8", Extended(0)}, {"&X1", Extended(0)},
      {"&H 1", Extended(0)}, {"& 1", Extended(0)},
      // Far outside the system's range.
      {"1E5000", inf}, {"-1E5000", -inf}, {"1E-5000", Extended(0)}, {"0.001E4936", inf},
      {"1000E-4960", Extended(0)}, {"1E999999999999", inf},
  };
  for (const ValueCase& c : cases) {
    EXPECT_EQ(countValue(c.text), c.value) << "count text \"" << shown(c.text) << "\"";
    EXPECT_EQ(countValue(c.text).negative(), c.value.negative()) << "count text \"" << shown(c.text) << "\"";
  }
}

TEST(CountValue, ManyDigitsStayExact) {
  EXPECT_EQ(countValue(std::string(5000, '0') + "32767.5"), decimal("327675", -1));
  EXPECT_EQ(countValue("0." + std::string(5000, '0') + "1E5002"), Extended(10));
  EXPECT_GT(countValue("&H" + std::string(30, 'F')), Extended(32767)) << "a long hexadecimal number overflows";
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

// Count lines next to a halfway value: the digits are rounded to a 64-bit significand
// first, so a difference below half its last unit is lost and the halfway value goes to
// the even count, while a larger one decides; the same on every machine.
TEST(CountLine, RoundsAtExtendedPrecisionNearHalves) {
  const std::vector<CountLineCase> cases = {
      {"{20.50000000000000000001}", 20, 0},
      {"{20.5000000000000000001}", 20, 0},
      {"{20.500000000000000001}", 21, 0},
      {"{21.49999999999999999999}", 22, 0},
      {"{21.4999999999999999999}", 22, 0},
      {"{2.50000000000000000001}", 2, 0},
      {"{3.49999999999999999999}", 4, 0},
      {"{1.49999999999999999999}", 2, 0},
      {"{0.5000000000000000001}", 1, 0},
      {"{0.50000000000000000001}", 0, kSubscriptOutOfRange},
      {"{12.5000000000000000001}", 12, 0},
      {"{25000000000000000001E-19}", 2, 0},
      {"{2 . 5000 0000 0000 0000 0001}", 2, 0},
      {"{32766.5000000000000001}", 32766, 0},
      {"{32766.500000000000001}", 32767, 0},
      {"{32767.499999999999999}", 32767, 0},
      {"{32767.4999999999999999}", 0, kOverflow},
      {"{-2.50000000000000000001}", 0, kSubscriptOutOfRange},
  };
  for (const CountLineCase& c : cases) {
    const CountLineCase got = loadWithCountLine(c.countLine);
    EXPECT_EQ(got.lines, c.lines) << "count line \"" << shown(c.countLine) << "\"";
    EXPECT_EQ(got.error, c.error) << "count line \"" << shown(c.countLine) << "\"";
  }
  EXPECT_EQ(lineCountOf("{-2.50000000000000000001}"), -2);
  EXPECT_EQ(lineCountOf("{-3.49999999999999999999}"), -4);
  EXPECT_EQ(lineCountOf("{20.5" + std::string(20000, '0') + "1}"), 20) << "a nonzero digit far behind the half";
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
