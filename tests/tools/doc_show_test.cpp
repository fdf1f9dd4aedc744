// lumarex-doc show: coloured text that make reads back into the same document, the HTML
// page, and the SVG picture of the viewer's first screen, read back cell by cell and
// compared with the frame the viewer draws.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/support/temp_dir.h"
#include "platform/screen/glyphs.h"
#include "tools/doc/make_document.h"
#include "tools/doc/show_document.h"

namespace lumarex {
namespace {

// A test that writes files declares its own; write() returns the path that loadAsViewer is then
// given.
class Scratch : public lumarex::testing::TempDir {
 public:
  Scratch() : lumarex::testing::TempDir("doc-show") {}
};

using testing::readFile;

// Texts in the form show writes: plain lines in colour 7, others in SGR with a reset.
TEST(ShowText, ShowOfAMadeDocumentIsItsSourceText) {
  // The sources come back unchanged only because they use the one spelling show writes for each
  // colour. SGR 1;33, used in a later test, makes the same yellow as 93, but the document keeps
  // just the colour, so show could not give 1;33 back.
  const std::vector<std::pair<std::string, std::string>> sources = {
      {"plain lines", "first line\nsecond line\n"},
      {"empty lines and indentation", "top\n\n    indented\n\n"},
      {"colours", "\x1b[31mred\x1b[0m\n\x1b[94mlight blue\x1b[0m\n\x1b[32mgreen\x1b[0m\ngrey\n\x1b[97mwhite\x1b[0m\n"},
      {"blinking", "\x1b[5;93mblinking yellow\x1b[0m\n\x1b[5;37mblinking grey\x1b[0m\n"},
      {"glyphs", "┌──┐ ░▒▓█ ☺♥ ½ αß ⌂\n└──┘ Ç ü é ÿ ≈ ²\n"},
      {"a full pane line", std::string(78, '=') + "\n"},
  };
  const Scratch scratch;
  for (const auto& [what, source] : sources) {
    SCOPED_TRACE(what);
    // The path goes through make, the file and the viewer's loader before show sees it. Every
    // round writes the same file name again.
    const std::string path = scratch.write("SOURCE.DOC", makeDocument(source).bytes);
    EXPECT_EQ(documentAsAnsi(loadAsViewer(path)), source);
  }
}

TEST(ShowText, MakeOfShowGivesTheSameDocument) {
  // Starts from the document and not from text, so the comparison covers the bytes of the file,
  // its first line and colour bytes included.
  const std::string welcome = readFile(std::string(LUMAREX_BUILD_DIR) + "/samples/WELCOME.DOC");
  // Stops here if the sample was not built, as the comparison below would otherwise report a
  // misleading difference.
  ASSERT_FALSE(welcome.empty()) << "the build makes samples/WELCOME.DOC";
  const Scratch scratch;
  const std::string shown = documentAsAnsi(loadAsViewer(scratch.write("WELCOME.DOC", welcome)));
  EXPECT_EQ(makeDocument(shown).bytes, welcome);
}

TEST(ShowText, ColoursTheConsoleCannotShowArePlain) {
  const Scratch scratch;
  // Colour byte 240 is colour 40; byte 72 ("H") colour -128.
  const std::string path = scratch.write("ODD.DOC", "{3}\r\n\xF0odd\r\nHi\r\n\xCF" "fine\r\n");
  // The H is taken as a colour byte, so only "i" is left of "Hi". All three lines come out without
  // SGR, though only the last really has colour 7 (207 - 200).
  EXPECT_EQ(documentAsAnsi(loadAsViewer(path)), "odd\ni\nfine\n");
}

// show draws each line as the pane does: the codes the console acts on act, and only
// what the pane's 78 columns hold is shown.
TEST(ShowText, ControlsActAsThePaneDrawsThem) {
  struct Case {
    const char* what;
    // The line's text without its colour byte.
    std::string text;
    // The glyph codes left in the row, not UTF-8, which is why low codes can be compared as they
    // are.
    std::string shown;
  };
  // Text starts in screen column 2 and stops are at 1, 9, 17 and so on: "a" fills column 2, the
  // tab blanks 3 to 8, and "b" lands in 9. In the last case 75 letters end in column 76, the next
  // stop is 81, and the pane ends at 79. Literals such as "a\x07" "b" are split because a hex
  // escape takes in every hex digit after it, and b is one.
  const std::vector<Case> cases = {
      {"a tab goes to the console's next stop from column 2", "a\tb", "a      b"},
      {"a beep draws nothing", "a\x07" "b", "ab"},
      {"cursor right leaves the cell blank", "a\x1c" "b", "a b"},
      {"cursor left: the next character overwrites", "abc\x1d\x1dz", "azc"},
      {"a line feed ends what the row shows", "a\nb", "a"},
      {"home ends it", "a\x0b" "b", "a"},
      {"clear screen ends it", "a\x0c" "b", "a"},
      {"a carriage return ends it", "a\rb", "a"},
      {"cursor up ends it", "a\x1e" "b", "a"},
      {"cursor down ends it", "a\x1f" "b", "a"},
      {"other low codes are glyphs", "\x01\x1b\x7f", "\x01\x1b\x7f"},
      {"a line wider than the pane: the pane's width", std::string(100, 'x'), std::string(78, 'x')},
      {"a tab past the pane's end ends the row", std::string(75, 'x') + "\tb", std::string(75, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(paneCodes(c.text), c.shown);
  }
  const Scratch scratch;
  const std::string path = scratch.write("CONTROLS.DOC", "{2}\r\n\xCF" "a\tb\x1c" "c\x07\r\n\xCCx\x1dy\r\n");
  // The same rules through a whole file: on the second line the cursor goes back over x, y
  // replaces it, and colour byte 0xCC (204) gives colour 4, which is SGR 31.
  EXPECT_EQ(documentAsAnsi(loadAsViewer(path)), "a      b c\n\x1b[31my\x1b[0m\n");
  EXPECT_NE(documentAsHtml(loadAsViewer(path), "t").find(">a      b c</span>"), std::string::npos);
}

TEST(ShowHtml, StandalonePageInTheVgaPalette) {
  const Scratch scratch;
  const std::string path = scratch.write("PAGE.DOC", makeDocument("\x1b[31m<b>&\"\x1b[0m\nplain ┌\n\n\x1b[5;32mblink\n").bytes);
  const std::string html = documentAsHtml(loadAsViewer(path), "PAGE & <DOC>");
  // rfind with position 0 can match only at the start, so this checks what the page begins with.
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(html.find("<title>PAGE &amp; &lt;DOC&gt;</title>"), std::string::npos);
  EXPECT_NE(html.find("monospace"), std::string::npos);
  // In the order of the document's colours, which is not the SGR order: SGR 31 is red, but red is
  // entry 4 here and entry 1 is blue.
  const char* palette[] = {"#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
                           "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};
  for (int colour = 0; colour < 16; ++colour) {
    EXPECT_NE(html.find(".c" + std::to_string(colour) + " { color: " + palette[colour] + "; }"), std::string::npos)
        << "colour " << colour;
  }
  // An empty line gets no span, text without SGR gets class c7, and blinking adds a second class
  // while the colour stays 2.
  EXPECT_NE(html.find("<pre><span class=\"c4\">&lt;b&gt;&amp;&quot;</span>\n"
                      "<span class=\"c7\">plain \u250c</span>\n\n<span class=\"c2 blink\">blink</span>\n</pre>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("</html>"), std::string::npos);
}

// One cell of the picture as read back from the SVG.
struct PictureCell {
  // Stays empty if no text reaches the cell.
  std::string glyph;
  // -1 matches no colour class, so a cell that was never drawn cannot pass for colour 0, black.
  int foreground = -1;  // class f<n> of its tspan
  int painted = -1;     // class f<n> of the rectangle under it
  int rectangles = 0;   // how many rectangles cover it
};

std::string unescape(std::string text) {
  // The ampersand comes last: "&amp;lt;" must turn into "&lt;", and with the ampersand first it
  // would go on to become "<".
  const std::pair<const char*, const char*> entities[] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}};
  for (const auto& [entity, plain] : entities) {
    // The search goes on one place after the replacement, so an ampersand just put in is not read
    // as the start of another entity.
    for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
      text.replace(at, std::string(entity).size(), plain);
    }
  }
  return text;
}

std::vector<std::string> utf8Characters(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte alone gives the length: "┌" starts with 0xE2 and takes 3 bytes. The text must
    // be well-formed UTF-8, as continuation bytes are not checked.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    out.push_back(text.substr(i, length));
    i += length;
  }
  return out;
}

// Reads the picture back: rectangles into the cells they cover, each row's text into its
// 80 cells by the x positions.
std::vector<PictureCell> readPicture(const std::string& svg, std::string& problems) {
  // Cells lie row after row, so row r and column c, both from 0, are at r * kColumns + c.
  std::vector<PictureCell> cells(static_cast<std::size_t>(kRows * kColumns));
  // Matches only this exact order of attributes. A rectangle written otherwise is not seen, and
  // its cells keep a count of 0, which the cell-by-cell test reports.
  const std::regex rect("<rect x=\"(\\d+)\" y=\"(\\d+)\" width=\"(\\d+)\" height=\"(\\d+)\" class=\"f(\\d+)\"/>");
  for (std::sregex_iterator it(svg.begin(), svg.end(), rect), end; it != end; ++it) {
    const int x = std::stoi((*it)[1]), y = std::stoi((*it)[2]), w = std::stoi((*it)[3]), h = std::stoi((*it)[4]);
    // Faults are gathered as text because gtest's fatal assertions work only in functions
    // returning void. Callers expect the text to be empty.
    if (x % kCellWidth || y % kCellHeight || w % kCellWidth || h != kCellHeight) problems += "odd rectangle\n";
    const int row = y / kCellHeight;
    // A rectangle may span several cells: with cells 10 wide, x = 20 and width 30 cover columns 2,
    // 3 and 4.
    for (int column = x / kCellWidth; column < (x + w) / kCellWidth && column < kColumns; ++column) {
      PictureCell& cell = cells[static_cast<std::size_t>(row * kColumns + column)];
      cell.painted = std::stoi((*it)[5]);
      // A later rectangle overwrites the colour of an earlier one, so only this count shows that
      // two overlap.
      ++cell.rectangles;
    }
  }
  const std::regex text("<text x=\"([0-9 ]+)\" y=\"[0-9.]+\">(.*?)</text>");
  const std::regex tspan("<tspan class=\"f(\\d+)( blink)?\">(.*?)</tspan>");
  int row = 0;
  // The row is the element's place among the text elements, not its y, so the rows must come in
  // order from the top.
  for (std::sregex_iterator it(svg.begin(), svg.end(), text), end; it != end; ++it, ++row) {
    std::vector<int> xs;
    std::istringstream positions((*it)[1]);
    for (int x; positions >> x;) xs.push_back(x);
    if (xs.size() != static_cast<std::size_t>(kColumns)) problems += "row " + std::to_string(row + 1) + " has " + std::to_string(xs.size()) + " positions\n";
    // A named copy, because the tspan iterator below keeps pointing into the string while it runs.
    const std::string body = (*it)[2];
    std::size_t column = 0;
    for (std::sregex_iterator span(body.begin(), body.end(), tspan), spanEnd; span != spanEnd; ++span) {
      // Entities are undone before the split, so that "&lt;" counts as one glyph and fills one
      // cell.
      for (const std::string& glyph : utf8Characters(unescape((*span)[3]))) {
        // Checked before xs and cells are indexed. The break leaves only this tspan, so another
        // one on the same row can report again.
        if (column >= xs.size() || row >= kRows) {
          problems += "too many glyphs on row " + std::to_string(row + 1) + "\n";
          break;
        }
        // Glyph number n must stand at n cell widths. It is still stored by its number, so one
        // wrong position does not shift the rest of the row.
        if (xs[column] != static_cast<int>(column) * kCellWidth) problems += "glyph out of its cell\n";
        PictureCell& cell = cells[static_cast<std::size_t>(row * kColumns) + column];
        cell.glyph = glyph;
        cell.foreground = std::stoi((*span)[1]);
        ++column;
      }
    }
    if (column != static_cast<std::size_t>(kColumns)) problems += "row " + std::to_string(row + 1) + " has " + std::to_string(column) + " glyphs\n";
  }
  if (row != kRows) problems += std::to_string(row) + " text rows\n";
  return cells;
}

TEST(ShowSvg, TheFirstScreenHas2000CellsWithTheFramesGlyphs) {
  const Scratch scratch;
  // The document has 34 lines: three at the top, 30 empty ones and "last". The pane shows 21, rows
  // 3 to 23, so there is more to scroll to.
  const std::string path = scratch.write(
      "FIRST.DOC", makeDocument("\x1b[31mred ┌─┐\x1b[0m\n\n  \x1b[1;33mindented yellow\x1b[0m\n" + std::string(30, '\n') + "last\n").bytes);
  // Must come before drawFirstScreen, which takes no argument and draws the document loaded here.
  loadAsViewer(path);
  const Page& page = drawFirstScreen();
  const std::string svg = pageAsSvg(page);
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"475\"", 0), 0u);

