// Extended-precision numbers in integer arithmetic: each operation forms its exact
// result, or enough of it and a sticky bit for what lies below, and rounds that once to
// 64 significant bits, to nearest with ties to even. Plain 64-bit integer code, so that
// every compiler the viewer is built with (cross compilers, WebAssembly) gives the same
// bits.
#include "base/extended.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <vector>

namespace lumarex {

namespace {

constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;

// An unsigned 128-bit number in two halves.
struct Wide {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
};

bool isZero(const Wide& w) { return w.high == 0 && w.low == 0; }

Wide multiplyWide(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t kHalf = 0xFFFFFFFFu;
  const std::uint64_t aLow = a & kHalf, aHigh = a >> 32, bLow = b & kHalf, bHigh = b >> 32;
  const std::uint64_t lowLow = aLow * bLow, lowHigh = aLow * bHigh, highLow = aHigh * bLow;
  const std::uint64_t middle = (lowLow >> 32) + (lowHigh & kHalf) + (highLow & kHalf);
  return {aHigh * bHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32), (middle << 32) | (lowLow & kHalf)};
}

Wide shiftedLeft(const Wide& w, int bits) {
  if (bits == 0) return w;
  if (bits >= 64) return {w.low << (bits - 64), 0};
  return {(w.high << bits) | (w.low >> (64 - bits)), w.low << bits};
}

// Shifted right, every bit shifted out gathered into the lowest bit that stays (sticky):
// the result rounds as the exact value would, as long as the rounding happens at least
// two bits above the lowest.
Wide shiftedRightSticky(const Wide& w, int bits) {
  if (bits == 0) return w;
  if (bits >= 128) return {0, isZero(w) ? 0u : 1u};
  Wide out;
  std::uint64_t lost;
  if (bits >= 64) {
    out = {0, bits == 64 ? w.high : w.high >> (bits - 64)};
    lost = w.low | (bits == 64 ? 0 : w.high << (128 - bits));
  } else {
    out = {w.high >> bits, (w.low >> bits) | (w.high << (64 - bits))};
    lost = w.low << (64 - bits);
  }
  if (lost != 0) out.low |= 1;
  return out;
}

Wide sum(const Wide& a, const Wide& b) {
  const std::uint64_t low = a.low + b.low;
  return {a.high + b.high + (low < a.low ? 1u : 0u), low};
}

// a - b for a >= b.
Wide difference(const Wide& a, const Wide& b) {
  return {a.high - b.high - (a.low < b.low ? 1u : 0u), a.low - b.low};
}

bool below(const Wide& a, const Wide& b) { return a.high != b.high ? a.high < b.high : a.low < b.low; }

// The index of the highest set bit of a number other than zero.
int leadingBit(const Wide& w) {
  return w.high != 0 ? 127 - std::countl_zero(w.high) : 63 - std::countl_zero(w.low);
}

// An arbitrarily large natural number for the decimal conversion: 32-bit limbs, the
// least significant first, no zero limb on top.
class Natural {
 public:
  explicit Natural(std::uint32_t value) {
    if (value != 0) limbs_.push_back(value);
  }

  bool zero() const { return limbs_.empty(); }

  long bitLength() const {
    if (limbs_.empty()) return 0;
    return static_cast<long>(limbs_.size() - 1) * 32 + 32 - std::countl_zero(limbs_.back());
  }

  // this = this x factor + addend.
  void multiplyAdd(std::uint32_t factor, std::uint32_t addend) {
    std::uint64_t carry = addend;
    for (std::uint32_t& limb : limbs_) {
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
  }

  void multiplyByPowerOfTen(std::int64_t power) {
    constexpr std::uint32_t kBillion = 1000000000u;
    for (; power >= 9; power -= 9) multiplyAdd(kBillion, 0);
    std::uint32_t rest = 1;
    for (; power > 0; --power) rest *= 10;
    multiplyAdd(rest, 0);
  }

  void shiftLeft(long bits) {
    if (limbs_.empty() || bits == 0) return;
    const auto whole = static_cast<std::size_t>(bits / 32);
    const int part = static_cast<int>(bits % 32);
    if (part != 0) {
      std::uint32_t carry = 0;
      for (std::uint32_t& limb : limbs_) {
        const std::uint32_t next = limb >> (32 - part);
        limb = (limb << part) | carry;
        carry = next;
      }
      if (carry != 0) limbs_.push_back(carry);
    }
    limbs_.insert(limbs_.begin(), whole, 0u);
  }

  void shiftRightOne() {
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      const std::uint32_t next = i + 1 < limbs_.size() ? limbs_[i + 1] : 0;
      limbs_[i] = (limbs_[i] >> 1) | (next << 31);
    }
    trim();
  }

