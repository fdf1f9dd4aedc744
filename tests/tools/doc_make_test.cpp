// lumarex-doc make: the colour each SGR sequence gives a line, the glyph each character
// becomes, and the document's line structure (count line, wrapping, cutting, limits).
// What the viewer then reads from the result is tested in doc_check_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/common/document_check.h"
#include "tools/doc/make_document.h"

namespace lumarex {
namespace {

// A document line opens with one byte of 200 plus the console colour, so the plain grey 7 is byte
// 207 and red 4 is 204. Blinking adds 16 to the colour, which still fits: 23 becomes 223.
std::string colourByte(int colour) { return std::string(1, static_cast<char>(200 + colour)); }

// The document of the given document lines (each already with its colour byte).
std::string documentOf(const std::vector<std::string>& lines) {
  // The count in braces is the number of document lines, after wrapping, and not of text lines. An
  // empty line goes in as "" with no colour byte, so one empty line makes "{1}\r\n\r\n".
  std::string out = "{" + std::to_string(lines.size()) + "}\r\n";
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

struct ColourCase {
  const char* what;
  std::string text;
  // Console numbering, not ANSI: 0 to 7 are the dark colours, 8 more makes them bright and 16 more
  // makes them blink. Blinking red is therefore 4 + 16 = 20.
  int colour;
};

// The inputs here are single lines, and just the colour byte is compared, so a case may hold
// whatever text it needs. The glyphs have their own tests below.
TEST(MakeColours, EachSgrFormGivesTheLineItsConsoleColour) {
  // The colour comes from the first visible character, unless that one is uncoloured; then the
  // first colour later in the line wins. So "x" followed by a red "y" gives 4, while a green "x"
  // followed by a red "y" stays 2. Bold counts as a colour of its own: on plain 7 it gives 15, and
  // a later red does not replace it.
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
    // The offsets below hold for a count of one digit, so a document of more lines must stop the
    // test here.
    ASSERT_EQ(made.lineCount, 1);
    // The header "{1}\r\n" takes 5 bytes and the closing "\r\n" takes 2, hence 7 less than the
    // whole. For "x" the document has 9 bytes, and the 2 left are the colour byte and the "x".
    const std::string line = made.bytes.substr(5, made.bytes.size() - 7);
    ASSERT_FALSE(line.empty());
    // Plain char may be signed, and byte 207 would then compare as -49; the cast keeps it in the
    // range 0 to 255.
    EXPECT_EQ(static_cast<unsigned char>(line[0]), 200 + c.colour) << "line bytes: " << line;
  }
}

// The option replaces grey as the starting colour, and SGR codes work on top of it: bold turns 2
// into 2 + 8 = 10, while an explicit red drops it for 4. A value with the blink part, 23 = 16 + 7,
// is written unchanged as byte 223.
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
  // ANSI has red in bit 0 and blue in bit 2, the console the other way round; green and the bright
  // bit keep their places. ANSI 3 (binary 011) becomes 6 (110), and ANSI 9 (1001) becomes 12
  // (1100).
  const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int ansi = 0; ansi < 16; ++ansi) EXPECT_EQ(consoleColourForAnsi(ansi), expected[ansi]) << "ANSI " << ansi;
}

struct GlyphCase {
  const char* what;
  std::string text;
  std::string codes;  // the line's text as the document holds it
  // Both counts default to 0 and are compared in every case, so a row that leaves them out also
  // asserts that nothing was reported.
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
    // Comparing the whole document also shows that the case made one line in the plain colour 7,
    // with nothing added before or after the text.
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
    // Counts the colour settings that had to be rounded, not distinct colours or characters:
    // setting 196, then 21, then 196 again counts 3. An exact match, a background or an index
    // beyond 255 adds nothing.
    std::size_t approximated;
  };
  // Palette entries are matched by their RGB values. Entry 196 is 255,0,0, nearer to the dark red
  // 170,0,0 than to the bright 255,85,85, so it becomes 4. Bold is applied after the match, which
  // makes it 4 + 8 = 12. Entry 232 comes out as black and so falls back to the plain colour, yet
  // it still counts as approximated.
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
    // Byte 5 is the colour byte, straight after "{1}\r\n". at() throws on a document that is too
    // short, where [] would read past its end.
    EXPECT_EQ(static_cast<unsigned char>(made.bytes.at(5)), 200 + c.colour);
    EXPECT_EQ(made.approximatedColours, c.approximated);
  }
}