  std::string problems;
  const std::vector<PictureCell> cells = readPicture(svg, problems);
  // Fatal, since a misread picture would otherwise fail again in cell after cell below.
  ASSERT_EQ(problems, "");
  ASSERT_EQ(cells.size(), 2000u);
  // Counts rows and columns from 1, as cellAt does: row 2, column 80 is index 159.
  auto at = [&](int row, int column) -> const PictureCell& {
    return cells[static_cast<std::size_t>((row - 1) * kColumns + (column - 1))];
  };

  // Every cell is the page's cell: its glyph, its foreground, and under it its background
  // (or its foreground, for a full block).
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      SCOPED_TRACE("row " + std::to_string(row) + ", column " + std::to_string(column));
      const Cell& cell = cellAt(page, row, column);
      const PictureCell& drawn = at(row, column);
      EXPECT_EQ(drawn.glyph, std::string(glyphUtf8(cell.code)));
      EXPECT_EQ(drawn.foreground, cell.foreground);
      EXPECT_EQ(drawn.rectangles, 1);
      EXPECT_EQ(drawn.painted, cell.code == 219 ? cell.foreground : cell.background);
    }
  }

  // The frame as the viewer draws it.
  EXPECT_EQ(at(2, 1).glyph, "┌");
  EXPECT_EQ(at(2, 80).glyph, "┐");
  EXPECT_EQ(at(24, 1).glyph, "└");
  EXPECT_EQ(at(24, 80).glyph, "┘");
  EXPECT_EQ(at(24, 40).glyph, "─");
  EXPECT_EQ(at(12, 1).glyph, "│");
  EXPECT_EQ(at(3, 80).glyph, "↑");
  EXPECT_EQ(at(23, 80).glyph, "↓");
  EXPECT_EQ(at(4, 80).glyph, "█") << "the thumb at the top";
  EXPECT_EQ(at(4, 80).foreground, 15);
  EXPECT_EQ(at(10, 80).glyph, "░");
  std::string title, help, readout;
  // The title's 11 glyphs are centred in 80 columns: 34 blanks before it put the first in column
  // 35. The help line's 17 glyphs start in column 32 in the same way.
  for (int column = 35; column <= 45; ++column) title += at(1, column).glyph;
  for (int column = 32; column <= 48; ++column) help += at(25, column).glyph;
  for (int column = 1; column <= 8; ++column) readout += at(25, column).glyph;
  EXPECT_EQ(title, "Lumarex 1.0");
  EXPECT_EQ(help, "Press ESC to quit");
  EXPECT_EQ(readout, "ynow = 1");
  EXPECT_EQ(at(1, 1).painted, 1) << "the title bar is blue";
  EXPECT_EQ(at(1, 35).foreground, 15);
  EXPECT_EQ(at(1, 35).painted, 1);
  EXPECT_EQ(at(12, 40).painted, 0) << "the pane is black";

  // The document's first lines in their colours.
  std::string first, third;
  // The border takes row 2 and column 1, so the document's first line is on row 3 from column 2,
  // and its third on row 5.
  for (int column = 2; column <= 8; ++column) first += at(3, column).glyph;
  for (int column = 2; column <= 18; ++column) third += at(5, column).glyph;
  EXPECT_EQ(first, "red ┌─┐");
  EXPECT_EQ(at(3, 2).foreground, 4);
  EXPECT_EQ(third, "  indented yellow");
  // Column 4 is the first letter after the two blanks of indentation. Bold with SGR 33 gives the
  // light colour 14.
  EXPECT_EQ(at(5, 4).foreground, 14);
}

