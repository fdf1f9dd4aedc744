// lumarex-doc check: the report on broken documents, line by line, and its agreement with
// the viewer itself (its loader, and its drawing of the first screen) about which
// documents fail and with which error; and make's documents, which check finds clean
// and the loader reads back line for line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/support/temp_dir.h"
#include "base/errors.h"
#include "tools/common/document_check.h"
#include "tools/doc/make_document.h"
#include "tools/doc/show_document.h"

namespace lumarex {
namespace {

// Holds document bytes against checkDocument and against the viewer's own loading and drawing, all
// in one process. Tables of cases spell out the bytes and what must come of them. Where the viewer
// has its say, loaderError writes the bytes to a scratch file, loads it and leaves the tables in
// lastLoaded; drawingError then draws what that load left, so it has a meaning only after a load
// that succeeded. The tests of make send its output down the same path.
class Scratch : public lumarex::testing::TempDir {
 public:
  Scratch() : lumarex::testing::TempDir("doc-check") {}
};

// Binary mode keeps the line ends as they are in the file. A file that cannot be opened reads as
// the empty text, without an error of its own.
std::string readSource(const std::string& relative) {
  std::ifstream in(std::string(LUMAREX_SOURCE_DIR) + "/" + relative, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string describe(const CheckReport& report) {
  std::string out;
  for (const Finding& f : report.findings) {
    out += "  " + std::to_string(f.line) + (f.severity == Finding::error ? " error: " : " warning: ") + f.message + "\n";
  }
  return out.empty() ? "  (no findings)\n" : out;
}

// The tables the last load that succeeded filled.
const LineTables* lastLoaded = nullptr;

// The error the viewer's loader raises for the bytes, if any.
std::optional<int> loaderError(const Scratch& scratch, const std::string& bytes) {
  const std::string path = scratch.write("DOC.DOC", bytes);
  try {
    // Keeps the address of the loader's tables, not a copy. When the load throws, the pointer
    // still names the tables of an earlier load (or is null), so callers look at the returned
    // error before they use it.
    lastLoaded = &loadAsViewer(path);
  } catch (const ProgramError& error) {
    return error.code;
  }
  return std::nullopt;
}

// The error the viewer meets when it draws the first screen of the loaded document.
std::optional<int> drawingError() {
  // Takes no document: it draws what the last load left behind, so loaderError must have returned
  // nothing just before.
  try {
    drawFirstScreen();
  } catch (const ProgramError& error) {
    return error.code;
  }
  return std::nullopt;
}

struct Expected {
  int line;
  Finding::Severity severity;
  std::string fragment;  // a part of the message
};

struct BrokenCase {
  const char* what;
  std::string bytes;
  std::vector<Expected> findings;  // every finding, in order
};

// The parts are std::string so that a piece built with an explicit length keeps its NUL bytes; a
// plain literal would end at its first NUL.
std::string cat(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& part : parts) out += part;
  return out;
}

// 0xCF is 207, and a colour byte is 200 plus the colour: 207 - 200 = 7.
const std::string grey = "\xCF";  // colour byte of colour 7

TEST(CheckReport, BrokenDocumentsAreReportedLineByLine) {
  using S = Finding::Severity;
  // One character more than the 32767 the viewer keeps. As an announced line it is an error;
  // behind the announced lines it is only a warning.
  const std::string longLine(32768, 'x');
  const std::vector<BrokenCase> cases = {
      {"an empty file", "", {{0, S::error, "File on command line doesn't exist."}}},
      {"a file that begins with byte 26", "\x1a{1}\r\n", {{1, S::error, "error 62, \"Input past end of file\""}}},
      {"a file of NULs only", std::string(3, '\0'), {{1, S::error, "only NUL bytes"}}},
      {"a lone opening brace", "{\r\n" + grey + "a\r\n", {{1, S::error, "error 5, \"Illegal function call\""}}},
      {"an empty first line", "\r\n" + grey + "a\r\n", {{1, S::error, "error 5"}}},
      {"a count over 32767", "{40000}\r\n", {{1, S::error, "error 6, \"Overflow\""}}},
      {"a count of 0", "{0}\r\n", {{1, S::error, "error 9, \"Subscript out of range\""}}},
      {"no number", "{abc}\r\n", {{1, S::error, "gives 0 lines"}}},
      {"empty braces", "{}\r\n", {{1, S::error, "error 9"}}},
      {"a negative count", "{-4}\r\n", {{1, S::error, "gives -4 lines"}}},
      {"a space before the brace", " {1}\r\n" + grey + "a\r\n", {{1, S::error, "error 9"}}},
      {"fewer lines than announced", "{3}\r\n" + grey + "one\r\n" + grey + "two\r\n",
       {{4, S::error, "announces 3 lines, but the file ends after 2 document lines: the viewer stops with error 62"}}},
      {"byte 26 before the last line", "{2}\r\n" + grey + "a\r\n\x1a" + grey + "b\r\n",
       {{3, S::error, "at the end-of-file byte 26"}, {3, S::warning, "the 4 bytes after it are never read"}}},
      {"text after byte 26", "{1}\r\n" + grey + "a\r\n\x1arest", {{3, S::warning, "4 bytes after it"}}},
      {"a line without a colour byte", "{1}\r\nHi\r\n",
       {{2, S::error, "colour byte 72 gives colour -128; only bytes 200-231 (colours 0-31) can be drawn: the viewer "
                      "stops with error 5, \"Illegal function call\", when it draws this line (the line seems to "
                      "have no colour byte)"}}},
      {"a colour byte past 231", "{1}\r\n\xE8x\r\n", {{2, S::error, "gives colour 32"}}},
      {"a line wider than the pane", "{1}\r\n" + grey + std::string(79, 'x') + "\r\n",
       {{2, S::warning, "the text is 79 characters long; the pane shows 78 of them"}}},
      {"line feeds alone", "{2}\n" + grey + "a\n" + grey + "b\n",
       {{1, S::warning, "3 line feeds without a carriage return"}, {1, S::warning, "reads as 2 lines"},
        {2, S::error, "the file ends after 0 document lines"}}},
      {"a line feed inside a line", "{1}\r\n" + grey + "a\nb\r\n",
       {{2, S::warning, "1 line feed without"}, {2, S::warning, "code 10 (line feed) at column 2"},
        {2, S::warning, "the pane shows 1 of them"}}},
      {"NUL bytes", cat({"{1}\r\n", grey, "a", std::string(2, '\0'), "b\r\n"}), {{2, S::warning, "2 NUL bytes are dropped"}}},
      {"more lines than announced", "{1}\r\n" + grey + "a\r\n" + grey + "b\r\n" + grey + "c\r\n",
       {{3, S::warning, "2 more lines after the 1 announced"}}},
      {"a count line in another form", "[2.5]\r\n" + grey + "a\r\n" + grey + "b\r\n",
       {{1, S::warning, "reads as 2 lines; written plainly it is \"{2}\""}}},
      {"a space behind the count line", "{1} \r\n" + grey + "a\r\n", {{1, S::warning, "written plainly"}}},
      {"a tab in the text", "{1}\r\n" + grey + "a\tb\r\n", {{2, S::warning, "code 9 (tab) at column 2 acts as a control"}}},
      {"black text", "{1}\r\n\xC8hidden\r\n", {{2, S::warning, "colour 0 is black"}}},
      {"a line longer than the viewer keeps", "{1}\r\n" + grey + longLine + "\r\n",
       {{2, S::error, "longer than 32767 characters: the viewer stops with error 14, \"Out of string space\""}}},
      {"an over-long line after the announced ones", "{1}\r\n" + grey + "a\r\n" + longLine + "\r\n",
       {{3, S::warning, "at least 1 more line"}}},
  };
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.what);
    const CheckReport report = checkDocument(c.bytes);
    // Stops this test on a wrong number of findings, because the loop below indexes both lists
    // with the same i.
    ASSERT_EQ(report.findings.size(), c.findings.size()) << describe(report);
    for (std::size_t i = 0; i < c.findings.size(); ++i) {
      const Finding& found = report.findings[i];
      EXPECT_EQ(found.line, c.findings[i].line) << describe(report);
      EXPECT_EQ(found.severity, c.findings[i].severity) << describe(report);
      EXPECT_NE(found.message.find(c.findings[i].fragment), std::string::npos)
          << "wanted \"" << c.findings[i].fragment << "\" in:\n" << describe(report);
    }
    // The viewer must be said to fail exactly when the case lists an error; warnings alone leave
    // viewerFails false.
    const bool anyError = std::any_of(c.findings.begin(), c.findings.end(),
                                      [](const Expected& e) { return e.severity == S::error; });
    EXPECT_EQ(report.viewerFails(), anyError);
  }
}

TEST(CheckReport, CleanDocumentsHaveNoFindings) {
  // These sit on the edges of what is allowed: 78 characters just fill the pane, and 0xE7 is 231,
  // the colour byte of colour 31, the highest that can be drawn. Its literal is split because the
  // b of "blinking" would otherwise be read as another hex digit.
  const std::vector<std::string> clean = {
      "{1}\r\n" + grey + "hello\r\n",
      "{1}\r\n" + grey + "no final line end",
      "{3}\r\n\r\n      \r\n  " + grey + "  indented  \r\n",  // empty lines, spaces around
      "{1}\r\n" + grey + std::string(78, 'x') + "\r\n",
      "{2}\r" + grey + "a lone carriage return\r" + grey + "ends lines too\r",
      "{1}\r\n\xE7" "blinking white\r\n",
  };
  for (const std::string& bytes : clean) {
    SCOPED_TRACE(bytes.substr(0, 40));
    const CheckReport report = checkDocument(bytes);
    EXPECT_TRUE(report.findings.empty()) << describe(report);
  }
}

TEST(CheckReport, SplitsLinesByTheLoaderRules) {
  // After the count line comes colour byte, a, LF, CR, b, NUL, and then CR NUL LF as the line end.
  // The NUL after b counts for lines[1]. The one between CR and LF counts for the line that
  // follows, so lines[2] has 1 + 2 = 3 with the two at the end of the file, and those two do not
  // start a fourth line.
  const DocumentFile file = splitDocumentFile(cat({"{2}\r\n", grey, "a\n\rb", std::string(1, '\0'), std::string("\r\0\n", 3),
                                                   grey, "c\r\n", std::string(2, '\0')}));
  ASSERT_EQ(file.lines.size(), 3u);
  EXPECT_EQ(file.lines[1].text, grey + "a\n\rb") << "a carriage return after a lone line feed stays in the line";
  EXPECT_EQ(file.lines[1].loneLineFeeds, 1);
  EXPECT_EQ(file.lines[1].nulBytes, 1);
  EXPECT_EQ(file.lines[2].text, grey + "c") << "CR NUL LF is one line end";
  EXPECT_EQ(file.lines[2].nulBytes, 3) << "NULs behind the last line end are noted with the last line";
  EXPECT_FALSE(file.hasEndMark);
}

// The count lines that samples/edge-counts.txt explains, read as it says they are.
TEST(CheckReport, TheEdgeCountSampleTellsHowCountLinesRead) {
  struct CountCase {
    std::string countLine;
    int lines;
    int errorCode;
  };
  // Halves go to the even neighbour, so 2.5 gives 2 but 3.5 gives 4. Blanks between digits are
  // passed over, so " 1 2 " gives 12, and what stands behind the closing brace does not matter. A
  // blank before the brace does: " {12}" reads as 0.
  const std::vector<CountCase> cases = {
      {"{3}", 3, 0},      {"[5]", 5, 0},       {"{7}xyz", 7, 0},   {"{12} ", 12, 0},  {"{2.5}", 2, 0},
      {"{3.5}", 4, 0},    {"{ 1 2 }", 12, 0},  {"{1E2}", 100, 0},  {"{&H10}", 16, 0}, {"{&O10}", 8, 0},
      {" {12}", 0, 9},    {"{0}", 0, 9},       {"{}", 0, 9},       {"{abc}", 0, 9},   {"{-4}", -4, 9},
      {"{40000}", 0, 6},  {"{", 0, 5},
  };
  const std::string sample = readSource("samples/edge-counts.txt");
  for (const CountCase& c : cases) {
    SCOPED_TRACE("count line \"" + c.countLine + "\"");
    const CountReading reading = readCountLine(c.countLine);
    EXPECT_EQ(reading.errorCode, c.errorCode);
    // Errors 5 and 6 leave no count to compare, so the 0 those cases carry in the table is not
    // looked at. Error 9 does have one, such as -4.
    if (c.errorCode == 0 || c.errorCode == 9) {
      EXPECT_EQ(reading.lines, c.lines);
    }
  }
  // Ties the sample to the table above: dropping one of these count lines from the sample's text
  // fails here.
  for (const char* shown : {"{7}xyz", "{2.5}", "{ 1 2 }", "{1E2}", "{&H10}", "{40000}"}) {
    EXPECT_NE(sample.find(shown), std::string::npos) << shown << " is explained in the sample";
  }
}

// check and the viewer agree: a document check passes loads and draws; one that fails
// stops the viewer with the error check names, on loading or on drawing as check says.
TEST(CheckAgreesWithViewer, OnEveryBrokenAndCleanDocument) {
  const Scratch scratch;
  // Some of these differ in one detail that decides the outcome. "{3.5}" reads as 4 lines, so
  // three empty lines are one too few and four are enough. "{ 1 2 }" reads as 12, but the 36
  // letters after it hold no line end and make a single line, so the load runs out of input. The
  // runs of bare carriage returns give one empty line for each return.
  const std::vector<std::string> documents = {
      "\x1a{1}\r\n", std::string(3, '\0'), "{\r\n", "\r\n", "{40000}\r\n", "{0}\r\n", "{abc}\r\n", "{-4}\r\n",
      " {1}\r\n" + grey + "a\r\n", "{3}\r\n" + grey + "a\r\n" + grey + "b\r\n",
      "{2}\r\n" + grey + "a\r\n\x1a" + grey + "b\r\n", "{2}\n" + grey + "a\n" + grey + "b\n",
      "{1}\r\nHi\r\n", "{1}\r\n\xE8x\r\n", "{1}\r\n" + grey + std::string(32768, 'x') + "\r\n",
      "{1}\r\n" + grey + "hello\r\n", "[2.5]\r\n" + grey + "a\r\n" + grey + "b\r\n",
      "{ 1 2 }\r\n" + std::string(12 * 3, 'x'), "{&H3}\r\n\r\n\r\n\r\n", "{1E1}\r\n" + std::string(10, '\r'),
      "{7}xyz\r\n" + std::string(7, '\r'), "{3.5}\r\n\r\n\r\n\r\n", "{3.5}\r\n\r\n\r\n\r\n\r\n",
      cat({"{2}\r\n", grey, std::string("a\0\r\0\n", 5), grey, "b"}),
  };
  for (const std::string& bytes : documents) {
    SCOPED_TRACE(bytes.substr(0, 30));
    const CheckReport report = checkDocument(bytes);
    std::optional<int> expectedLoad;
    std::optional<int> expectedDraw;
    for (const Finding& f : report.findings) {
      // Only errors stop the viewer, so warnings predict nothing. An error found at drawing time
      // must not show up on loading, which is why the two expectations are kept apart; with no
      // error of a kind, that expectation stays empty and the viewer must succeed there.
      if (f.severity != Finding::error) continue;
      (f.whenDrawn ? expectedDraw : expectedLoad) = f.viewerError;
    }
    const std::optional<int> loaded = loaderError(scratch, bytes);
    EXPECT_EQ(loaded, expectedLoad) << describe(report);
    // After a failed load there is nothing new to draw, and lastLoaded would still name an earlier
    // document.
    if (loaded) continue;
    EXPECT_EQ(report.documentLines, lastLoaded->upperBound());
    // Every line of these documents is on the first screen.
    EXPECT_EQ(drawingError(), expectedDraw) << describe(report);
  }
}

// Text as people have it: a listing with colours, a log, a UTF-8 file with box drawing,
// the samples. make writes what check finds clean and the loader reads back.
TEST(MakeThenCheck, MadeDocumentsAreClean) {
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"welcome sample", readSource("samples/welcome.txt")},
      {"edge-count sample", readSource("samples/edge-counts.txt")},
      {"ls listing",
       "total 8\n\x1b[0m\x1b[01;34mbuild\x1b[0m\n\x1b[01;32mrun.sh\x1b[0m\n\x1b[01;36mlink\x1b[0m -> target\nplain.txt\n"},
      {"git log", "\x1b[33mcommit 0123abcd\x1b[m\x1b[33m (\x1b[m\x1b[1;36mHEAD -> \x1b[m\x1b[1;32mmain\x1b[m\x1b[33m)\x1b[m\n"
                  "Author: A Writer <a@example.org>\n\n    Fix the frame\t(really)\n"},
      {"grep", "\x1b[35m\x1b[Kfile.c\x1b[m\x1b[K\x1b[36m\x1b[K:\x1b[m\x1b[K  int \x1b[01;31m\x1b[Kmain\x1b[m\x1b[K(void)\n"},
      {"box drawing", "┌────────┐\n│ boxed  │\n└────────┘\n"},
      {"long lines", std::string(300, 'w') + "\n" + "word " + std::string(100, 'v') + "\n"},
      {"unmappable and broken", "日本語 \xff → • ▲\n"},
      {"empty", ""},
  };
  const Scratch scratch;
  for (const auto& [what, text] : texts) {
    SCOPED_TRACE(what);
    const MadeDocument made = makeDocument(text);
    const CheckReport report = checkDocument(made.bytes);
    EXPECT_TRUE(report.findings.empty()) << describe(report);
    EXPECT_EQ(report.documentLines, made.lineCount);
    // Must hold before lastLoaded is used: after a failed load it would describe the document of
    // the case before, or be null in the first.
    ASSERT_EQ(loaderError(scratch, made.bytes), std::nullopt);
    EXPECT_EQ(lastLoaded->upperBound(), made.lineCount);
  }
}

