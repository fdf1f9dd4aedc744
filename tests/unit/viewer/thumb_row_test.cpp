// Unit tests of the scroll thumb's row: 18 / n x (last shown line) + 4 at extended
// precision, rounded to nearest with ties to even.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "viewer/pane.h"

namespace lumarex {
namespace {

TEST(ThumbRow, RowForDocumentAndPosition) {
  struct Case {
    int n;
    int ynow;
    int expected;
    const char* why;
  };
  const std::vector<Case> cases = {
      {1, 1, 4, "line 1 is always row 4"},
      {21, 1, 4, "a document that fits the pane"},
      {100, 1, 4, "the top of a long document"},
      {32767, 1, 4, "the top of the longest document"},
      {24, 2, 20, "20.5 ties to even"},
      {32, 4, 18, "17.5 ties to even"},
      {36, 5, 16, "16.5 ties to even"},
      {48, 8, 14, "14.5 ties to even"},
      {22, 2, 22, "22 lines: the bottom position"},
      {100, 80, 22, "the bottom position"},
      {32767, 32747, 22, "the bottom position of the longest document"},
      {30000, 29980, 22, "the bottom position of a long document"},
      {100, 2, 8, "7.96 rounds up, not down"},
      {100, 41, 15, "14.98 rounds up"},
      {23, 2, 21, "21.22 rounds down"},
      // 18 / n is inexact here: the tie 14.5 (15.5) comes out just above it at 64-bit
      // significand precision, and just below it at double precision.
      {540, 295, 15, "extended precision: 14.5 computed above the tie"},
      {1020, 575, 15, "extended precision: 14.5 computed above the tie"},
      {1764, 1107, 16, "extended precision: 15.5 computed above the tie"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("n = " + std::to_string(c.n) + ", ynow = " + std::to_string(c.ynow) + ": " + c.why);
    EXPECT_EQ(thumbRow(c.n, c.ynow), c.expected);
  }
}

TEST(ThumbRow, StaysOnTheTrackForEveryPosition) {
  for (int n : {22, 23, 40, 99, 100, 101, 1000, 32767}) {
    for (int ynow = 1; ynow <= n - 20; ynow += (n > 1000 ? 97 : 1)) {
      const int row = thumbRow(n, ynow);
      ASSERT_GE(row, 4) << "n = " << n << ", ynow = " << ynow;
      ASSERT_LE(row, 22) << "n = " << n << ", ynow = " << ynow;
    }
    EXPECT_EQ(thumbRow(n, n - 20), 22) << "bottom position of n = " << n;
  }
}

// The rows drawn here are those of the x87 extended format's hardware long double, for
// every document length and positions all over it (the arithmetic itself is compared
// for every position in base/'s tests); an unoptimised or sanitizer build takes a tenth
// of the positions. Where long double is another format, the rows above and the qemu
// cases of the end-to-end tests show the same figures.
#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__)
constexpr int kPositionsPerLength = 100;
#else
constexpr int kPositionsPerLength = 10;
#endif

TEST(ThumbRow, IsTheRowOfTheX87ExtendedFormat) {
#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384
  for (int n = 22; n <= 32767; ++n) {
    const int step = n / kPositionsPerLength + 1;
    for (int ynow = 2; ynow <= n - 20; ynow += step) {
      const long double exact = 18.0L / static_cast<long double>(n) * static_cast<long double>(ynow + 20) + 4.0L;
      ASSERT_EQ(thumbRow(n, ynow), static_cast<int>(std::nearbyint(exact))) << "n = " << n << ", ynow = " << ynow;
    }
  }
#else
  GTEST_SKIP() << "this machine's long double is not the x87 extended format";
#endif
}

}  // namespace
}  // namespace lumarex