TEST(MakeGlyphs, TypographicCharactersWithoutAGlyphGetLookAlikes) {
  struct Case {
    const char* what;
    std::string text;
    std::string codes;
    // Counts characters of the input, not of the output: an ellipsis that becomes three dots is 1,
    // and a zero-width character that leaves nothing behind is 1 as well.
    std::size_t lookAlikes;
  };
  // A character with a code page glyph of its own is not a look-alike, so the guillemets row
  // counts 2 of its 4. One that has neither glyph nor look-alike becomes "?" and belongs to the
  // unmapped count instead.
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
  // Tab stops lie every 8 columns of text, and the colour byte takes up no column: after "a" the
  // tab fills columns 1 to 7 and "b" stands at column 8.
  EXPECT_EQ(makeDocument("a\tb").bytes, documentOf({colourByte(7) + "a       b"}));
  EXPECT_EQ(makeDocument("\tx").bytes, documentOf({colourByte(7) + "        x"}))
      << "indentation stays after the colour byte";
  // Eight letters end exactly on a stop, and the tab still moves on to the next one, so it gives 8
  // spaces and not none.
  EXPECT_EQ(makeDocument("abcdefgh\tx").bytes, documentOf({colourByte(7) + "abcdefgh        x"}));
  EXPECT_EQ(makeDocument("_\bX b\bbold").bytes, documentOf({colourByte(15) + "X bold"}))
      << "underlined X, then a bold b: the line bright as SGR bold makes it";
  // The four dropped are 0x01, 0x07, 0x0C and 0x7F. Bytes 1 and 7F do occur in documents as
  // glyphs, but there they come from the Unicode characters and not from raw control bytes in the
  // text.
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
  // Two blank text lines stay two document lines, and neither gets a colour byte.
  EXPECT_EQ(makeDocument("a\n\n\nb\n").bytes, documentOf({colourByte(7) + "a", "", "", colourByte(7) + "b"}));
  // Trailing spaces are removed, and a line of nothing but spaces becomes a truly empty one,
  // without a colour byte.
  EXPECT_EQ(makeDocument("a   \n    \n").bytes, documentOf({colourByte(7) + "a", ""}));
  EXPECT_EQ(makeDocument("\x1b[31ma\n\x1b[0m").bytes, documentOf({colourByte(4) + "a"}))
      << "a reset after the last line end makes no line";
  // Even an empty text gives a document of one empty line, so the count does not fall to 0;
  // emptyText lets a caller tell the two apart.
  const MadeDocument empty = makeDocument("");
  EXPECT_EQ(empty.bytes, documentOf({""}));
  EXPECT_TRUE(empty.emptyText);
  EXPECT_EQ(empty.lineCount, 1);
}

