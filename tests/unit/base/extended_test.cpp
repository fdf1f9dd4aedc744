// Unit tests of the extended-precision numbers: every operation against the x87 extended
// format of this machine's long double, where it is that format, bit for bit; and the
// values that matter on every machine (the thumb's ties, the count line's halves).
#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/extended.h"

namespace lumarex {
namespace {

// The sign, significand and exponent, as a failure shows them.
std::string shown(const Extended& x) {
  if (x.infinite()) return x.negative() ? "-inf" : "inf";
  char text[64];
  std::snprintf(text, sizeof text, "%s0x%016llx*2^%d", x.negative() ? "-" : "", static_cast<unsigned long long>(x.significand()),
                x.exponent());
  return text;
}

bool sameBits(const Extended& a, const Extended& b) {
  return a.negative() == b.negative() && a.infinite() == b.infinite() && a.significand() == b.significand() &&
         (a.zero() || a.infinite() || a.exponent() == b.exponent());
}

#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384
constexpr bool kHardwareExtended = true;

// A long double of the x87 extended format, read from its bytes: the significand with
// its explicit top bit, then the sign and the biased exponent.
Extended fromHardware(long double value) {
  unsigned char bytes[sizeof(long double)];
  std::memcpy(bytes, &value, sizeof value);
  std::uint64_t significand;
  std::uint16_t signAndExponent;
  std::memcpy(&significand, bytes, 8);
  std::memcpy(&signAndExponent, bytes + 8, 2);
  const bool negative = (signAndExponent & 0x8000) != 0;
  const int biased = signAndExponent & 0x7FFF;
  if (biased == 0x7FFF) return Extended::infinity(negative);
  if (significand == 0) return negative ? -Extended() : Extended();
  return Extended::fromParts(negative, significand, biased - 16383 - 63);
}

[[maybe_unused]] long double toHardware(const Extended& x) {
  if (x.infinite()) return x.negative() ? -HUGE_VALL : HUGE_VALL;
  const long double magnitude = std::ldexp(static_cast<long double>(x.significand()), x.exponent());
  return x.negative() ? -magnitude : magnitude;
}
#else
constexpr bool kHardwareExtended = false;
Extended fromHardware(long double) { return Extended(); }
[[maybe_unused]] long double toHardware(const Extended&) { return 0; }
#endif

#define SKIP_WITHOUT_HARDWARE_EXTENDED()                                                  \
  if (!kHardwareExtended) GTEST_SKIP() << "this machine's long double is not the x87 extended format"

TEST(Extended, HoldsIntegersExactly) {
  for (std::int64_t value : {std::int64_t{0}, std::int64_t{1}, std::int64_t{-1}, std::int64_t{18}, std::int64_t{32767},
                             std::int64_t{-32768}, std::int64_t{1} << 40, INT64_MAX, INT64_MIN}) {
    EXPECT_EQ(Extended(value).toInteger(), value);
  }
  EXPECT_EQ(Extended(18).significand(), 0x9000000000000000u);
  EXPECT_EQ(Extended(18).exponent(), -59);
}

// The thumb's computation, 18 / n x last + 4, for every document length n and every last
// shown line of a position other than the first (22..n), against the hardware: 536
// million sums. The quotient is the same for every line of one n, so it is formed once
// per n on both sides. An unoptimised or sanitizer build, ten to thirty times slower,
// goes through every 16th length (every line of each).
#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__)
constexpr int kLengthStep = 1;
#else
constexpr int kLengthStep = 16;
#endif

TEST(Extended, ThumbComputationMatchesTheHardwareForEveryLengthAndLine) {
  SKIP_WITHOUT_HARDWARE_EXTENDED();
  constexpr int kFirst = 22, kLast = 32767;
  const unsigned workers = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  std::vector<std::string> failures(workers);
  std::vector<Extended> lines(kLast + 1);
  for (int last = kFirst; last <= kLast; ++last) lines[static_cast<std::size_t>(last)] = Extended(last);
  const Extended offset(4);
  std::vector<std::thread> threads;
  for (unsigned worker = 0; worker < workers; ++worker) {
    threads.emplace_back([&, worker] {
      for (int n = kFirst + static_cast<int>(worker) * kLengthStep; n <= kLast;
           n += static_cast<int>(workers) * kLengthStep) {
        const Extended quotient = Extended(18) / Extended(n);
        const long double hardwareQuotient = 18.0L / static_cast<long double>(n);
        if (!sameBits(quotient, fromHardware(hardwareQuotient))) {
          failures[worker] = "18 / " + std::to_string(n) + ": " + shown(quotient);
          return;
        }
        for (int last = kFirst; last <= n; ++last) {
          const Extended row = quotient * lines[static_cast<std::size_t>(last)] + offset;
          const long double hardwareRow = hardwareQuotient * static_cast<long double>(last) + 4.0L;
          if (!sameBits(row, fromHardware(hardwareRow))) {
            failures[worker] = "18 / " + std::to_string(n) + " x " + std::to_string(last) + " + 4: " + shown(row) +
                               ", the hardware " + shown(fromHardware(hardwareRow));
            return;
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
}

// Random operands whose exponents lie close enough for every kind of alignment: equal
// (cancellation), one apart, a few apart (sticky bits), far apart (one operand lost);
// significands random, or with long runs of ones or zeros that end in ties.
class RandomOperands {
 public:
  Extended next() {
    std::uint64_t significand = bits_();
    switch (bits_() % 4) {
      case 0: significand |= 0xFFFFFFFFFF000000u; break;
      case 1: significand &= 0xFFFF00000000000Fu; break;
      default: break;
    }
    significand |= std::uint64_t{1} << 63;
    const int exponent = static_cast<int>(bits_() % 160) - 80 - 63;
    return Extended::fromParts(bits_() % 2 == 0, significand, exponent);
  }

 private:
  std::mt19937_64 bits_{831};
};

TEST(Extended, OperationsMatchTheHardware) {
  SKIP_WITHOUT_HARDWARE_EXTENDED();
  RandomOperands operands;
  for (int i = 0; i < 300000; ++i) {
    const Extended a = operands.next();
    Extended b = operands.next();
    if (i % 3 == 0) b = -a + Extended::fromParts(false, std::uint64_t{1} << 63, a.exponent() - static_cast<int>(i % 70));
    if (i % 7 == 0) b = -a;
    const long double x = toHardware(a), y = toHardware(b);
    const std::string operandsShown = shown(a) + " and " + shown(b);
    ASSERT_TRUE(sameBits(a + b, fromHardware(x + y))) << "sum of " << operandsShown << ": " << shown(a + b);
    ASSERT_TRUE(sameBits(a - b, fromHardware(x - y))) << "difference of " << operandsShown << ": " << shown(a - b);
    ASSERT_TRUE(sameBits(a * b, fromHardware(x * y))) << "product of " << operandsShown << ": " << shown(a * b);
    if (!b.zero()) {
      ASSERT_TRUE(sameBits(a / b, fromHardware(x / y))) << "quotient of " << operandsShown << ": " << shown(a / b);
    }
    ASSERT_EQ(a < b, x < y) << operandsShown;
    ASSERT_EQ(a == b, x == y) << operandsShown;
  }
}

// What the smaller operand of a sum loses to the alignment still decides the rounding:
// a last bit far below the kept ones turns a tie into a value above (or below) it.
TEST(Extended, SumsRoundByEveryBitOfTheSmallerOperand) {
  SKIP_WITHOUT_HARDWARE_EXTENDED();
  const std::uint64_t patterns[] = {0x8000000000000000u, 0x8000000000000001u, 0xC000000000000000u,
                                    0xC000000000000001u, 0xFFFFFFFFFFFFFFFFu, 0x8000000000000003u};
  for (std::uint64_t larger : patterns) {
    for (std::uint64_t smaller : patterns) {
      for (int distance = 0; distance <= 130; ++distance) {
        for (bool opposite : {false, true}) {
          const Extended a = Extended::fromParts(false, larger, 0);
          const Extended b = Extended::fromParts(opposite, smaller, -distance);
          ASSERT_TRUE(sameBits(a + b, fromHardware(toHardware(a) + toHardware(b))))
              << shown(a) << " + " << shown(b) << ": " << shown(a + b);
        }
      }
    }
  }
}

TEST(Extended, NearestIntegerMatchesTheHardware) {
  SKIP_WITHOUT_HARDWARE_EXTENDED();
  std::mt19937_64 bits(25);
  for (int i = 0; i < 200000; ++i) {
    // Values from 2^-70 to 2^70, many of them halves and near halves.
    std::uint64_t significand = bits() | (std::uint64_t{1} << 63);
    if (i % 2 == 0) significand &= ~((std::uint64_t{1} << (bits() % 64)) - 1);
    const Extended x = Extended::fromParts(i % 3 == 0, significand, static_cast<int>(bits() % 140) - 70 - 63);
    ASSERT_TRUE(sameBits(x.nearestInteger(), fromHardware(std::nearbyint(toHardware(x))))) << shown(x);
  }
}

TEST(Extended, RoundsHalvesToEven) {
  struct Case {
    const char* digits;
    int exponent;
    bool negative;
    std::int64_t expected;
  };
  for (const Case& c : std::vector<Case>{{"5", -1, false, 0},       {"15", -1, false, 2},    {"25", -1, false, 2},
                                         {"25", -1, true, -2},      {"35", -1, true, -4},    {"205", -1, false, 20},
                                         {"215", -1, false, 22},    {"49", -2, false, 0},    {"5", -1, true, 0},
                                         {"327675", -1, false, 32768}, {"75", -2, false, 1}, {"225", -2, false, 2},
                                         {"1", 18, false, 1000000000000000000}, {"2", 0, true, -2}}) {
    const Extended x = Extended::fromDecimal(c.digits, c.exponent, c.negative);
    EXPECT_EQ(x.nearestInteger().toInteger(), c.expected) << (c.negative ? "-" : "") << c.digits << "e" << c.exponent;
  }
}

// The exact decimal text of significand x 2^exponent: its digits and decimal exponent.
struct DecimalText {
  std::string digits;
  std::int64_t exponent;
};

DecimalText exactDecimal(std::uint64_t significand, int exponent) {
  // Little-endian base-10^9 digits of significand x 2^max(exponent, 0) x 5^max(-exponent, 0).
  std::vector<std::uint32_t> limbs{static_cast<std::uint32_t>(significand % 1000000000u),
                                   static_cast<std::uint32_t>(significand / 1000000000u % 1000000000u),
                                   static_cast<std::uint32_t>(significand / 1000000000u / 1000000000u)};
  const auto multiply = [&](std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs) {
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product % 1000000000u);
      carry = product / 1000000000u;
    }
    if (carry != 0) limbs.push_back(static_cast<std::uint32_t>(carry));
  };
  for (int i = 0; i < std::abs(exponent); ++i) multiply(exponent > 0 ? 2 : 5);
  std::string digits = std::to_string(limbs.back());
  for (std::size_t i = limbs.size() - 1; i-- > 0;) {
    const std::string part = std::to_string(limbs[i]);
    digits += std::string(9 - part.size(), '0') + part;
  }
  return {digits, exponent < 0 ? exponent : 0};
}

::testing::AssertionResult convertsAsTheHardware(const std::string& digits, std::int64_t exponent, bool negative) {
  const std::string text = (negative ? "-" : "") + digits + "e" + std::to_string(exponent);
  long double expected = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), expected);
  Extended hardware = fromHardware(expected);
  if (result.ec == std::errc::result_out_of_range) {
    // Above the range infinity; below it zero (the conversion leaves the value as it was).
    hardware = digits.size() + static_cast<std::size_t>(std::max<std::int64_t>(exponent, 0)) > 4000 && exponent > 0
                   ? Extended::infinity(negative)
                   : (negative ? -Extended() : Extended());
  }
  const Extended got = Extended::fromDecimal(digits, exponent, negative);
  if (sameBits(got, hardware)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << (text.size() > 80 ? text.substr(0, 40) + "..." + text.substr(text.size() - 30)
                                                           : text)
                                       << ": " << shown(got) << ", the hardware " << shown(hardware);
}

TEST(Extended, DecimalsConvertAsTheHardwareDoes) {
  SKIP_WITHOUT_HARDWARE_EXTENDED();
  std::mt19937_64 bits(437);
  // Random decimals of every length up to 45 digits.
  for (int i = 0; i < 20000; ++i) {
    std::string digits;
    const int length = 1 + static_cast<int>(bits() % 45);
    for (int d = 0; d < length; ++d) digits += static_cast<char>('0' + bits() % 10);
    ASSERT_TRUE(convertsAsTheHardware(digits, static_cast<int>(bits() % 100) - 70, i % 2 == 0));
  }
  // Exactly halfway between two neighbours, and a last digit above and below it: the
  // ties go to the even significand.
  for (int i = 0; i < 3000; ++i) {
    const std::uint64_t significand = bits() | (std::uint64_t{1} << 63);
    const int exponent = static_cast<int>(bits() % 200) - 150;
    // significand x 2^exponent + half a unit: (2 x significand + 1) x 2^(exponent - 1),
    // a 65-bit number formed as 2 x (significand / 2 ...) in two steps.
    DecimalText half = exactDecimal(significand, exponent - 1);
    DecimalText next = exactDecimal(significand + 1, exponent - 1);
    // half + next = (2 x significand + 1) x 2^(exponent - 1): summed as decimal texts.
    std::string a = half.digits, b = next.digits;
    // Same exponent on both (equal exponent - 1 gives equal decimal exponents).
    std::string total(std::max(a.size(), b.size()) + 1, '0');
    int carry = 0;
    for (std::size_t k = 0; k < total.size(); ++k) {
      const int da = k < a.size() ? a[a.size() - 1 - k] - '0' : 0;
      const int db = k < b.size() ? b[b.size() - 1 - k] - '0' : 0;
      const int digit = da + db + carry;
      total[total.size() - 1 - k] = static_cast<char>('0' + digit % 10);
      carry = digit / 10;
    }
    ASSERT_TRUE(convertsAsTheHardware(total, half.exponent, false));
    ASSERT_TRUE(convertsAsTheHardware(total + "1", half.exponent - 1, false));
    ASSERT_TRUE(convertsAsTheHardware(total + "00000000000000000000000000000001", half.exponent - 32, true));
    std::string lessened = total;
    std::size_t at = lessened.size() - 1;
    while (lessened[at] == '0') lessened[at--] = '9';
    --lessened[at];
    ASSERT_TRUE(convertsAsTheHardware(lessened + "9", half.exponent - 1, false));
  }
}

TEST(Extended, DecimalsAtTheEndsOfTheRange) {
  SKIP_WITHOUT_HARDWARE_EXTENDED();
  for (const auto& [digits, exponent] : std::vector<std::pair<std::string, std::int64_t>>{
           {"1", 4932}, {"118973149535723176502", 4912}, {"118973149535723176508", 4912}, {"11897314953572317651", 4913},
           {"1", 4933}, {"1", -4931}, {"336210314311209350626", -4952}, {"336210314311209350625", -4952},
           {"3362103143112093506", -4950}, {"1", -4932}, {"1", -4950}, {"1", 100000}, {"1", -100000}}) {
    EXPECT_TRUE(convertsAsTheHardware(digits, exponent, false));
    EXPECT_TRUE(convertsAsTheHardware(digits, exponent, true));
  }
}

TEST(Extended, ManyDigitsConvertAsTheHardwareDoes) {
  SKIP_WITHOUT_HARDWARE_EXTENDED();
  // A halfway value with thousands of digits, and with a nonzero digit far past it;
  // leading zeros; the smallest normal value's neighbourhood in all its digits.
  const DecimalText tiny = exactDecimal((std::uint64_t{1} << 63) | 1, -16382 - 63 - 1);
  EXPECT_TRUE(convertsAsTheHardware(tiny.digits, tiny.exponent, false)) << tiny.digits.size() << " digits";
  const DecimalText tie = exactDecimal(0xC000000000000001u, -200);
  EXPECT_TRUE(convertsAsTheHardware(tie.digits, tie.exponent, false));
  EXPECT_TRUE(convertsAsTheHardware(tie.digits + std::string(20000, '0') + "1", tie.exponent - 20001, false));
  EXPECT_TRUE(convertsAsTheHardware("205" + std::string(20000, '0') + "1", -20002, false));
  EXPECT_TRUE(convertsAsTheHardware(std::string(30000, '0') + "205", -1, false));
  EXPECT_TRUE(convertsAsTheHardware(std::string(30000, '9'), -29995, false));
}

}  // namespace
}  // namespace lumarex
