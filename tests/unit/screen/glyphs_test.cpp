// Tests of the code page 437 glyph table: known glyphs, the control-range symbols, the
// upper half against the system's own IBM437 converter, round trips through the reverse
// lookup, and the ASCII stand-ins. Nothing here writes to a terminal.
#include "platform/screen/glyphs.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <set>
#include <string>

namespace lumarex {
namespace {

// Decodes one UTF-8 character that fills the whole text; U+FFFD when it does not.
char32_t decodeOne(std::string_view text) {
  if (text.empty()) return U'\uFFFD';
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || length != text.size()) return U'\uFFFD';
  char32_t value = length == 1 ? lead : lead & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return U'\uFFFD';
    value = (value << 6) | (next & 0x3Fu);
  }
  return value;
}

std::string glyphs(int first, int last) {
  std::string text;
  for (int code = first; code <= last; ++code) {
    text += glyphUtf8(static_cast<std::uint8_t>(code));
  }
  return text;
}

TEST(Glyphs, KnownGlyphs) {
  struct Known {
    int code;
    std::string_view utf8;
    char ascii;
  };
  const Known cases[] = {
      {0x00, " ", ' '},  {0x01, "☺", 'o'}, {0x18, "↑", '^'}, {0x19, "↓", 'v'},
      {0x1A, "→", '>'},  {0x1B, "←", '<'}, {0x20, " ", ' '}, {0x41, "A", 'A'},
      {0x7F, "⌂", '^'},  {0x80, "Ç", 'C'}, {0x82, "é", 'e'}, {0xB0, "░", ':'},
      {0xB3, "│", '|'},  {0xBF, "┐", '+'}, {0xC4, "─", '-'}, {0xCD, "═", '='},
      {0xDB, "█", '#'},  {0xE1, "ß", 'B'}, {0xFE, "■", '#'}, {0xFF, " ", ' '},
  };
  for (const Known& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(glyphUtf8(static_cast<std::uint8_t>(c.code)), c.utf8);
    EXPECT_EQ(glyphAscii(static_cast<std::uint8_t>(c.code)), c.ascii);
  }
}

TEST(Glyphs, ControlRangeSymbols) {
  EXPECT_EQ(glyphs(1, 31), "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼");
}

// The system's converter knows the upper half of code page 437; its code 255 is the
// no-break space, which this table shows as a plain blank.
TEST(Glyphs, UpperHalfMatchesTheSystemConverter) {
  iconv_t converter = iconv_open("UTF-8", "IBM437");
  if (converter == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no IBM437 converter";
  for (int code = 128; code <= 254; ++code) {
    SCOPED_TRACE(code);
    char in = static_cast<char>(code);
    char out[8] = {};
    char* inPointer = &in;
    char* outPointer = out;
    std::size_t inLeft = 1;
    std::size_t outLeft = sizeof out;
    ASSERT_NE(iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft),
              static_cast<std::size_t>(-1));
    EXPECT_EQ(glyphUtf8(static_cast<std::uint8_t>(code)),
              std::string_view(out, sizeof out - outLeft));
  }
  iconv_close(converter);
}

TEST(Glyphs, EveryGlyphIsOneCharacterWithoutControlBytes) {
  std::set<char32_t> seen;
  for (int code = 0; code <= 255; ++code) {
    SCOPED_TRACE(code);
    const std::string_view utf8 = glyphUtf8(static_cast<std::uint8_t>(code));
    const char32_t character = decodeOne(utf8);
    EXPECT_NE(character, U'\uFFFD');
    for (char byte : utf8) {
      const auto b = static_cast<unsigned char>(byte);
      EXPECT_FALSE(b < 0x20 || b == 0x7F) << "control byte " << int{b};
    }
    if (code != 0 && code != 255) {
      EXPECT_TRUE(seen.insert(character).second) << "glyph shared with another code";
    }
    const char ascii = glyphAscii(static_cast<std::uint8_t>(code));
    EXPECT_GE(ascii, ' ');
    EXPECT_LE(ascii, '~');
  }
}

TEST(Glyphs, RoundTripThroughTheReverseLookup) {
  for (int code = 0; code <= 255; ++code) {
    SCOPED_TRACE(code);
    const int expected = (code == 0 || code == 255) ? 32 : code;
    EXPECT_EQ(codeForUnicode(decodeOne(glyphUtf8(static_cast<std::uint8_t>(code)))), expected);
  }
  for (char32_t c = U' '; c <= U'~'; ++c) EXPECT_EQ(codeForUnicode(c), static_cast<int>(c));
}

TEST(Glyphs, ReverseLookupOfOtherCharacters) {
  struct Reverse {
    char32_t character;
    int code;
  };
  const Reverse cases[] = {
      {U'\u00A0', 255},  // no-break space
      {U'\u03B2', 0xE1}, {U'\u03BC', 0xE6}, {U'\u2126', 0xEA},
      {U'\t', -1},       {U'\n', -1},       {U'\0', -1},
      {U'\x7F', -1},     {U'€', -1},        {U'\U0001F600', -1},
  };
  for (const Reverse& c : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.character));
    EXPECT_EQ(codeForUnicode(c.character), c.code);
  }
}

TEST(Glyphs, AsciiStandInsKeepTheFrameReadable) {
  // Letters keep their base letter, and the scroll bar's track, thumb and arrows stay
  // distinct from each other.
  EXPECT_EQ(glyphAscii(0x81), 'u');
  EXPECT_EQ(glyphAscii(0x99), 'O');
  EXPECT_EQ(glyphAscii(0xA4), 'n');
  const std::set<char> scrollBar = {glyphAscii(24), glyphAscii(25), glyphAscii(176),
                                    glyphAscii(219)};
  EXPECT_EQ(scrollBar.size(), 4u);
  for (int code : {0xDA, 0xBF, 0xC0, 0xD9, 0xC5, 0xC9, 0xBB, 0xC8, 0xBC}) {
    EXPECT_EQ(glyphAscii(static_cast<std::uint8_t>(code)), '+') << code;
  }
}

}  // namespace
}  // namespace lumarex
