// The welcome document's first screen, cell by cell, against the copy kept in golden/
// (at 80x25, 120x40, and the 80x24 and 80x23 that leave frame rows out):
// every glyph, colour and attribute the terminal holds once the first view is up, so a
// change to the frame, the view or the way cells reach the terminal shows as a diff of
// that file. LUMAREX_UPDATE_GOLDEN=1 writes the files afresh instead of comparing.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/corner.h"
#include "tests/e2e/harness.h"

namespace lumarex::e2e {
namespace {

// A palette index as the console colour (hex digit 0-F) that the viewer sent it for;
// '-' for the terminal's default, '?' for anything the console has no name for.
char colourDigit(int index) {
  if (index == defaultColour) return '-';
  if (index < 0 || index > 15) return '?';
  return "0123456789ABCDEF"[ansiIndexOfConsoleColour(index)];  // the mapping is its own inverse
}

// A cell's attributes in one character: e erased, b blink, B bold, r reverse, u
// underline, several as '*', none '.'.
char attributeMark(const Cell& cell) {
  std::string marks;
  if (cell.erased()) marks += 'e';
  if (cell.blink) marks += 'b';
  if (cell.bold) marks += 'B';
  if (cell.reverse) marks += 'r';
  if (cell.underline) marks += 'u';
  if (marks.empty()) return '.';
  return marks.size() == 1 ? marks[0] : '*';
}

// The screen as text: four blocks of numbered rows (glyphs, foregrounds, backgrounds,
// attributes), then whether the cursor shows.
std::string screenDump(const Session& session) {
  std::ostringstream out;
  auto block = [&](const char* title, auto&& cellText) {
    out << title << "\n";
    for (int row = 1; row <= session.rows(); ++row) {
      char number[16];
      std::snprintf(number, sizeof number, "%2d|", row);
      out << number;
      for (int column = 1; column <= session.columns(); ++column) out << cellText(session.cell(row, column));
      out << "|\n";
    }
  };
  block("glyphs (an erased cell as a blank)", [](const Cell& c) { return c.erased() ? std::string(" ") : c.glyph; });
  block("foreground (console colour, - the terminal's default)",
        [](const Cell& c) { return std::string(1, colourDigit(c.foreground)); });
  block("background", [](const Cell& c) { return std::string(1, colourDigit(c.background)); });
  block("attributes (e erased, b blink, B bold, r reverse, u underline, * several, . none)",
        [](const Cell& c) { return std::string(1, attributeMark(c)); });
  out << "cursor " << (session.cursorVisible() ? "shown" : "hidden") << "\n";
  return out.str();
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines that differ, each as the kept and the shown form.
std::string differences(const std::string& kept, const std::string& shown) {
  const std::vector<std::string> a = linesOf(kept);
  const std::vector<std::string> b = linesOf(shown);
  std::ostringstream out;
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::string was = i < a.size() ? a[i] : "(no line)";
    const std::string now = i < b.size() ? b[i] : "(no line)";
    if (was != now) out << "line " << i + 1 << "\n  kept:  " << was << "\n  shown: " << now << "\n";
  }
  return out.str();
}

bool updating() {
  const char* update = std::getenv("LUMAREX_UPDATE_GOLDEN");
  return update != nullptr && std::string(update) == "1";
}

// `lumarex WELCOME.DOC` from the build's samples folder, so that the frame's label and
// the free-bytes figure are the same on every machine.
void expectFirstScreen(int rows, int columns) {
  const std::string name = "welcome-" + std::to_string(columns) + "x" + std::to_string(rows) + ".txt";
  SCOPED_TRACE(name);
  Launch launch = viewing({"WELCOME.DOC"});
  launch.workingDirectory = buildDirectory() + "/samples";
  launch.rows = rows;
  launch.columns = columns;
  Session session(launch);
  ASSERT_TRUE(waitForReadout(session, 1));
  const std::string shown = screenDump(session);
  session.sendKey(Key::escape);
  EXPECT_TRUE(session.exitsWith(ExitStatus::exitCode(0)));

  const std::string path = sourceDirectory() + "/tests/e2e/golden/" + name;
  if (updating()) {
    std::ofstream(path, std::ios::binary) << shown;
    std::printf("wrote %s\n", path.c_str());
    return;
  }
  const std::string kept = readWhole(path);
  ASSERT_FALSE(kept.empty()) << path << " is missing; LUMAREX_UPDATE_GOLDEN=1 writes it";
  EXPECT_TRUE(kept == shown) << "the first screen differs from " << path << "\n"
                             << differences(kept, shown) << "(LUMAREX_UPDATE_GOLDEN=1 writes it afresh)";
}

TEST(GoldenFirstScreen, WelcomeDocumentAt80x25) { expectFirstScreen(25, 80); }

TEST(GoldenFirstScreen, WelcomeDocumentAt120x40) { expectFirstScreen(40, 120); }

// Without the title bar; without the bottom border too.
TEST(GoldenFirstScreen, WelcomeDocumentAt80x24) { expectFirstScreen(24, 80); }

TEST(GoldenFirstScreen, WelcomeDocumentAt80x23) { expectFirstScreen(23, 80); }

}  // namespace
}  // namespace lumarex::e2e