TEST(ShowSvg, TheReadmePictureIsTheWelcomeDocumentsFirstScreen) {
  // The build draws it from samples/WELCOME.DOC, named as it is in the samples folder.
  const std::string picture = readFile(std::string(LUMAREX_BUILD_DIR) + "/samples/first-screen.svg");
  ASSERT_FALSE(picture.empty());
  std::string problems;
  const std::vector<PictureCell> cells = readPicture(picture, problems);
  EXPECT_EQ(problems, "");
  std::string label;
  // The second screen row, where the frame's top border carries the file's name: its indexes run
  // from 80 to 159.
  for (int column = 1; column <= kColumns; ++column) label += cells[static_cast<std::size_t>(kColumns + column - 1)].glyph;
  EXPECT_NE(label.find(" WELCOME.DOC "), std::string::npos) << label;
  // Compares the files byte for byte, so a change in how the SVG is written fails here even when
  // every cell reads the same.
  EXPECT_EQ(readFile(std::string(LUMAREX_SOURCE_DIR) + "/docs/first-screen.svg"), picture)
      << "docs/first-screen.svg is the picture of this build (cmake --build build --target update-first-screen)";
}

// docs/tools.md shows the Markdown sample's first screen: the build draws it from
// samples/RELEASE.DOC, made from samples/release-notes.md.
TEST(ShowSvg, TheToolsPagePictureIsTheMarkdownSamplesFirstScreen) {
  const std::string picture = readFile(std::string(LUMAREX_BUILD_DIR) + "/samples/release-notes.svg");
  ASSERT_FALSE(picture.empty());
  std::string problems;
  const std::vector<PictureCell> cells = readPicture(picture, problems);
  EXPECT_EQ(problems, "");
  std::string heading;
  // The third screen row from column 2 on, which leaves out the left border: the document's first
  // line, where the sample's heading must be.
  for (int column = 2; column <= kColumns; ++column) heading += cells[static_cast<std::size_t>(2 * kColumns + column - 1)].glyph;
  EXPECT_NE(heading.find("Lumarex 1.0 release notes"), std::string::npos) << heading;
  EXPECT_EQ(readFile(std::string(LUMAREX_SOURCE_DIR) + "/docs/release-notes.svg"), picture)
      << "docs/release-notes.svg is the picture of this build (cmake --build build --target update-first-screen)";
}

}  // namespace
}  // namespace lumarex
