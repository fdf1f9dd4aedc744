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
Extended radixValue(std::string_view digits, int radix) {
  constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;
  std::uint64_t value = 0;
  for (char c : digits) {
    int digit = radix == 16 ? hexDigit(c) : octalDigit(c);
    if (digit < 0) break;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    if (value > kSaturated) value = kSaturated;
  }
  if (value <= 0xFFFF) return Extended(static_cast<std::int16_t>(value));
  return Extended(static_cast<std::int64_t>(value));
}

// The number after "&": &H hexadecimal, &O or & and an octal digit octal.
Extended ampersandValue(std::string_view rest) {
  if (rest.empty()) return Extended();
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

Extended decimalValue(std::string_view text) {
  const DecimalText number = DecimalReader(text).read();
  // The digits without the point, each one after it a power of ten less.
  std::string digits = number.mantissa;
  std::int64_t exponent = number.exponent;
  if (const std::size_t point = digits.find('.'); point != std::string::npos) {
    exponent -= static_cast<std::int64_t>(digits.size() - point - 1);
    digits.erase(point, 1);
  }
  if (digits.empty()) return Extended();
  return Extended::fromDecimal(digits, exponent, number.negative);
}

}  // namespace

Extended countValue(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && leadingBlank(text[start])) ++start;
  text.remove_prefix(start);
  if (text.empty() || text[0] == '\r') return Extended();
  if (text[0] == '&') return ampersandValue(text.substr(1));
  return decimalValue(text);
}

int lineCountOf(std::string_view countLine) {
  if (countLine.size() < 2) raiseError(kIllegalFunctionCall);
  const Extended rounded = countValue(countLine.substr(1, countLine.size() - 2)).nearestInteger();
  if (rounded < Extended(-32768) || rounded > Extended(32767)) raiseError(kOverflow);
  return static_cast<int>(rounded.toInteger());
}

}  // namespace lumarex
