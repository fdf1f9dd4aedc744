// The count line's number rules (countValue) and the cut and rounding that turn a count
// line into a line count.
//
// Where the rules leave the choice to us:
// - "&H" (hexadecimal) and "&O" or "&" with octal digits read as the program's 16-bit
//   integers: up to &HFFFF (&O177777) the digits are a 16-bit two's complement value,
//   so &HFFFF is -1 and &H8000 is -32768; larger values keep their plain size and so
//   overflow. Hexadecimal and octal numbers take no blanks inside, and "&" followed by
//   anything else (including the digits 8 and 9) is no number at all.
// - The type suffixes "#", "!", "%" and "&" end a decimal number like any other
//   character that cannot continue it: 12% and 12& read as 12.
// - A decimal number begins at its sign, first digit or point; blanks, tabs, line feeds
//   and carriage returns are skipped from there on. Before it, only blanks, tabs and
//   line feeds are skipped, so a carriage return at the start is no number.
#include "document/count_line.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "base/errors.h"

namespace lumarex {

namespace {

// The exponent is kept to this size; any larger one is far outside every range anyway.
constexpr int kExponentLimit = 100000;

bool leadingBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool innerBlank(char c) { return leadingBlank(c) || c == '\r'; }
bool decimalDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
int octalDigit(char c) { return c >= '0' && c <= '7' ? c - '0' : -1; }

// The digits of a hexadecimal or octal number, read as described above.
long double radixValue(std::string_view digits, int radix) {
  constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;
  std::uint64_t value = 0;
  for (char c : digits) {
    int digit = radix == 16 ? hexDigit(c) : octalDigit(c);
    if (digit < 0) break;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    if (value > kSaturated) value = kSaturated;
  }
  if (value <= 0xFFFF) return static_cast<long double>(static_cast<std::int16_t>(value));
  return static_cast<long double>(value);
}

// The number after "&": &H hexadecimal, &O or & and an octal digit octal.
long double ampersandValue(std::string_view rest) {
  if (rest.empty()) return 0;
  if (rest[0] == 'H' || rest[0] == 'h') return radixValue(rest.substr(1), 16);
  if (rest[0] == 'O' || rest[0] == 'o') return radixValue(rest.substr(1), 8);
  return radixValue(rest, 8);
}

// A decimal number gathered without its blanks: sign, digits, point, exponent.
struct DecimalText {
  bool negative = false;
  std::string mantissa;  // digits with at most one point
  long exponent = 0;
};

class DecimalReader {
 public:
  explicit DecimalReader(std::string_view text) : text_(text) {}

  DecimalText read() {
    DecimalText number;
    if (peek() == '+' || peek() == '-') number.negative = take() == '-';
    bool digitsSeen = readDigits(number.mantissa);
    if (peek() == '.') {
      take();
      number.mantissa += '.';
      digitsSeen = readDigits(number.mantissa) || digitsSeen;
    }
    if (digitsSeen && isExponentLetter(peek())) {
      take();
      number.exponent = readExponent();
    }
    return number;
  }

 private:
  static bool isExponentLetter(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

  void skipBlanks() {
    while (at_ < text_.size() && innerBlank(text_[at_])) ++at_;
  }
  // The next character of the number, blanks skipped; 0 at the end of the text.
  char peek() {
    skipBlanks();
    return at_ < text_.size() ? text_[at_] : '\0';
  }
  char take() { return text_[at_++]; }

  bool readDigits(std::string& out) {
    bool any = false;
    while (decimalDigit(peek())) {
      out += take();
      any = true;
    }
    return any;
  }

  long readExponent() {
    bool negative = false;
    if (peek() == '+' || peek() == '-') negative = take() == '-';
    long value = 0;
    while (decimalDigit(peek())) {
      value = value * 10 + (take() - '0');
      if (value > kExponentLimit) value = kExponentLimit;
    }
    return negative ? -value : value;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// Whether a value the system cannot hold lies above its range (rather than below it):
// by the place of the first significant digit.
bool aboveRange(const DecimalText& number) {
  const std::string& m = number.mantissa;
  std::size_t point = m.find('.');
  if (point == std::string::npos) point = m.size();
  std::size_t first = m.find_first_not_of("0.");
  if (first == std::string::npos) return false;
  long place = first < point ? static_cast<long>(point - first) - 1 : -static_cast<long>(first - point);
  return place + number.exponent >= 0;
}

long double decimalValue(std::string_view text) {
  DecimalText number = DecimalReader(text).read();
  if (number.mantissa.find_first_of("0123456789") == std::string::npos) return 0;
  std::string clean = number.mantissa + "e" + std::to_string(number.exponent);
  long double value = 0;
  auto result = std::from_chars(clean.data(), clean.data() + clean.size(), value);
  if (result.ec == std::errc::result_out_of_range)
    value = aboveRange(number) ? HUGE_VALL : 0.0L;
  return number.negative ? -value : value;
}

}  // namespace

long double countValue(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && leadingBlank(text[start])) ++start;
  text.remove_prefix(start);
  if (text.empty() || text[0] == '\r') return 0;
  if (text[0] == '&') return ampersandValue(text.substr(1));
  return decimalValue(text);
}

int lineCountOf(std::string_view countLine) {
  if (countLine.size() < 2) raiseError(kIllegalFunctionCall);
  const long double value = countValue(countLine.substr(1, countLine.size() - 2));
  // Rounding to nearest, ties to even, whatever rounding mode is set.
  const long double below = std::floor(value);
  const long double fraction = value - below;
  long double rounded = below;
  if (fraction > 0.5L || (fraction == 0.5L && std::fmod(below, 2.0L) != 0)) rounded = below + 1;
  if (!(rounded >= -32768.0L && rounded <= 32767.0L)) raiseError(kOverflow);
  return static_cast<int>(rounded);
}

}  // namespace lumarex
