// Extended-precision numbers: a sign, a 64-bit significand and a binary exponent, every
// result rounded to nearest with ties to even, in integer arithmetic alone. The thumb row
// and the count line are computed in it, so that every machine draws the same frame,
// whatever its own floating-point types are (the x87 extended format of x86-64 gives
// the same results bit for bit; the 128-bit long double of other machines would not).
#pragma once

#include <compare>
#include <cstdint>
#include <string_view>

namespace lumarex {

class Extended {
 public:
  // Zero.
  constexpr Extended() = default;
  explicit Extended(std::int64_t value);

  static Extended infinity(bool negative);
  // The decimal number digits x 10^exponent, digits being decimal digits alone (any
  // number of them, leading zeros included; none is zero), correctly rounded. A value
  // beyond the largest finite one of the x87 extended format is infinity; one below its
  // smallest normal value is zero, as the standard conversion reports both as out of
  // range.
  static Extended fromDecimal(std::string_view digits, std::int64_t exponent, bool negative);
  // significand x 2^exponent, the significand's top bit set (or the significand zero).
  static Extended fromParts(bool negative, std::uint64_t significand, int exponent) {
    return Extended(negative, significand, exponent);
  }

  bool negative() const { return negative_; }
  bool zero() const { return !infinite_ && significand_ == 0; }
  bool infinite() const { return infinite_; }
  // A finite non-zero value is significand() x 2^exponent(), the significand's top bit
  // set.
  std::uint64_t significand() const { return significand_; }
  int exponent() const { return exponent_; }

  Extended operator-() const;
  // Finite operands only (the computations here never meet anything else).
  friend Extended operator+(const Extended& a, const Extended& b);
  friend Extended operator-(const Extended& a, const Extended& b) { return a + -b; }
  friend Extended operator*(const Extended& a, const Extended& b);
  // A divisor other than zero.
  friend Extended operator/(const Extended& a, const Extended& b);

  // By value: zero equals zero whatever its sign.
  friend bool operator==(const Extended& a, const Extended& b) { return compare(a, b) == 0; }
  friend std::weak_ordering operator<=>(const Extended& a, const Extended& b) { return compare(a, b) <=> 0; }

  // The nearest integer, an exact halfway value to the even one (as the default
  // rounding mode rounds); infinity stays infinity.
  Extended nearestInteger() const;
  // The value of an integer within -2^63..2^63-1.
  std::int64_t toInteger() const;

 private:
  Extended(bool negative, std::uint64_t significand, int exponent)
      : negative_(negative), significand_(significand), exponent_(exponent) {}
  static int compare(const Extended& a, const Extended& b);

  bool negative_ = false;
  bool infinite_ = false;
  std::uint64_t significand_ = 0;
  int exponent_ = 0;
};

}  // namespace lumarex
