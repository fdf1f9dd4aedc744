// Unit tests of the static frame: every cell of page 1 after drawFrame (codes and
// colours), the file-name label for short, long and overlong paths, the free-bytes
// figure, and presentPage's copy and line numbers.
#include "viewer/frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/console.h"
#include "base/errors.h"
#include "document/line_tables.h"
#include "tests/unit/viewer/page_dump.h"
#include "viewer/frame_label.h"

namespace lumarex {
namespace {

using test::overlay;

// Each vector holds one string per screen row and each string one character per column, so row r
// is at index r - 1. Colours are single hexadecimal digits, with F for 15.
struct FrameDumps {
  std::vector<std::string> codes, foregrounds, backgrounds;
};

// The frame without its label and free-bytes figure, as a picture (see codeStandIn).
FrameDumps bareFrame() {
  FrameDumps frame;
  // The title's 11 characters are 15 on 1, and the filler around them is 1 on 0. The codes and the
  // two colour rows must be changed together, since they describe the same cells.
  frame.codes.push_back("##################################Lumarex 1.0###################################");
  frame.foregrounds.push_back("1111111111111111111111111111111111FFFFFFFFFFF11111111111111111111111111111111111");
  frame.backgrounds.push_back("00000000000000000000000000000000001111111111100000000000000000000000000000000000");
  frame.codes.push_back("[------------------------------------------------------------------------------]");
  frame.foregrounds.push_back(std::string(80, '7'));
  frame.backgrounds.push_back(std::string(80, '0'));
  // These are the 21 text rows. Column 1 is the border in 7 on 0, and columns 2 to 80 are 0 on 7,
  // scroll bar included. The arrows stand on rows 3 and 23, the ones the viewer's pointer tests
  // accept.
  for (int row = 3; row <= 23; ++row) {
    const char bar = row == 3 ? '^' : row == 23 ? 'v' : ':';
    frame.codes.push_back("|" + std::string(78, '#') + bar);
    frame.foregrounds.push_back("7" + std::string(79, '0'));
    frame.backgrounds.push_back("0" + std::string(79, '7'));
  }
  frame.codes.push_back("{------------------------------------------------------------------------------}");
  frame.foregrounds.push_back(std::string(80, '7'));
  frame.backgrounds.push_back(std::string(80, '0'));
  frame.codes.push_back("###############################Press ESC to quit################################");
  frame.foregrounds.push_back("1111111111111111111111111111111FFFFFFFFFFFFFFFFF11111111111111111111111111111111");
  frame.backgrounds.push_back("00000000000000000000000000000001111111111111111100000000000000000000000000000000");
  return frame;
}

// The whole expected frame: the label on row 2 from `labelColumn` in 8 on 7, the
// free-bytes figure on row 25 ending in column 78 in 15 on 1.
FrameDumps expectedFrame(const std::string& label, int labelColumn, std::int64_t freeBytes) {
  // The picture is overwritten in place, codes and both colours over the same columns, so the
  // cells around the label keep the bare frame's values.
  FrameDumps frame = bareFrame();
  overlay(frame.codes[1], labelColumn, label);
  overlay(frame.foregrounds[1], labelColumn, std::string(label.size(), '8'));
  overlay(frame.backgrounds[1], labelColumn, std::string(label.size(), '7'));
  const std::string figure = std::to_string(freeBytes) + " b free";
  // Starting at 79 minus the length puts the last character in column 78: "0 b free" has 8
  // characters and fills columns 71 to 78.
  const int freeColumn = 79 - static_cast<int>(figure.size());
  overlay(frame.codes[24], freeColumn, figure);
  overlay(frame.foregrounds[24], freeColumn, std::string(figure.size(), 'F'));
  overlay(frame.backgrounds[24], freeColumn, std::string(figure.size(), '1'));
  return frame;
}

void expectDumpsEqual(const std::vector<std::string>& actual, const std::vector<std::string>& expected,
                      const char* what) {
  // A differing row count ends this helper before the loop can index past the shorter dump. It
  // leaves only the helper, so the calling test goes on to its next check.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t row = 0; row < actual.size(); ++row) {
    EXPECT_EQ(actual[row], expected[row]) << what << ", row " << row + 1;
  }
}

class FrameTest : public testing::Test {
 protected:
  // The console is shared by the whole program, so each test starts by replacing it with a fresh
  // one. Otherwise pages, colours and the active page would carry over from the test before.
  void SetUp() override { console() = TextConsole{}; }

