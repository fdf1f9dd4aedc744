// Code page 437: the glyph of every character code, as UTF-8 and as a plain ASCII
// stand-in for terminals without UTF-8, and the way back from Unicode.
#pragma once

#include <cstdint>
#include <string_view>

namespace lumarex {

// The UTF-8 text of the glyph of code (1-31 and 127 their symbols; 0 and 255 a blank).
std::string_view glyphUtf8(std::uint8_t code);

// A printable ASCII character (32-126) that looks most like the glyph.
char glyphAscii(std::uint8_t code);

// The character code whose glyph is the Unicode character, or -1 when none is.
// Printable ASCII maps to itself.
int codeForUnicode(char32_t character);

}  // namespace lumarex