TEST(MakeLines, LongLinesWrapAtTheLastSpaceThatFits) {
  // The text is 70 + 1 + 20 + 2 = 93 columns against a pane of 78. The last space within reach is
  // at column 70, and it disappears in the break instead of starting the next line.
  const std::string words = std::string(70, 'a') + " " + std::string(20, 'b') + " c";
  const MadeDocument made = makeDocument(words);
  EXPECT_EQ(made.bytes, documentOf({colourByte(7) + std::string(70, 'a'), colourByte(7) + std::string(20, 'b') + " c"}));
  EXPECT_EQ(made.wrappedLines, 1);

  // Without a space to break at, the word is split at the pane's width: 200 = 78 + 78 + 44.
  const MadeDocument word = makeDocument(std::string(200, 'x'));
  EXPECT_EQ(word.bytes, documentOf({colourByte(7) + std::string(78, 'x'), colourByte(7) + std::string(78, 'x'),
                                    colourByte(7) + std::string(44, 'x')}));

  EXPECT_EQ(makeDocument(std::string(78, 'x')).bytes, documentOf({colourByte(7) + std::string(78, 'x')}))
      << "a line of exactly the pane's width stays whole";
  // The space here is column 79. It need not fit, since it vanishes in the break, so the 78
  // letters stay together on one line.
  EXPECT_EQ(makeDocument(std::string(78, 'x') + " y").bytes,
            documentOf({colourByte(7) + std::string(78, 'x'), colourByte(7) + "y"}));

  // A continuation line takes the colour of its own first visible character.
  const std::string coloured = std::string(75, 'a') + " \x1b[32mgreen";
  // 75 letters, a space and "green" make 81 columns, so the break comes at the space. The green
  // would not have recoloured the first line anyway if that were wrapped first: the colour is
  // chosen for each document line after the wrapping.
  EXPECT_EQ(makeDocument(coloured).bytes, documentOf({colourByte(7) + std::string(75, 'a'), colourByte(2) + "green"}));

  // Indentation alone is no place to break a long word; continuation lines keep it.
  const std::string indented = "    " + std::string(90, 'z');
  // The repeated indentation counts towards the width, so each line has room for 78 - 4 = 74
  // letters: 90 = 74 + 16.
  EXPECT_EQ(makeDocument(indented).bytes,
            documentOf({colourByte(7) + "    " + std::string(74, 'z'), colourByte(7) + "    " + std::string(16, 'z')}));
  const std::string paragraph = "    " + std::string(60, 'p') + " " + std::string(60, 'q') + " " + std::string(60, 'r');
  EXPECT_EQ(makeDocument(paragraph).bytes,
            documentOf({colourByte(7) + "    " + std::string(60, 'p'), colourByte(7) + "    " + std::string(60, 'q'),
                        colourByte(7) + "    " + std::string(60, 'r')}));
  // An indentation of more than half the pane is not repeated.
  const std::string deep = std::string(40, ' ') + std::string(30, 'd') + " " + std::string(30, 'e');
  // Half the pane is 39 columns, and the 40 of this indentation exceed it, so the second line
  // starts at the left edge. Repeating so deep an indentation would leave little room for text.
  EXPECT_EQ(makeDocument(deep).bytes,
            documentOf({colourByte(7) + std::string(40, ' ') + std::string(30, 'd'), colourByte(7) + std::string(30, 'e')}));
}

TEST(MakeLines, CutKeepsThePaneWidthOnly) {
  MakeOptions options;
  options.cut = true;
  // Cutting pays no attention to words: 70 + 1 + 7 fill the 78 columns, and the other 13 of the 20
  // b's are lost. The short line that follows shows that the cut ends at the line end and that
  // just one line is counted.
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
  // "{32767}\r\n" is 9 bytes, the longest header a document can have, since more lines are
  // refused.
  EXPECT_EQ(most.bytes.substr(0, 9), "{32767}\r\n");

  EXPECT_THROW(makeDocument(text + "x\n"), TooManyLines);
  // EXPECT_THROW checks the type and nothing else, so the call is repeated to look at the count
  // and the message in the exception.
  try {
    makeDocument(text + "x\n");
  } catch (const TooManyLines& tooMany) {
    EXPECT_EQ(tooMany.lines, kMostDocumentLines + 1);
    EXPECT_NE(std::string(tooMany.what()).find("32768"), std::string::npos) << tooMany.what();
  }
  // A line of megabytes: wrapped piece by piece in time linear in its length, and given
  // up as soon as the limit is passed, not after wrapping all of it.
  const MadeDocument twoMiB = makeDocument(std::string(2 << 20, 'w'));
  // Adding 77 before dividing by 78 rounds up: 2097152 letters fill 26886 lines and leave 44 for
  // one more, 26887 in all, which is still within the limit.
  EXPECT_EQ(twoMiB.lineCount, ((2 << 20) + 77) / 78);
  EXPECT_EQ(twoMiB.bytes.substr(twoMiB.bytes.size() - 10), std::string(8, 'w') + "\r\n");
  std::string words;
  while (words.size() < (2u << 20)) words += "word ";
  // "word " is 5 columns, and 15 of them are 74 without the last space, which vanishes in the
  // break. A sixteenth word would need 79. Each document line therefore uses up 75 characters of
  // the text.
  EXPECT_EQ(makeDocument(words).lineCount, static_cast<int>((words.size() + 74) / 75)) << "15 words a line";
  try {
    // Wrapped to the end, this would be more than 107000 lines. The count in the exception is
    // 32768, the first line too many, which shows that the work stopped there.
    makeDocument(std::string(8 << 20, 'w'));
    ADD_FAILURE() << "8 MiB in one line make more lines than a document holds";
  } catch (const TooManyLines& tooMany) {
    EXPECT_EQ(tooMany.lines, kMostDocumentLines + 1);
  }
  // Wrapping counts too: one long text line can make the document too long.
  std::string wraps;
  // 32766 short lines leave room for one more, but the 100 letters that follow wrap into two,
  // which makes 32768.
  for (int i = 0; i < kMostDocumentLines - 1; ++i) wraps += "x\n";
  EXPECT_THROW(makeDocument(wraps + std::string(100, 'y')), TooManyLines);
}