  // this - smaller, for smaller <= this.
  void subtract(const Natural& smaller) {
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      const std::uint64_t take = (i < smaller.limbs_.size() ? smaller.limbs_[i] : 0) + borrow;
      borrow = take > limbs_[i] ? 1 : 0;
      limbs_[i] = static_cast<std::uint32_t>(limbs_[i] - take);
    }
    trim();
  }

  friend bool atLeast(const Natural& a, const Natural& b) {
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() > b.limbs_.size();
    for (std::size_t i = a.limbs_.size(); i-- > 0;) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] > b.limbs_[i];
    }
    return true;
  }

 private:
  void trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }

  std::vector<std::uint32_t> limbs_;
};

// The extended format's range: finite values below 2^16384, normal ones from 2^-16382.
constexpr int kLargestPlace = 16383;
constexpr int kSmallestPlace = -16382;
// Decimal places beyond which a number is surely infinite or surely below the smallest
// normal value (10^4933 > 2^16384, 10^-4932 < 2^-16382).
constexpr std::int64_t kInfiniteDecimalPlace = 4933;
constexpr std::int64_t kVanishingDecimalPlace = -4933;
// Significant digits kept of a decimal number: every value halfway between two
// neighbouring normal numbers of the format has fewer (at most 11,515), so the digits
// kept and one more digit 1 standing for the nonzero rest round as all of them would.
constexpr std::size_t kKeptDigits = 11600;

// The value magnitude x 2^exponent with the given sign, rounded to 64 bits. A magnitude
// wider than 64 bits is exact or at least 66 bits wide with its sticky bit lowest.
Extended roundedExtended(bool negative, Wide magnitude, int exponent) {
  Extended result;
  if (isZero(magnitude)) return negative ? -result : result;
  const int shift = 127 - leadingBit(magnitude);
  magnitude = shiftedLeft(magnitude, shift);
  std::uint64_t significand = magnitude.high;
  int resultExponent = exponent - shift + 64;
  const bool half = (magnitude.low & kTopBit) != 0;
  const bool rest = (magnitude.low & ~kTopBit) != 0;
  if (half && (rest || (significand & 1) != 0)) {
    ++significand;
    if (significand == 0) {
      significand = kTopBit;
      ++resultExponent;
    }
  }
  return Extended::fromParts(negative, significand, resultExponent);
}

}  // namespace

Extended::Extended(std::int64_t value) {
  if (value == 0) return;
  const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  const int shift = std::countl_zero(magnitude);
  negative_ = value < 0;
  significand_ = magnitude << shift;
  exponent_ = -shift;
}

Extended Extended::infinity(bool negative) {
  Extended result;
  result.negative_ = negative;
  result.infinite_ = true;
  return result;
}

Extended Extended::operator-() const {
  Extended result = *this;
  result.negative_ = !negative_;
  return result;
}

Extended operator+(const Extended& a, const Extended& b) {
  // Zero plus zero is negative only when both are; otherwise zero changes nothing.
  if (a.zero()) return b.zero() ? (a.negative_ && b.negative_ ? a : Extended()) : b;
  if (b.zero()) return a;
  // Each significand on bits 126..63: room for the carry above, 63 bits to shift into.
  const Extended& larger = a.exponent_ >= b.exponent_ ? a : b;
  const Extended& smaller = a.exponent_ >= b.exponent_ ? b : a;
  const Wide big{larger.significand_ >> 1, larger.significand_ << 63};
  const Wide little = shiftedRightSticky({smaller.significand_ >> 1, smaller.significand_ << 63},
                                         std::min(larger.exponent_ - smaller.exponent_, 128));
  const int exponent = larger.exponent_ - 63;
  if (larger.negative_ == smaller.negative_) return roundedExtended(larger.negative_, sum(big, little), exponent);
  // Opposite signs: the larger magnitude less the smaller, with the larger one's sign; an
  // exact zero is positive.
  if (below(big, little)) return roundedExtended(smaller.negative_, difference(little, big), exponent);
  if (isZero(difference(big, little))) return Extended();
  return roundedExtended(larger.negative_, difference(big, little), exponent);
}

Extended operator*(const Extended& a, const Extended& b) {
  const bool negative = a.negative_ != b.negative_;
  if (a.zero() || b.zero()) return negative ? -Extended() : Extended();
  return roundedExtended(negative, multiplyWide(a.significand_, b.significand_), a.exponent_ + b.exponent_);
}

Extended operator/(const Extended& a, const Extended& b) {
  const bool negative = a.negative_ != b.negative_;
  if (a.zero()) return negative ? -Extended() : Extended();
  // Long division of the significands, one quotient bit at a time: 67 bits, the first
  // the quotient's integer bit, and a sticky bit for a remainder.
  Wide quotient;
  std::uint64_t remainder = a.significand_;
  for (int bit = 0; bit < 67; ++bit) {
    bool carry = false;
    if (bit > 0) {
      carry = (remainder & kTopBit) != 0;
      remainder <<= 1;
    }
    quotient = shiftedLeft(quotient, 1);
    if (carry || remainder >= b.significand_) {
      remainder -= b.significand_;
      quotient.low |= 1;
    }
  }
  if (remainder != 0) quotient.low |= 1;
  return roundedExtended(negative, quotient, a.exponent_ - b.exponent_ - 66);
}