  // The frame of a run without a mouse whose texts are the view path alone.
  static FrameText frameOf(std::string_view viewPath) {
    // The path is the only text counted as stored, so "DOC.TXT" leaves 7 bytes less than the full
    // capacity.
    return FrameText{viewPath, static_cast<std::int64_t>(kTextStoreCapacity - viewPath.size())};
  }

  void expectFrame(const std::string& label, int labelColumn, std::int64_t freeBytes) {
    const FrameDumps expected = expectedFrame(label, labelColumn, freeBytes);
    // The checks read page 1, where the frame is kept, and not the visible page 0.
    const Page& framePage = console().page(1);
    expectDumpsEqual(test::codeDump(framePage), expected.codes, "codes");
    expectDumpsEqual(test::foregroundDump(framePage), expected.foregrounds, "foregrounds");
    expectDumpsEqual(test::backgroundDump(framePage), expected.backgrounds, "backgrounds");
    expectDumpsEqual(test::blinkDump(framePage), std::vector<std::string>(25, std::string(80, '.')), "blink");
  }
};

TEST_F(FrameTest, EveryCellOfTheFramePageForEachLabelLength) {
  struct Case {
    const char* what;
    std::string viewPath;
    std::string label;
    int labelColumn;
  };
  const std::string path77 = "/" + std::string(72, 'd') + "/a.b";
  const std::string path78 = "/" + std::string(72, 'd') + "/ab.c";
  const std::string path100 = "/home/" + std::string(80, 'x') + "/documents/t.t";
  // A label is the path between two spaces, starting at column 40 - length / 2: the 14-character
  // path makes 16 characters and starts at 40 - 8 = 32. A path of 78 would need 80 columns, so it
  // is cut to "..." and its last 73 characters; substr(5) leaves 78 - 5 = 73, and substr(27) does
  // so for 100.
  const std::vector<Case> cases = {
      {"the temporary path", "C:\\Lumarex.831", " C:\\Lumarex.831 ", 32},
      {"an empty path", "", "  ", 39},
      {"a one-character path", "a", " a ", 39},
      {"a 77-character path reaches column 1", path77, " " + path77 + " ", 1},
      {"a 78-character path is shortened", path78, " ..." + path78.substr(5) + " ", 2},
      {"a 100-character path is shortened", path100, " ..." + path100.substr(27) + " ", 2},
      {"control bytes of a name are one glyph each", "/tmp/a\nb\tc\r\x1b\x07\x0c\x1d.DOC",
       " /tmp/a?b?c?????.DOC ", 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // GoogleTest runs SetUp once per test, not per case. Calling it again keeps one case's label
    // from being left on the page for the next.
    SetUp();
    const FrameText text = frameOf(c.viewPath);
    drawFrame(text, false);
    expectFrame(c.label, c.labelColumn, text.freeBytes);
  }
}

TEST_F(FrameTest, DrawsTheControlBytesOfANameAsTheirCodes) {
  const std::string name = "a\nb\x0b\x0c\r\x1e\x1f\t\x1b";
  drawFrame(frameOf(name), false);
  const Page& framePage = console().page(1);
  const int first = 40 - static_cast<int>((name.size() + 2) / 2) + 1;
  for (std::size_t i = 0; i < name.size(); ++i) {
    EXPECT_EQ(cellAt(framePage, 2, first + static_cast<int>(i)).code, static_cast<std::uint8_t>(name[i]))
        << "byte " << i;
  }
}

TEST_F(FrameTest, ShowsTheFrameAndLeavesThePagesAndColoursForTheViewer) {
  // The work page belongs to the viewer loop: the frame leaves it alone.
  setPages(2, 0);
  locate(10, 10);
  writeText("work page");
  setPages(0, 0);
  // This is a copy taken before drawing, so the later comparison would show any change to page 2.
  const Page workPage = console().page(2);

  drawFrame(frameOf("DOC.TXT"), false);

  EXPECT_EQ(console().page(0), console().page(1)) << "the visible page shows the frame";
  EXPECT_EQ(console().page(2), workPage);
  EXPECT_EQ(console().activePage(), 0);
  EXPECT_EQ(console().visiblePage(), 0);
  // The figure's 15 on 1 must not be the colours set last, or the viewer would inherit those
  // instead.
  EXPECT_EQ(console().foreground(), 8) << "the label's colours stay set";
  EXPECT_EQ(console().background(), 7);
}

TEST_F(FrameTest, FreeBytesFigureEndsInColumn78) {
  for (const std::int64_t freeBytes : {std::int64_t{0}, std::int64_t{7}, std::int64_t{kTextStoreCapacity}}) {
    SCOPED_TRACE("free bytes " + std::to_string(freeBytes));
    SetUp();
    drawFrame(FrameText{"DOC.TXT", freeBytes}, false);
    const std::string expected = std::to_string(freeBytes) + " b free";
    const Page& framePage = console().page(1);
    const std::string row25 = test::codeDump(framePage)[24];
    // The string index is one less than the column, so the slice that ends before index 78 ends in
    // column 78.
    EXPECT_EQ(row25.substr(78 - expected.size(), expected.size()), expected);
    EXPECT_EQ(row25.substr(78), "##") << "columns 79 and 80 keep their blocks";
  }
}

TEST(FrameLabel, PlacementByPathLength) {
  struct Case {
    std::size_t length;
    int column;
    std::size_t labelLength;
    bool shortened;
  };
  // The limit lies between 77 and 78: 77 characters make a label of 79 that fills columns 1 to 79.
  // Shortened labels are 1 + 3 + 73 + 1 = 78 long whatever the path's length, and run from column
  // 2 to 79.
  const std::vector<Case> cases = {
      {0, 39, 2, false},   {14, 32, 16, false}, {75, 2, 77, false},     {76, 1, 78, false},
      {77, 1, 79, false},  {78, 2, 78, true},   {79, 2, 78, true},      {100, 2, 78, true},
      {32767, 2, 78, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("path of " + std::to_string(c.length) + " characters");
    std::string path;
    // The running alphabet makes neighbouring positions differ, so a cut that is off by one
    // character does not match.
    for (std::size_t i = 0; i < c.length; ++i) path += static_cast<char>('a' + i % 26);
    const FrameLabel label = frameLabel(path);
    EXPECT_EQ(label.column, c.column);
    // This has to stop the test on a wrong length, because the lines below index into the text.
    ASSERT_EQ(label.text.size(), c.labelLength);
    EXPECT_EQ(label.text.front(), ' ');
    EXPECT_EQ(label.text.back(), ' ');
    EXPECT_GE(label.column, 1);
    EXPECT_LE(label.column + static_cast<int>(label.text.size()) - 1, 79) << "column 80 keeps its corner";
    if (c.shortened) {
      // The path's end, which names the file, stays.
      EXPECT_EQ(label.text.substr(1, 3), "...");
      EXPECT_EQ(label.text.substr(4, 73), path.substr(path.size() - 73));
    } else {
      EXPECT_EQ(label.text.substr(1, c.length), path);
    }
  }
}

class PresentPageTest : public FrameTest {};

TEST_F(PresentPageTest, WithoutAMouseItIsAPlainPageCopy) {
  setPages(2, 0);
  locate(5, 5);
  writeText("finished view");
  setPages(0, 0);
  // The line number is set beforehand so that the last check can tell whether presentPage puts it
  // back.
  checkpoint(47);
  presentPage(2, 0, false);
  EXPECT_EQ(console().page(0), console().page(2));
  EXPECT_EQ(currentLine(), 47) << "the caller's steps report their own line again";
}

TEST_F(PresentPageTest, AFailingCopyReportsLineZero) {
  checkpoint(47);
  try {
    // The line was 47 before the call, so the 0 in the error shows that the copy runs under a line
    // number of its own. If nothing is thrown, the next statement fails the test.
    presentPage(3, 0, false);
    FAIL() << "page 3 does not exist";
  } catch (const ProgramError& error) {
    EXPECT_EQ(error.code, 5);
    EXPECT_EQ(error.line, 0);
  }
}

}  // namespace
}  // namespace lumarex