TEST(MakeThenLoad, TheLoaderReadsTheColoursAndGlyphsMakeWrote) {
  const Scratch scratch;
  // Each line is there for one rule: colour and box glyphs, an empty line, leading blanks ahead of
  // a colour change, and a tab with accented letters. The line feed at the end closes the fourth
  // line and does not start a fifth.
  const MadeDocument made = makeDocument("\x1b[31mred ┌─┐\x1b[0m\n\n   \x1b[1;34mindented blue\n\tété\n");
  ASSERT_EQ(loaderError(scratch, made.bytes), std::nullopt);
  const LineTables& lines = *lastLoaded;
  ASSERT_EQ(lines.upperBound(), 4);
  // Terminal red, SGR 31, is colour 4 here; the colour numbers follow the PC's order, not the
  // terminal's.
  EXPECT_EQ(lines.colour(1), 4);
  EXPECT_EQ(lines.text(1), "red \xDA\xC4\xBF");
  // An empty line is written without a colour byte, and the loader gives it colour 0 and no text.
  EXPECT_EQ(lines.colour(2), 0);
  EXPECT_EQ(lines.text(2), "");
  // Blue is colour 1 and bold adds 8, which makes 9. The three blanks before the escape sequence
  // belong to the line and stay in its text.
  EXPECT_EQ(lines.colour(3), 9);
  EXPECT_EQ(lines.text(3), "   indented blue");
  EXPECT_EQ(lines.colour(4), 9) << "a colour stays in force across line ends, as on a terminal";
  // The tab at the first column becomes 8 blanks, up to the next tab stop; 0x82 is the accented e
  // in code page 437.
  EXPECT_EQ(lines.text(4), "        \x82t\x82");
}

}  // namespace
}  // namespace lumarex
