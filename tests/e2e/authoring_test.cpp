// End to end: documents made by lumarex-doc from real text (ANSI colours as ls prints
// them, UTF-8 box drawing) shown by the viewer in the right colours and glyphs; the
// welcome viewer that the build packs; and the viewer and tools installed into a fresh
// prefix, packing a viewer there that shows its document.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/fixtures.h"
#include "tests/e2e/harness.h"

namespace lumarex::e2e {
namespace {

// Runs a program to its end without a terminal and hands back its status and both outputs for the
// caller to check. One time limit covers every use, from converting a few lines to a whole cmake
// --install.
PlainRun runTool(const std::string& program, std::vector<std::string> arguments, const std::string& workingDirectory = {}) {
  Launch launch;
  launch.program = program;
  launch.arguments = std::move(arguments);
  launch.workingDirectory = workingDirectory;
  return runWithoutTerminal(launch, Duration{120000});
}

std::string documentTool() { return buildDirectory() + "/lumarex-doc"; }

// Makes a document from the text with lumarex-doc make and gives its path.
std::string makeDocument(const TempDir& dir, const std::string& name, const std::string& text) {
  // The source takes the document's name plus ".txt", so COLOURS.DOC is made from COLOURS.DOC.txt
  // and the two cannot collide in the directory.
  const std::string source = dir.write(name + ".txt", text);
  const PlainRun made = runTool(documentTool(), {"make", source, "-o", dir.file(name)});
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function gives a
  // string. After a failed make the path still goes back, and the caller's viewer then fails on it
  // too.
  EXPECT_EQ(made.status, ExitStatus::exitCode(0)) << made.standardError;
  return dir.file(name);
}

// The text stands on the row from the column on, every glyph but the blanks in the
// console colour.
::testing::AssertionResult showsInColour(const Session& session, int row, int column, const std::string& text,
                                         int consoleColour) {
  // Bytes and columns advance separately: i moves by a glyph's UTF-8 length, cellColumn by one
  // cell, so every glyph is taken to be one cell wide.
  int cellColumn = column;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence's length: "é" starts with 0xC3 and takes 2 bytes, "─"
    // starts with 0xE2 and takes 3. The text must be valid UTF-8.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::string glyph = text.substr(i, length);
    const Cell cell = session.cell(row, cellColumn);
    // A blank in the text is skipped whole, so neither the cell's glyph nor its colour is tested
    // there. Callers give console colour numbers, which are converted because the session's cells
    // hold ANSI indexes: red is 4 on the console and 1 in ANSI.
    if (glyph != " " && (cell.glyph != glyph || cell.foreground != ansiIndexOfConsoleColour(consoleColour))) {
      return ::testing::AssertionFailure() << "row " << row << ", column " << cellColumn << ": wanted " << glyph
                                           << " in colour " << consoleColour << ", found " << describe(cell) << "\n"
                                           << session.dump();
    }
    i += length;
    ++cellColumn;
  }
  return ::testing::AssertionSuccess();
}

TEST(Authoring, MadeDocumentShowsWithItsColoursAndGlyphs) {
  TempDir dir;
  const std::string document = makeDocument(
      dir, "COLOURS.DOC",
      "\x1b[31mred line\x1b[0m\n"
      "┌──────┐ plain box\n"
      "│ é ½ ░│\n"
      "└──────┘\n"
      "\n"
      "    \x1b[1;32mindented bright green\x1b[0m\n"
      "\x1b[38;5;14mlight cyan\x1b[0m\t(tab)\n");
  Session session(viewing({document}));
  // The wait has to come first: showsInColour looks at the screen once and does not wait. The
  // document's first line stands on row 3 from column 2, so its line n is expected on row n + 2.
  ASSERT_TRUE(session.waitForTextAt(3, 2, "red line"));
  EXPECT_TRUE(showsInColour(session, 3, 2, "red line", 4));
  EXPECT_TRUE(showsInColour(session, 4, 2, "┌──────┐ plain box", 7));
  EXPECT_TRUE(showsInColour(session, 5, 2, "│ é ½ ░│", 7));
  EXPECT_TRUE(showsInColour(session, 6, 2, "└──────┘", 7));
  // The empty fifth line takes row 7, which puts this sixth line on row 8. Bold turns green (2)
  // into light green (10).
  EXPECT_TRUE(showsInColour(session, 8, 2, "    indented bright green", 10));
  // The tab runs to the next multiple of eight: "light cyan" fills 10 columns, so 6 blanks lead to
  // column 16 of the text. "(tab)" is expected in light cyan as well, although the reset comes
  // before it.
  EXPECT_TRUE(showsInColour(session, 9, 2, "light cyan      (tab)", 11));
  session.sendKey(Key::escape);
  EXPECT_TRUE(session.exitsWith(ExitStatus::exitCode(0)));
}

// A document made from Markdown, viewed: the heading in its colour over its rule, the
// paragraph filled to the pane, the list's bullets, the table's box glyphs, the code in
// its colour, the link's number.
TEST(Authoring, MarkdownDocumentShowsLaidOutForThePane) {
  TempDir dir;
  const std::string source = dir.write("NOTES.md",
                                        "# Notes\n\n"
                                        "A paragraph written with short\nlines, filled again, with a [link](https://example.org/x).\n\n"
                                        "- one\n- two\n\n"
                                        "| a | b |\n|---|--:|\n| x | 10 |\n\n"
                                        "```\ncode\n```\n");
  const PlainRun made = runTool(documentTool(), {"make", source, "-o", dir.file("NOTES.DOC")});
  ASSERT_EQ(made.status, ExitStatus::exitCode(0)) << made.standardError;
  Session session(viewing({dir.file("NOTES.DOC")}));
  ASSERT_TRUE(session.waitForTextAt(3, 2, "Notes"));
  EXPECT_TRUE(showsInColour(session, 3, 2, "Notes", 14));
  // The rule is as long as the heading, five glyphs for "Notes".
  EXPECT_TRUE(showsInColour(session, 4, 2, "═════", 14));
  // The source's line break after "short" has become a blank, and the link's address has given way
  // to [1], which the list under "Links" resolves on row 20.
  EXPECT_TRUE(showsInColour(session, 6, 2, "A paragraph written with short lines, filled again, with a link[1].", 7));
  EXPECT_TRUE(showsInColour(session, 8, 2, "■ one", 7));
  EXPECT_TRUE(showsInColour(session, 9, 2, "■ two", 7));
  EXPECT_TRUE(showsInColour(session, 11, 2, "┌───┬────┐", 7));
  // Column b is two wide because of "10", and "--:" aligns it right, so the "b" stands over the
  // "0". Row 13, the line between header and body, is not checked.
  EXPECT_TRUE(showsInColour(session, 12, 2, "│ a │  b │", 15));
  EXPECT_TRUE(showsInColour(session, 14, 2, "│ x │ 10 │", 7));
  EXPECT_TRUE(showsInColour(session, 17, 2, "code", 3));
  EXPECT_TRUE(showsInColour(session, 19, 2, "Links", 11));
  EXPECT_TRUE(showsInColour(session, 20, 2, "[1] https://example.org/x", 7));
  session.sendKey(Key::escape);
  EXPECT_TRUE(session.exitsWith(ExitStatus::exitCode(0)));
}

TEST(Authoring, ListingFromLsKeepsItsColours) {
  TempDir dir;
  // The listed folder is separate from the directory that receives listing.txt, so the listing
  // does not contain its own output file.
  const std::string listed = dir.path() + "/listed";
  ASSERT_EQ(mkdir(listed.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((listed + "/folder").c_str(), 0755), 0);
  dir.write("listed/run.sh", "#!/bin/sh\n", 0755);
  dir.write("listed/notes.txt", "notes\n");
  Launch ls;
  ls.program = "/bin/sh";
  // The output goes to a file, where ls would drop its colours without --color=always. LS_COLORS
  // fixes them whatever the user's own settings are, and the two paths arrive as $0 and $1, so
  // they need no quoting inside the script.
  ls.arguments = {"-c", "LS_COLORS='di=01;34:ex=01;32:fi=0' ls --color=always -1 \"$0\" > \"$1\"", listed,
                  dir.file("listing.txt")};
  ASSERT_EQ(runWithoutTerminal(ls).status, ExitStatus::exitCode(0));
  const PlainRun made = runTool(documentTool(), {"make", dir.file("listing.txt"), "-o", dir.file("LIST.DOC")});
  ASSERT_EQ(made.status, ExitStatus::exitCode(0)) << made.standardError;

  Session session(viewing({dir.file("LIST.DOC")}));
  ASSERT_TRUE(session.waitForTextAt(3, 2, "folder"));
  EXPECT_TRUE(showsInColour(session, 3, 2, "folder", 9)) << "bold blue is light blue";
  EXPECT_TRUE(showsInColour(session, 4, 2, "notes.txt", 7));
  EXPECT_TRUE(showsInColour(session, 5, 2, "run.sh", 10)) << "bold green is light green";
  session.sendKey(Key::escape);
  EXPECT_TRUE(session.exitsWith(ExitStatus::exitCode(0)));
}

TEST(Authoring, WelcomeViewerShowsTheWelcomeDocument) {
  Launch launch;
  launch.program = buildDirectory() + "/lumarex-welcome";
  Session session(launch);
  ASSERT_TRUE(session.waitForText(5, "Welcome to Lumarex 1.0"));
  EXPECT_TRUE(session.waitForText(2, "Lumarex.831"));
  // A single cell in the middle of the row stands for the title's colour, so this holds only while
  // the title covers column 40.
  EXPECT_EQ(session.cell(5, 40).foreground, ansiIndexOfConsoleColour(11));
  session.sendKey(Key::pageDown);
  // The view starts at ynow = 1 and a page is 20 lines, hence 21. The welcome document must stay
  // long enough to scroll that far.
  EXPECT_TRUE(session.waitForText(25, "ynow = 21"));
  session.sendKey(Key::escape);
  EXPECT_TRUE(session.exitsWith(ExitStatus::exitCode(0)));
}

TEST(Authoring, InstalledToolsPackAViewerThatShowsItsDocument) {
  TempDir dir;
  const std::string prefix = dir.path() + "/prefix";
  // The shell finds cmake on the PATH, and exec makes the status cmake's own. The build directory
  // is $0 and the fresh prefix $1.
  const PlainRun install = runTool("/bin/sh", {"-c", "exec cmake --install \"$0\" --prefix \"$1\"", buildDirectory(), prefix});
  ASSERT_EQ(install.status, ExitStatus::exitCode(0)) << install.standardOutput << install.standardError;
  const std::string bin = prefix + "/bin";

  const std::string source = dir.write("notes.txt", "\x1b[93mInstalled notes\x1b[0m\n╔══╗ from the prefix\n");
  // Both tools are run from the prefix, not from the build directory, so a program left out of the
  // install rules fails the test here.
  const PlainRun made = runTool(bin + "/lumarex-doc", {"make", source, "-o", dir.file("NOTES.DOC")});
  ASSERT_EQ(made.status, ExitStatus::exitCode(0)) << made.standardError;
  // No --viewer: lumarex-pack copies the viewer installed beside it.
  const PlainRun packed = runTool(bin + "/lumarex-pack", {dir.file("notes-viewer"), dir.file("NOTES.DOC")});
  ASSERT_EQ(packed.status, ExitStatus::exitCode(0)) << packed.standardError;

  Launch launch;
  // The packed file is itself the program and gets no arguments, so the text on the screen can
  // come only from the document it carries.
  launch.program = dir.file("notes-viewer");
  Session session(launch);
  ASSERT_TRUE(session.waitForTextAt(3, 2, "Installed notes"));
  // Code 93 is bright yellow, console colour 14; the second line follows the reset and is expected
  // in the default 7.
  EXPECT_TRUE(showsInColour(session, 3, 2, "Installed notes", 14));
  EXPECT_TRUE(showsInColour(session, 4, 2, "╔══╗ from the prefix", 7));
  EXPECT_TRUE(session.waitForText(2, "Lumarex.831")) << "shown from the staging file";
  session.sendKey(Key::escape);
  EXPECT_TRUE(session.exitsWith(ExitStatus::exitCode(0)));
}

}  // namespace
}  // namespace lumarex::e2e