// What a terminal shows of a line is what the document line holds: a carriage return
// goes back to the start and what follows overwrites, cursor moves move, erase in line
// erases.
TEST(MakeTerminal, TheLineIsWhatATerminalShows) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
  };
  const std::string grey = colourByte(7);
  const std::vector<Case> cases = {
      {"a lone CR overwrites from the start", "aaaa\rbb", {grey + "bbaa"}},
      {"progress output, one update after another", "10%\r20%\r100%\n", {grey + "100%"}},
      {"CR LF still ends the line", "a\r\nb\r\n", {grey + "a", grey + "b"}},
      {"CR CR LF is one line end after a return", "ab\r\r\nc", {grey + "ab", grey + "c"}},
      {"a return, then erase to the end of the line", "downloading...\r\x1b[Kdone", {grey + "done"}},
      {"erase the whole line, then write", "old text\x1b[2K\rnew", {grey + "new"}},
      {"erase up to the cursor", "abcdef\x1b[3D\x1b[1K", {grey + "    ef"}},
      {"cursor forward leaves blanks", "x\x1b[5Cy", {grey + "x     y"}},
      {"cursor forward without a count is one", "x\x1b[Cy", {grey + "x y"}},
      {"cursor back, then overwrite", "abcdef\x1b[3Dxy", {grey + "abcxyf"}},
      {"to a column", "\x1b[10Gx", {grey + std::string(9, ' ') + "x"}},
      {"a tab over text moves without erasing", "abcdefghij\r\tX", {grey + "abcdefghXj"}},
      {"an underline overstrike leaves the letter", "_\bX", {grey + "X"}},
      {"so does one the other way round", "X\b_", {grey + "X"}},
      {"a backspace at the start stays there", "\bab", {grey + "ab"}},
      {"a private cursor sequence does nothing", "x\x1b[?5Cy", {grey + "xy"}},
      {"cursor up: a multi-line progress display, redrawn",
       "a  0%\nb  0%\n\x1b[2A\ra 50%\n\x1b[2K\rb 99%\n\x1b[2F\x1b[2Ka done\x1b[1E\x1b[2Kb done\n",
       {grey + "a done", grey + "b done"}},
      {"cursor up stops at the screen's top line", "x\x1b[9Ay\n", {grey + "xy"}},
      {"cursor down stops at the last line", "a\n\x1b[5Bb\n", {grey + "a", grey + "b"}},
      {"up and back down keeps the lines between", "1\n2\n3\x1b[2A\rX\x1b[2B\rZ\n",
       {grey + "X", grey + "2", grey + "Z"}},
      {"a line gone past the screen's 24 lines is written, out of reach",
       [] { std::string s; for (int i = 0; i < 30; ++i) s += std::to_string(i % 10) + "\n"; return s + "\x1b[30A\rT\n"; }(),
       [&] { std::vector<std::string> lines; for (int i = 0; i < 30; ++i) lines.push_back(grey + (i == 6 ? "T" : std::to_string(i % 10))); return lines; }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A case may expect several lines here, and the count in the header is compared with them, so
    // a redraw that left an extra line behind would fail.
    EXPECT_EQ(makeDocument(c.text).bytes, documentOf(c.lines));
  }
}

