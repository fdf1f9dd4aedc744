// The code page 437 glyph table: the Unicode character of every code, its UTF-8 text,
// a plain ASCII stand-in, and the reverse lookup from Unicode.
#include "platform/screen/glyphs.h"

#include <array>
#include <cstddef>

namespace lumarex {

namespace {

// The glyph of each code. Codes 1-31 and 127 show their symbols, as the text screen
// does; 0 and 255 show as blanks.
constexpr std::array<char32_t, 256> kGlyphs = {
    // 0x00-0x1F: blank, then the symbols of the control range
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    // 0x20-0x7E: printable ASCII; 0x7F the house
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    // 0x80-0xAF: accented letters, currency, punctuation
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    // 0xB0-0xDF: shades, box drawing, blocks
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    // 0xE0-0xFF: Greek letters, mathematics, the small square, blank
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U' ',
};

// The ASCII look-alike of each code from 128 up, and of the control-range symbols.
constexpr std::array<char, 32> kLowAscii = {
    ' ', 'o', 'O', '*', '*', '*', '*', '*', '#', 'o', '#', 'o', '+', 'd', 'd', '*',
    '>', '<', '|', '!', 'P', 'S', '=', '|', '^', 'v', '>', '<', 'L', '-', '^', 'v',
};
// Shades stay apart from the full block, so that a scroll bar's track and its thumb can
// still be told from each other.
constexpr std::array<char, 128> kHighAscii = {
    'C', 'u', 'e', 'a', 'a', 'a', 'a', 'c', 'e', 'e', 'e', 'i', 'i', 'i', 'A', 'A',
    'E', 'a', 'A', 'o', 'o', 'o', 'u', 'u', 'y', 'O', 'U', 'c', 'L', 'Y', 'P', 'f',
    'a', 'i', 'o', 'u', 'n', 'N', 'a', 'o', '?', '-', '-', '%', '%', '!', '<', '>',
    ':', '%', '#', '|', '+', '+', '+', '+', '+', '+', '|', '+', '+', '+', '+', '+',
    '+', '+', '+', '+', '-', '+', '+', '+', '+', '+', '+', '+', '+', '=', '+', '+',
    '+', '+', '+', '+', '+', '+', '+', '+', '+', '+', '+', '#', '#', '#', '#', '#',
    'a', 'B', 'G', 'p', 'E', 's', 'u', 't', 'O', 'O', 'O', 'd', '8', 'o', 'e', 'n',
    '=', '+', '>', '<', '|', '|', '/', '~', 'o', '.', '.', 'v', 'n', '2', '#', ' ',
};

// Unicode characters that are not in the table but that writers commonly use for one of
// its glyphs (Greek beta for the sharp s, Greek mu for the micro sign, and so on).
struct Alias {
  char32_t character;
  std::uint8_t code;
};
constexpr std::array<Alias, 6> kAliases = {{
    {U'\u00A0', 255},  // no-break space
    {U'\u03B2', 0xE1},  // Greek small beta for the sharp s
    {U'\u03BC', 0xE6},  // Greek small mu for the micro sign
    {U'\u2126', 0xEA},  // ohm sign for capital omega
    {U'\u2208', 0xEE},  // element of for small epsilon
    {U'\u03D5', 0xED},  // phi symbol for small phi
}};

// The UTF-8 encoding of one character: at most four bytes.
struct Utf8Glyph {
  std::array<char, 4> bytes{};
  std::size_t length = 0;
};

constexpr Utf8Glyph encode(char32_t c) {
  Utf8Glyph out;
  auto put = [&out](unsigned value) { out.bytes[out.length++] = static_cast<char>(value); };
  const auto v = static_cast<unsigned>(c);
  if (v < 0x80) {
    put(v);
  } else if (v < 0x800) {
    put(0xC0 | (v >> 6));
    put(0x80 | (v & 0x3F));
  } else if (v < 0x10000) {
    put(0xE0 | (v >> 12));
    put(0x80 | ((v >> 6) & 0x3F));
    put(0x80 | (v & 0x3F));
  } else {
    put(0xF0 | (v >> 18));
    put(0x80 | ((v >> 12) & 0x3F));
    put(0x80 | ((v >> 6) & 0x3F));
    put(0x80 | (v & 0x3F));
  }
  return out;
}

constexpr std::array<Utf8Glyph, 256> encodeAll() {
  std::array<Utf8Glyph, 256> table{};
  for (std::size_t code = 0; code < table.size(); ++code) table[code] = encode(kGlyphs[code]);
  return table;
}

constexpr std::array<Utf8Glyph, 256> kUtf8 = encodeAll();

}  // namespace

std::string_view glyphUtf8(std::uint8_t code) {
  const Utf8Glyph& glyph = kUtf8[code];
  return std::string_view(glyph.bytes.data(), glyph.length);
}

char glyphAscii(std::uint8_t code) {
  if (code < 32) return kLowAscii[code];
  if (code < 127) return static_cast<char>(code);
  if (code == 127) return '^';
  return kHighAscii[code - 128u];
}

int codeForUnicode(char32_t character) {
  // The blank of codes 0 and 255 is code 32's own blank.
  if (character >= U' ' && character <= U'~') return static_cast<int>(character);
  for (std::size_t code = 1; code < 255; ++code) {
    if (kGlyphs[code] == character) return static_cast<int>(code);
  }
  for (const Alias& alias : kAliases) {
    if (alias.character == character) return alias.code;
  }
  return -1;
}

}  // namespace lumarex
