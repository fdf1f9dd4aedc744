// lumarex-doc make: the colour each SGR sequence gives a line, the glyph each character
// becomes, and the document's line structure (count line, wrapping, cutting, limits).
// What the viewer then reads from the result is tested in doc_check_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/doc/make_document.h"

namespace lumarex {
namespace {

std::string colourByte(int colour) { return std::string(1, static_cast<char>(200 + colour)); }

// The document of the given document lines (each already with its colour byte).
std::string documentOf(const std::vector<std::string>& lines) {
  std::string out = "{" + std::to_string(lines.size()) + "}\r\n";
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

struct ColourCase {
  const char* what;
  std::string text;
  int colour;
};

TEST(MakeColours, EachSgrFormGivesTheLineItsConsoleColour) {
  const std::vector<ColourCase> cases = {
      {"uncoloured text", "x", 7},
      {"30 black is the pane's own colour: the plain colour instead", "\x1b[30mx", 7},
      {"31 red", "\x1b[31mx", 4},
      {"32 green", "\x1b[32mx", 2},
      {"33 yellow is brown", "\x1b[33mx", 6},
      {"34 blue", "\x1b[34mx", 1},
      {"35 magenta", "\x1b[35mx", 5},
      {"36 cyan", "\x1b[36mx", 3},
      {"37 white is grey", "\x1b[37mx", 7},
      {"90 bright black", "\x1b[90mx", 8},
      {"91 bright red", "\x1b[91mx", 12},
      {"93 bright yellow", "\x1b[93mx", 14},
      {"94 bright blue", "\x1b[94mx", 9},
      {"96 bright cyan", "\x1b[96mx", 11},
      {"97 bright white", "\x1b[97mx", 15},
      {"bold blue, as ls prints folders", "\x1b[01;34mx", 9},
      {"bold alone brightens the plain colour", "\x1b[1mx", 15},
      {"bold then normal intensity", "\x1b[1m\x1b[22;32mx", 2},
      {"38;5 low colour", "\x1b[38;5;11mx", 14},
      {"38;5 colour 4", "\x1b[38;5;4mx", 1},
      {"38:5 with colons", "\x1b[38:5:12mx", 9},
      {"38;5 beyond 15 is the nearest of the sixteen", "\x1b[38;5;196mx", 4},
      {"38;2 direct colour, then the rest read", "\x1b[38;2;1;2;3;31mx", 4},
      {"48;5 background consumes its argument", "\x1b[48;5;1mx", 7},
      {"background colours are left out", "\x1b[41mx", 7},
      {"reset with 0", "\x1b[31m\x1b[0mx", 7},
      {"reset with no parameter", "\x1b[31m\x1b[mx", 7},
      {"39 default colour", "\x1b[31;39mx", 7},
      {"blink", "\x1b[5;31mx", 20},
      {"blink off", "\x1b[5m\x1b[25;32mx", 2},
      {"erase in line is no colour (grep)", "\x1b[01;31m\x1b[Kx\x1b[m\x1b[K", 12},
      {"a hyperlink's string is left out", "\x1b]8;;file:///tmp/x\x1b\\x\x1b]8;;\x1b\\", 7},
      {"a title string ended by BEL", "\x1b]0;title\ax", 7},
      {"a private sequence is no colour", "\x1b[?25l\x1b[32mx", 2},
      {"the first visible character decides", "\x1b[33mcommit\x1b[m abc", 6},
      {"a colour change before text but after spaces", "  \x1b[35mx", 5},
      {"an uncoloured start gives way to the first colour", "x\x1b[31my", 4},
      {"as in ls -l, where only the names are coloured",
       "drwxr-xr-x 2 root root 4096 Dec 25 00:00 \x1b[01;34mfolder\x1b[0m", 9},
      {"a later colour does not matter after a coloured start", "\x1b[32mx\x1b[31my", 2},
      {"nor after one that is the plain colour made bright", "\x1b[1mx\x1b[0;31my", 15},
      {"spaces are no start", "  \x1b[34m \x1b[32mx", 2},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.what);
    const MadeDocument made = makeDocument(c.text);
    ASSERT_EQ(made.lineCount, 1);
    const std::string line = made.bytes.substr(5, made.bytes.size() - 7);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(static_cast<unsigned char>(line[0]), 200 + c.colour) << "line bytes: " << line;
  }
}

TEST(MakeColours, PlainColourOptionColoursUncolouredText) {
  MakeOptions options;
  options.plainColour = 2;
  EXPECT_EQ(makeDocument("x", options).bytes, documentOf({colourByte(2) + "x"}));
  EXPECT_EQ(makeDocument("\x1b[1mx", options).bytes, documentOf({colourByte(10) + "x"}));
  EXPECT_EQ(makeDocument("\x1b[31mx", options).bytes, documentOf({colourByte(4) + "x"}));
  options.plainColour = 23;  // blinking brown
  EXPECT_EQ(makeDocument("x", options).bytes, documentOf({colourByte(23) + "x"}));
}

TEST(MakeColours, AnsiIndexToConsoleColourSwapsRedAndBlue) {
  const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int ansi = 0; ansi < 16; ++ansi) EXPECT_EQ(consoleColourForAnsi(ansi), expected[ansi]) << "ANSI " << ansi;
}

struct GlyphCase {
  const char* what;
  std::string text;
  std::string codes;  // the line's text as the document holds it
  std::size_t unmapped = 0;
  std::size_t invalid = 0;
};

TEST(MakeGlyphs, CharactersBecomeTheirCodePage437Codes) {
  const std::vector<GlyphCase> cases = {
      {"ASCII stays", "Hello, world!", "Hello, world!"},
      {"box drawing", "┌─┐│└┘", "\xDA\xC4\xBF\xB3\xC0\xD9"},
      {"double lines", "╔═╗", "\xC9\xCD\xBB"},
      {"blocks and shades", "█▄▌▐▀░▒▓", "\xDB\xDC\xDD\xDE\xDF\xB0\xB1\xB2"},
      {"accented letters", "Çüé", "\x80\x81\x82"},
      {"Greek and mathematics", "αß±√²", "\xE0\xE1\xF1\xFB\xFD"},
      {"symbols of the control range", "☺♥▬↑↓←◘", "\x01\x03\x16\x18\x19\x1B\x08"},
      {"the house", "⌂", "\x7F"},
      {"no-break space", "a\u00A0b", "a\xFF" "b"},
      {"no glyph at all", "日本", "??", 2},
      {"an emoji", "ok 👍", "ok ?", 1},
      {"a glyph the viewer draws as a control: bullet (7), its look-alike", "• item", "\xF9 item"},
      {"right arrow would be byte 26, the end of the file: its look-alike", "a → b", "a -> b"},
      {"cursor-up triangle (30) acts as a control", "▲", "?", 1},
      {"note (13) would end the line", "♪", "?", 1},
      {"bytes that are not UTF-8", "a\xFF\xC3(", "a?" "?(", 0, 2},
      {"an overlong encoding", "\xC0\xAF", "??", 0, 2},
      {"a surrogate", "\xED\xA0\x80", "???", 0, 3},
  };
  for (const GlyphCase& c : cases) {
    SCOPED_TRACE(c.what);
    const MadeDocument made = makeDocument(c.text);
    EXPECT_EQ(made.bytes, documentOf({colourByte(7) + c.codes}));
    EXPECT_EQ(made.unmappedCharacters, c.unmapped);
    EXPECT_EQ(made.invalidBytes, c.invalid);
  }
}

TEST(MakeColours, ExtendedColoursBecomeTheNearestOfTheSixteenAndAreCounted) {
  struct Case {
    const char* what;
    std::string text;
    int colour;
    std::size_t approximated;
  };
  const std::vector<Case> cases = {
      {"256 colours: the cube's red", "\x1b[38;5;196mx", 4, 1},
      {"256 colours: the cube's yellow", "\x1b[38;5;226mx", 14, 1},
      {"256 colours: the cube's blue", "\x1b[38;5;21mx", 1, 1},
      {"256 colours: a dark grey of the ramp", "\x1b[38;5;240mx", 8, 1},
      {"256 colours: the ramp's darkest grey is black, written in the plain colour", "\x1b[38;5;232mx", 7, 1},
      {"256 colours with colons", "\x1b[38:5:208mx", 6, 1},
      {"256 colours: the first sixteen are exact", "\x1b[38;5;9mx", 12, 0},
      {"256 colours: beyond the table is left out", "\x1b[38;5;300mx", 7, 0},
      {"24-bit: an exact VGA colour is not counted", "\x1b[38;2;255;85;85mx", 12, 0},
      {"24-bit: near white", "\x1b[38;2;250;250;250mx", 15, 1},
      {"24-bit: orange", "\x1b[38;2;200;100;0mx", 6, 1},
      {"24-bit: teal", "\x1b[38;2;0;150;160mx", 3, 1},
      {"24-bit with colons and a colour space", "\x1b[38:2::0:0:200mx", 1, 1},
      {"24-bit with colons, no colour space", "\x1b[38:2:0:200:0mx", 2, 1},
      {"bold brightens a mapped colour", "\x1b[1;38;5;196mx", 12, 1},
      {"backgrounds are left out and not counted", "\x1b[48;5;196;48;2;1;2;3mx", 7, 0},
      {"each colour set counts", "\x1b[38;5;196mx\x1b[38;5;21my\x1b[38;5;196mz", 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MadeDocument made = makeDocument(c.text);
    EXPECT_EQ(static_cast<unsigned char>(made.bytes.at(5)), 200 + c.colour);
    EXPECT_EQ(made.approximatedColours, c.approximated);
  }
}

TEST(MakeGlyphs, TypographicCharactersWithoutAGlyphGetLookAlikes) {
  struct Case {
    const char* what;
    std::string text;
    std::string codes;
    std::size_t lookAlikes;
  };
  const std::vector<Case> cases = {
      {"curly quotes", "\u201Cit\u2019s\u201D \u2018x\u2019", "\"it's\" 'x'", 5},
      {"low and reversed quotes", "\u201Ea\u201C \u201Ab\u2019", "\"a\" 'b'", 4},
      {"dashes and minus", "1\u20132 a\u2014b \u22121", "1-2 a--b -1", 3},
      {"ellipsis", "wait\u2026", "wait...", 1},
      {"single guillemets; the double ones have glyphs", "\u2039a\u203A \u00ABb\u00BB", "<a> \xAE" "b\xAF", 2},
      {"spaces of other widths", "a\u2009b\u202Fc\u2003d", "a b c d", 3},
      {"zero-width characters vanish", "a\u200Bb\uFEFFc", "abc", 2},
      {"symbols", "\u00A9 \u00AE \u2122 2\u00D73 \u2713", "(c) (R) TM 2x3 v", 5},
      {"rounded and heavy box drawing as plain lines", "\u256D\u2501\u256E\u2503", "\xDA\xC4\xBF\xB3", 4},
      {"a character with neither stays ?", "\u2620", "?", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MadeDocument made = makeDocument(c.text);
    EXPECT_EQ(made.bytes, documentOf({colourByte(7) + c.codes}));
    EXPECT_EQ(made.lookAlikes, c.lookAlikes);
  }
}

TEST(MakeText, TabsControlsAndOverstrikes) {
  EXPECT_EQ(makeDocument("a\tb").bytes, documentOf({colourByte(7) + "a       b"}));
  EXPECT_EQ(makeDocument("\tx").bytes, documentOf({colourByte(7) + "        x"}))
      << "indentation stays after the colour byte";
  EXPECT_EQ(makeDocument("abcdefgh\tx").bytes, documentOf({colourByte(7) + "abcdefgh        x"}));
  EXPECT_EQ(makeDocument("_\bX b\bbold").bytes, documentOf({colourByte(15) + "X bold"}))
      << "underlined X, then a bold b: the line bright as SGR bold makes it";
  const MadeDocument controls = makeDocument("a\x01\x07\x0c" "b\x7f");
  EXPECT_EQ(controls.bytes, documentOf({colourByte(7) + "ab"}));
  EXPECT_EQ(controls.droppedControls, 4u);
  EXPECT_EQ(makeDocument("\xEF\xBB\xBFhi").bytes, documentOf({colourByte(7) + "hi"})) << "byte order mark";
}

TEST(MakeLines, LineEndsEmptyLinesAndTrailingSpaces) {
  EXPECT_EQ(makeDocument("a\nb\n").bytes, documentOf({colourByte(7) + "a", colourByte(7) + "b"}));
  EXPECT_EQ(makeDocument("a\nb").bytes, documentOf({colourByte(7) + "a", colourByte(7) + "b"}));
  EXPECT_EQ(makeDocument("a\r\nb\r\n").bytes, documentOf({colourByte(7) + "a", colourByte(7) + "b"}));
  EXPECT_EQ(makeDocument("a\rb").bytes, documentOf({colourByte(7) + "b"})) << "a lone CR goes back over the line";
  EXPECT_EQ(makeDocument("a\n\n\nb\n").bytes, documentOf({colourByte(7) + "a", "", "", colourByte(7) + "b"}));
  EXPECT_EQ(makeDocument("a   \n    \n").bytes, documentOf({colourByte(7) + "a", ""}));
  EXPECT_EQ(makeDocument("\x1b[31ma\n\x1b[0m").bytes, documentOf({colourByte(4) + "a"}))
      << "a reset after the last line end makes no line";
  const MadeDocument empty = makeDocument("");
  EXPECT_EQ(empty.bytes, documentOf({""}));
  EXPECT_TRUE(empty.emptyText);
  EXPECT_EQ(empty.lineCount, 1);
}

TEST(MakeLines, LongLinesWrapAtTheLastSpaceThatFits) {
  const std::string words = std::string(70, 'a') + " " + std::string(20, 'b') + " c";
  const MadeDocument made = makeDocument(words);
  EXPECT_EQ(made.bytes, documentOf({colourByte(7) + std::string(70, 'a'), colourByte(7) + std::string(20, 'b') + " c"}));
  EXPECT_EQ(made.wrappedLines, 1);

  const MadeDocument word = makeDocument(std::string(200, 'x'));
  EXPECT_EQ(word.bytes, documentOf({colourByte(7) + std::string(78, 'x'), colourByte(7) + std::string(78, 'x'),
                                    colourByte(7) + std::string(44, 'x')}));

  EXPECT_EQ(makeDocument(std::string(78, 'x')).bytes, documentOf({colourByte(7) + std::string(78, 'x')}))
      << "a line of exactly the pane's width stays whole";
  EXPECT_EQ(makeDocument(std::string(78, 'x') + " y").bytes,
            documentOf({colourByte(7) + std::string(78, 'x'), colourByte(7) + "y"}));

  // A continuation line takes the colour of its own first visible character.
  const std::string coloured = std::string(75, 'a') + " \x1b[32mgreen";
  EXPECT_EQ(makeDocument(coloured).bytes, documentOf({colourByte(7) + std::string(75, 'a'), colourByte(2) + "green"}));

  // Indentation alone is no place to break a long word; continuation lines keep it.
  const std::string indented = "    " + std::string(90, 'z');
  EXPECT_EQ(makeDocument(indented).bytes,
            documentOf({colourByte(7) + "    " + std::string(74, 'z'), colourByte(7) + "    " + std::string(16, 'z')}));
  const std::string paragraph = "    " + std::string(60, 'p') + " " + std::string(60, 'q') + " " + std::string(60, 'r');
  EXPECT_EQ(makeDocument(paragraph).bytes,
            documentOf({colourByte(7) + "    " + std::string(60, 'p'), colourByte(7) + "    " + std::string(60, 'q'),
                        colourByte(7) + "    " + std::string(60, 'r')}));
  // An indentation of more than half the pane is not repeated.
  const std::string deep = std::string(40, ' ') + std::string(30, 'd') + " " + std::string(30, 'e');
  EXPECT_EQ(makeDocument(deep).bytes,
            documentOf({colourByte(7) + std::string(40, ' ') + std::string(30, 'd'), colourByte(7) + std::string(30, 'e')}));
}

TEST(MakeLines, CutKeepsThePaneWidthOnly) {
  MakeOptions options;
  options.cut = true;
  const MadeDocument made = makeDocument(std::string(70, 'a') + " " + std::string(20, 'b') + "\nshort\n", options);
  EXPECT_EQ(made.bytes, documentOf({colourByte(7) + std::string(70, 'a') + " " + std::string(7, 'b'),
                                    colourByte(7) + "short"}));
  EXPECT_EQ(made.cutLines, 1);
  EXPECT_EQ(made.wrappedLines, 0);
}

TEST(MakeLines, AtMost32767Lines) {
  std::string text;
  for (int i = 0; i < kMostDocumentLines; ++i) text += "x\n";
  const MadeDocument most = makeDocument(text);
  EXPECT_EQ(most.lineCount, kMostDocumentLines);
  EXPECT_EQ(most.bytes.substr(0, 9), "{32767}\r\n");

  EXPECT_THROW(makeDocument(text + "x\n"), TooManyLines);
  try {
    makeDocument(text + "x\n");
  } catch (const TooManyLines& tooMany) {
    EXPECT_EQ(tooMany.lines, kMostDocumentLines + 1);
    EXPECT_NE(std::string(tooMany.what()).find("32768"), std::string::npos) << tooMany.what();
  }
  // A line of megabytes: wrapped piece by piece in time linear in its length, and given
  // up as soon as the limit is passed, not after wrapping all of it.
  const MadeDocument twoMiB = makeDocument(std::string(2 << 20, 'w'));
  EXPECT_EQ(twoMiB.lineCount, ((2 << 20) + 77) / 78);
  EXPECT_EQ(twoMiB.bytes.substr(twoMiB.bytes.size() - 10), std::string(8, 'w') + "\r\n");
  std::string words;
  while (words.size() < (2u << 20)) words += "word ";
  EXPECT_EQ(makeDocument(words).lineCount, static_cast<int>((words.size() + 74) / 75)) << "15 words a line";
  try {
    makeDocument(std::string(8 << 20, 'w'));
    ADD_FAILURE() << "8 MiB in one line make more lines than a document holds";
  } catch (const TooManyLines& tooMany) {
    EXPECT_EQ(tooMany.lines, kMostDocumentLines + 1);
  }
  // Wrapping counts too: one long text line can make the document too long.
  std::string wraps;
  for (int i = 0; i < kMostDocumentLines - 1; ++i) wraps += "x\n";
  EXPECT_THROW(makeDocument(wraps + std::string(100, 'y')), TooManyLines);
}

}  // namespace
}  // namespace lumarex