// Bold by overstrike makes the line bright as SGR bold does; a line that would be black
// (the pane's own colour) takes a colour that shows; a line drawn only with background
// colours is drawn with blocks.
TEST(MakeTerminal, EveryLineCanBeSeen) {
  struct Case {
    const char* what;
    std::string text;
    std::string line;
    // The two counts are compared in every case, so a row without them asserts that its line was
    // neither recoloured nor drawn with blocks.
    int recoloured = 0;
    int background = 0;
    // The console colour for uncoloured text, here mostly grey. The cases with 0 make the default
    // itself invisible on the pane.
    int plainColour = 7;
  };
  // Black is replaced just where no other colour is found: with plain colour 0, "x" alone becomes
  // 7 and counts as recoloured, but with a blue "y" after it the line is blue and does not count.
  // Blocks (0xDB) stand in for blanks when a line has no visible text; with words on the
  // background, the words stay and the background is dropped.
  const std::vector<Case> cases = {
      {"overstruck bold, as man prints it", "N\bNA\bAM\bME\bE", colourByte(15) + "NAME"},
      {"bold overstrike in a coloured line", "\x1b[32mB\bB\x1b[0m", colourByte(10) + "B"},
      {"black, then a colour: the colour", "\x1b[30mblack \x1b[32mgreen", colourByte(2) + "black green", 1},
      {"256-colour 16 is black too", "\x1b[38;5;16mx", colourByte(7) + "x", 1},
      {"blinking black blinks no more visibly", "\x1b[5;30mx", colourByte(7) + "x", 1},
      {"black with a black plain colour: grey", "\x1b[30mx", colourByte(7) + "x", 1, 0, 0},
      {"black as the plain colour, a coloured word later", "x \x1b[34my", colourByte(1) + "x y", 0, 0, 0},
      {"black as the plain colour alone", "x", colourByte(7) + "x", 1, 0, 0},
      {"a bar of background colour", "\x1b[42m    \x1b[0m", colourByte(2) + "\xDB\xDB\xDB\xDB", 0, 1},
      {"a bright background", "\x1b[104m  \x1b[49m", colourByte(9) + "\xDB\xDB", 0, 1},
      {"reverse video blanks", "\x1b[7m  \x1b[27m", colourByte(7) + "\xDB\xDB", 0, 1},
      {"256-colour background", "\x1b[48;5;196m \x1b[0m", colourByte(4) + "\xDB", 0, 1},
      {"a black background draws nothing", "\x1b[40m  \x1b[0m", "", 0, 0},
      {"words on a background stay words", "\x1b[41m red \x1b[0m", colourByte(7) + " red"},
      {"no-break spaces in black are not black", "\x1b[30m\u00A0", colourByte(7) + "\xFF"},
      {"a bar after indentation keeps its place", "  \x1b[46m \x1b[0m", colourByte(3) + "  \xDB", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeOptions options;
    options.plainColour = c.plainColour;
    const MadeDocument made = makeDocument(c.text, options);
    EXPECT_EQ(made.bytes, documentOf({c.line}));
    EXPECT_EQ(made.recolouredLines, c.recoloured);
    EXPECT_EQ(made.backgroundLines, c.background);
  }
}

// Each grapheme cluster, composed to NFC, is one character: one glyph, one look-alike
// or one "?".
TEST(MakeGlyphs, ClustersAreOneCharacterEach) {
  struct Case {
    const char* what;
    std::string text;
    std::string codes;
    std::size_t unmapped = 0;
    std::size_t lookAlikes = 0;
  };
  // Counts go by cluster, however many code points it has: the family of three people with two
  // joiners is one unmapped character, and a letter with a thousand accents is one look-alike.
  // Composition comes first, so "e" with a combining acute finds the glyph of "é" and is not a
  // look-alike at all.
  const std::vector<Case> cases = {
      {"a decomposed e acute is the code page's", "Cafe\u0301", "Caf\x82"},
      {"decomposed n tilde and A ring", "n\u0303 A\u030A", "\xA4 \x8F"},
      {"a precomposed letter stays", "\u00E9", "\x82"},
      {"a letter with accents the code page lacks is its letter", "u\u0308\u0301 \u0107", "u c", 0, 2},
      {"an emoji with a variation selector that has a glyph", "\u263A\uFE0F", "\x01"},
      {"an emoji with a variation selector and none", "\u2708\uFE0F x", "? x", 1},
      {"an emoji with a skin tone is one ?", "\U0001F44D\U0001F3FD ok", "? ok", 1},
      {"a flag is one ?", "\U0001F1E9\U0001F1EA!", "?!", 1},
      {"a family joined with zero-width joiners is one ?", "\U0001F468\u200D\U0001F469\u200D\U0001F467.", "?.", 1},
      {"a keycap is its digit", "1\uFE0F\u20E3", "1", 0, 1},
      {"a heart emoji is the code page's heart", "\u2764\uFE0F", "\x03", 0, 1},
      {"CJK, a ? each", "\u65E5\u672C", "??", 2},
      {"a Hangul syllable from its jamo is one ?", "\u1100\u1161", "?", 1},
      {"not equal", "a \u2260 b", "a != b", 0, 1},
      {"euro", "\u20AC5", "EUR5", 0, 1},
      {"less or equal has a glyph", "\u2264\u2265", "\xF3\xF2"},
      {"arrows: left has a glyph, both ways none", "\u2190 \u2194", "\x1B <->", 0, 1},
      {"three quarters", "\u00BE", "3/4", 0, 1},
      {"a combining mark on a space is the space", " \u0301x", " x", 0, 1},
      {"a thousand marks on one letter", "a" + [] { std::string marks; for (int i = 0; i < 1000; ++i) marks += "\u0301"; return marks; }(), "a", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MadeDocument made = makeDocument(c.text);
    EXPECT_EQ(made.bytes, documentOf({colourByte(7) + c.codes}));
    EXPECT_EQ(made.unmappedCharacters, c.unmapped);
    EXPECT_EQ(made.lookAlikes, c.lookAlikes);
  }
}

// --reflow joins a paragraph's lines and fills them anew; lists keep their hanging
// indent, indentation changes and blank lines end a paragraph.
TEST(MakeText, ReflowFillsParagraphs) {
  MakeOptions options;
  options.reflow = true;
  const std::string grey = colourByte(7);
  const std::string prose = "The quick brown fox jumps over the lazy dog and keeps on running\n"
                            "until the line is long.\n\nNext paragraph.\n";
  // The first text line has 64 columns, and "until the" brings it to 74. "line" would make 79, so
  // it moves to the next line, where the rest of the paragraph follows.
  EXPECT_EQ(makeDocument(prose, options).bytes,
            documentOf({grey + "The quick brown fox jumps over the lazy dog and keeps on running until the",
                        grey + "line is long.", "", grey + "Next paragraph."}));
  // A run of n words is 5n - 1 columns long, which makes the widths in the list below easy to work
  // out.
  auto words = [](int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += (i ? " " : "") + std::string("word");
    return out;
  };
  // The second item has 12 + 8 = 20 words. After the "- " 15 of them take 2 + 74 = 76 columns, and
  // the other 5 go to a line indented by 2, under the item's text. The deeper indentation of the
  // last line keeps it apart.
  const std::string list = "- " + words(9) + "\n  that continues\n- " + words(12) + "\n  " + words(8) + "\n    indented\n";
  EXPECT_EQ(makeDocument(list, options).bytes,
            documentOf({grey + "- " + words(9) + " that continues", grey + "- " + words(15), grey + "  " + words(5),
                        grey + "    indented"}));
  // What is not prose stays as it stands: short lines (an address, a verse), columns
  // lined up with spaces, drawings in box glyphs.
  const std::vector<std::string> kept = {
      "Jane Doe\n12 Long Road\nSpringfield\n",
      "name      size   date\nreadme    12     today, well past forty columns wide\n",
      "\u250C\u2500\u2500 a drawing that goes on and on, well past forty columns \u2510\n"
      "\u2514\u2500\u2500 and its bottom line, also well past forty columns wide \u2518\n",
  };
  for (const std::string& text : kept) {
    SCOPED_TRACE(text);
    // The expected value is the same text made without reflow, so the test says that reflow
    // changes nothing here and does not depend on how such text is laid out.
    EXPECT_EQ(makeDocument(text, options).bytes, makeDocument(text).bytes);
  }
  // Two spaces after a full stop must not be taken for lined-up columns, or ordinary prose typed
  // that way would stay unjoined.
  EXPECT_EQ(makeDocument(words(5) + ".  Two spaces after a sentence\nare prose.\n", options).bytes,
            documentOf({grey + words(5) + ".  Two spaces after a sentence are prose."}));
  EXPECT_EQ(makeDocument("short\nlines\n").bytes, documentOf({grey + "short", grey + "lines"})) << "only with --reflow";
}

// The text may come in pieces of any size: a character, an escape sequence or a CR LF
// split between two gives the same document.
TEST(MakeText, TextInPiecesMakesTheSameDocument) {
  // Holds the things a split can break: a byte order mark, multi-byte characters, clusters, SGR
  // and hyperlink sequences, CR LF, overstrikes and an invalid byte. It ends in a lone CR, which
  // has to wait for a possible LF until finish() says that no more text comes.
  const std::string text = "\xEF\xBB\xBFh\u00E9llo \x1b[38;2;200;100;0mor\x1b]8;;x\x1b\\ange\x1b[0m\r\n"
                           "Cafe\u0301 \U0001F44D\U0001F3FD 50%\r100%\x1b[K\nB\bB\t\xC3(x\r";
  const MadeDocument whole = makeDocument(text);
  // Pieces of one byte split everything that is longer than a byte; the other sizes put the splits
  // at varying places in the text.
  for (std::size_t piece : {1u, 2u, 3u, 5u, 7u}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    TextDocumentMaker maker({});
    // substr shortens the last piece to what is left, so the text's length need not be a multiple
    // of the piece. The pieces go in order to one maker, which carries unfinished sequences over
    // from call to call.
    for (std::size_t at = 0; at < text.size(); at += piece) maker.feed(std::string_view(text).substr(at, piece));
    const MadeDocument made = maker.finish();
    EXPECT_EQ(made.bytes, whole.bytes);
    EXPECT_EQ(made.lookAlikes, whole.lookAlikes);
    EXPECT_EQ(made.unmappedCharacters, whole.unmappedCharacters);
    EXPECT_EQ(made.invalidBytes, whole.invalidBytes);
    EXPECT_EQ(made.approximatedColours, whole.approximatedColours);
  }
}

// Input that never makes a line is refused as soon as it surely holds more than a
// document: without a line end it may take at most 64 MiB, and a line's columns at most
// all a document's lines can hold. An escape sequence costs nothing for its length.
TEST(MakeLines, EndlessInputWithoutLinesIsRefused) {
  const std::string block(1 << 20, '\0');
  struct Case {
    const char* what;
    // Fed once before the loop, it opens a sequence that the repeated pieces then continue without
    // closing it.
    std::string start;
    std::string piece;
  };
  // The last two cases do contain returns or line ends. They go back over the same lines again and
  // again, though, so the input grows while the document does not, and they have to be refused as
  // well.
  const std::vector<Case> cases = {
      {"NULs", "", std::string(1 << 20, '\0')},
      {"an escape sequence that never ends", "\x1b[", std::string(1 << 20, '1')},
      {"a string that never ends", "\x1b]0;", std::string(1 << 20, 'x')},
      {"one line overwritten for ever", "", [] { std::string s; while (s.size() < (1u << 20)) s += "progress\r"; return s; }()},
      {"two lines redrawn for ever", "", [] { std::string s; while (s.size() < (1u << 20)) s += "a\nb\n\x1b[2A"; return s; }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextDocumentMaker maker({});
    maker.feed(c.start);
    std::size_t fed = 0;
    try {
      // The bound is 1 MiB above the limit, so the loop ends even if nothing is refused. fed grows
      // after feed() returns, so a piece that throws is not in it yet.
      for (; fed < (std::size_t{65} << 20); fed += c.piece.size()) maker.feed(c.piece);
      ADD_FAILURE() << "never refused";
    } catch (const TextLineTooLong&) {
      // Adds the piece that threw, and checks that the refusal did not come too early: input below
      // 64 MiB must still be accepted.
      EXPECT_GE(fed + c.piece.size(), std::size_t{64} << 20);
    }
  }
  // A cursor far to the right: the character there would make more lines than a
  // document holds.
  EXPECT_THROW(makeDocument("\x1b[99999Cx\x1b[99999Cx\x1b[99999C\x1b[99999C\x1b[99999C" + std::string(30, '\t') +
                            [] { std::string s; for (int i = 0; i < 30; ++i) s += "\x1b[99999C"; return s; }() + "x"),
               TooManyLines);
  // A long parameter list is read as it comes, and still an SGR sequence.
  std::string parameters = "\x1b[";
  // Two million bytes of parameters, all of them bold, and then 31: bold and red give 4 + 8 = 12.
  // The list is neither cut short nor dropped for its length.
  for (int i = 0; i < 1000000; ++i) parameters += "1;";
  EXPECT_EQ(makeDocument(parameters + "31mx").bytes, documentOf({colourByte(12) + "x"}));
  // Cut lines keep only the pane's width, however long the line.
  MakeOptions cut;
  cut.cut = true;
  // Wrapped, these 20 MiB would be far more lines than a document holds. With cut they are one
  // line, so the limit on lines does not apply and no exception is thrown.
  const MadeDocument long_ = makeDocument(std::string(20 << 20, 'x'), cut);
  EXPECT_EQ(long_.bytes, documentOf({colourByte(7) + std::string(78, 'x')}));
  EXPECT_EQ(long_.cutLines, 1);
}

// make never writes a line that check warns of, whatever the text: black, backgrounds,
// controls, blank glyphs, long lines, overwritten lines.
TEST(MakeText, CheckFindsNothingInWhatMakeWrites) {
  // The string with the control bytes is given its length, 24, because it contains a NUL at which
  // a plain literal would end, leaving the bytes after it untested.
  const std::vector<std::string> texts = {
      "\x1b[30mblack\n\x1b[38;5;16mblack too\n\x1b[38;2;0;0;0mand black\n\x1b[5;30mblinking black\n",
      "\x1b[42m   \x1b[0m\n\x1b[7m \x1b[0m\n\x1b[30;47m black on grey \x1b[0m\n",
      std::string("a\tb\x07" "c\x0b" "d\x0c" "e\x1c" "f\x1dg\x1eh\x1fi\x00j\x1ak\x7fl\n", 24),
      "\x1b[30m\u00A0\u00A0\n\u00A0x\n",
      std::string(500, 'w') + "\n" + std::string(300, ' ') + "x\n",
      "10%\r20%\r\x1b[K\r\n\r\r\rz\n",
      "\u2192 \u25B2 \u266A \u2022 \u25CF \u2190\n",
  };
  // Besides the usual grey, the plain colours are black, blinking black (16 + 0) and a blinking
  // colour, so that uncoloured text also has to be made visible.
  for (const int plain : {7, 0, 16, 23}) {
    for (const std::string& text : texts) {
      SCOPED_TRACE("colour " + std::to_string(plain) + ", text " + text.substr(0, 30));
      MakeOptions options;
      options.plainColour = plain;
      const CheckReport report = checkDocument(makeDocument(text, options).bytes);
      // Reports each finding with its line and message instead of just comparing a count, so a
      // failure shows what the checker objected to.
      for (const Finding& finding : report.findings) ADD_FAILURE() << finding.line << ": " << finding.message;
    }
  }
}

}  // namespace
}  // namespace lumarex