int Extended::compare(const Extended& a, const Extended& b) {
  const int signA = a.zero() ? 0 : (a.negative_ ? -1 : 1);
  const int signB = b.zero() ? 0 : (b.negative_ ? -1 : 1);
  if (signA != signB) return signA < signB ? -1 : 1;
  if (signA == 0) return 0;
  int magnitude = 0;
  if (a.infinite_ || b.infinite_) {
    magnitude = a.infinite_ == b.infinite_ ? 0 : (a.infinite_ ? 1 : -1);
  } else if (a.exponent_ != b.exponent_) {
    magnitude = a.exponent_ < b.exponent_ ? -1 : 1;
  } else if (a.significand_ != b.significand_) {
    magnitude = a.significand_ < b.significand_ ? -1 : 1;
  }
  return signA * magnitude;
}

Extended Extended::nearestInteger() const {
  if (infinite_ || zero() || exponent_ >= 0) return *this;
  const Extended signedZero = negative_ ? -Extended() : Extended();
  // Below one half: zero.
  if (exponent_ < -64) return signedZero;
  const int shift = -exponent_;
  std::uint64_t whole = shift == 64 ? 0 : significand_ >> shift;
  const std::uint64_t fraction = shift == 64 ? significand_ : significand_ & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  if (fraction > half || (fraction == half && (whole & 1) != 0)) ++whole;
  if (whole == 0) return signedZero;
  const Extended magnitude(static_cast<std::int64_t>(whole));
  return negative_ ? -magnitude : magnitude;
}

std::int64_t Extended::toInteger() const {
  if (zero()) return 0;
  const std::uint64_t magnitude = exponent_ >= 0 ? significand_ << exponent_ : significand_ >> -exponent_;
  return static_cast<std::int64_t>(negative_ ? 0 - magnitude : magnitude);
}

Extended Extended::fromDecimal(std::string_view digits, std::int64_t exponent, bool negative) {
  const Extended signedZero = negative ? -Extended() : Extended();
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return signedZero;
  digits.remove_prefix(first);
  const std::size_t last = digits.find_last_not_of('0');
  exponent += static_cast<std::int64_t>(digits.size() - 1 - last);
  digits = digits.substr(0, last + 1);
  const std::int64_t place = exponent + static_cast<std::int64_t>(digits.size()) - 1;
  if (place >= kInfiniteDecimalPlace) return infinity(negative);
  if (place <= kVanishingDecimalPlace) return signedZero;

  // The digits as one natural number; past the kept ones (whose last is nonzero), a 1.
  const bool cut = digits.size() > kKeptDigits;
  if (cut) {
    exponent += static_cast<std::int64_t>(digits.size() - kKeptDigits) - 1;
    digits = digits.substr(0, kKeptDigits);
  }
  Natural numerator(0);
  for (std::size_t at = 0; at < digits.size(); at += 9) {
    const std::string_view chunk = digits.substr(at, 9);
    std::uint32_t factor = 1, value = 0;
    for (char c : chunk) {
      factor *= 10;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    numerator.multiplyAdd(factor, value);
  }
  if (cut) numerator.multiplyAdd(10, 1);
  Natural denominator(1);
  if (exponent >= 0) {
    numerator.multiplyByPowerOfTen(exponent);
  } else {
    denominator.multiplyByPowerOfTen(-exponent);
  }

  // Scaled by 2^shift so that the quotient has 66 or 67 bits; then divided bit by bit.
  const long shift = 66 - numerator.bitLength() + denominator.bitLength();
  if (shift >= 0) {
    numerator.shiftLeft(shift);
  } else {
    denominator.shiftLeft(-shift);
  }
  denominator.shiftLeft(66);
  Wide quotient;
  for (int bit = 66; bit >= 0; --bit) {
    quotient = shiftedLeft(quotient, 1);
    if (atLeast(numerator, denominator)) {
      numerator.subtract(denominator);
      quotient.low |= 1;
    }
    denominator.shiftRightOne();
  }
  if (!numerator.zero()) quotient.low |= 1;
  const Extended value = roundedExtended(negative, quotient, static_cast<int>(-shift));
  const int binaryPlace = value.exponent_ + 63;
  if (binaryPlace > kLargestPlace) return infinity(negative);
  if (binaryPlace < kSmallestPlace) return signedZero;
  return value;
}

}  // namespace lumarex
