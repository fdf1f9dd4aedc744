// End to end: the frame and the viewer loop in the real viewer. The first screen cell by
// cell (glyphs and colours), scrolling by PgDn, PgUp, Down and Up, the left button held
// on the scroll bar's arrows and beside them, the right button, Esc while the button is
// held, long lines at the pane's edge, a bad colour's error report and key wait, the
// credits and exit status 0. The scrolling runs at 80x25 and side by side in larger
// terminals (resized too), whose 80x25 corner must look the same after every step, and
// in 80x24 and 80x23 ones, whose rows must look as the frame's rows they show.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/extended.h"
#include "tests/e2e/corner.h"
#include "tests/e2e/fixtures.h"
#include "tests/e2e/harness.h"

namespace lumarex::e2e {
namespace {

// The glyphs of the codes the frame and these documents use.
std::string glyphOf(unsigned char code) {
  switch (code) {
    case 219: return "\u2588";
    case 196: return "\u2500";
    case 179: return "\u2502";
    case 218: return "\u250C";
    case 191: return "\u2510";
    case 192: return "\u2514";
    case 217: return "\u2518";
    case 24: return "\u2191";
    case 25: return "\u2193";
    case 176: return "\u2591";
    case 0x82: return "\u00E9";
    case 0x9C: return "\u00A3";
    case 0xE1: return "\u00DF";
    default: return std::string(1, static_cast<char>(code));
  }
}

// What one cell must show: a code page 437 code in console colours.
struct Expected {
  unsigned char code = 32;
  int foreground = 7;
  int background = 0;
  bool blink = false;
};

using ExpectedScreen = std::vector<std::vector<Expected>>;  // [row - 1][column - 1]

void put(ExpectedScreen& screen, int row, int column, const std::string& text, int foreground,
         int background, bool blink = false) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    screen[row - 1][column - 1 + i] = Expected{static_cast<unsigned char>(text[i]), foreground, background, blink};
  }
}

// The frame as it must look, without the label and the free-bytes figure.
ExpectedScreen frame() {
  ExpectedScreen screen(25, std::vector<Expected>(80));
  put(screen, 1, 1, std::string(80, '\xDB'), 1, 0);
  put(screen, 1, 35, "Lumarex 1.0", 15, 1);
  put(screen, 2, 1, "\xDA" + std::string(78, '\xC4') + "\xBF", 7, 0);
  for (int row = 3; row <= 23; ++row) {
    put(screen, row, 1, "\xB3", 7, 0);
    put(screen, row, 2, std::string(78, '\xDB'), 0, 7);
    put(screen, row, 80, row == 3 ? "\x18" : row == 23 ? "\x19" : "\xB0", 0, 7);
  }
  put(screen, 24, 1, "\xC0" + std::string(78, '\xC4') + "\xD9", 7, 0);
  put(screen, 25, 1, std::string(80, '\xDB'), 1, 0);
  put(screen, 25, 32, "Press ESC to quit", 15, 1);
  return screen;
}

// Compares one cell: glyph and colours; a full block by the colour it shows, a blank by
// its background alone, as the terminal may draw either way.
::testing::AssertionResult cellMatches(const Session& session, int row, int column, const Expected& e) {
  const Cell cell = session.cell(row, column);
  auto failure = [&] {
    return ::testing::AssertionFailure() << "row " << row << ", column " << column << ": expected code "
                                         << int{e.code} << " in " << e.foreground << " on " << e.background
                                         << (e.blink ? " blinking" : "") << ", shows " << describe(cell);
  };
  if (e.code == 219) {
    if (blockColour(cell) != ansiIndexOfConsoleColour(e.foreground)) return failure();
    return ::testing::AssertionSuccess();
  }
  if (e.code == 32) {
    if (!cell.blank() || cell.background != ansiIndexOfConsoleColour(e.background)) return failure();
    return ::testing::AssertionSuccess();
  }
  if (cell.glyph != glyphOf(e.code) || cell.foreground != ansiIndexOfConsoleColour(e.foreground) ||
      cell.background != ansiIndexOfConsoleColour(e.background) || cell.blink != e.blink) {
    return failure();
  }
  return ::testing::AssertionSuccess();
}

// The frame's rows fromRow..toRow, each where the terminal shows it (rows it leaves out
// are not looked for).
void expectScreen(const Session& session, const ExpectedScreen& expected, int fromRow, int toRow) {
  int failures = 0;
  for (int row = fromRow; row <= toRow; ++row) {
    const int shownRow = frameRowOn(session.rows(), row);
    if (shownRow == 0) continue;
    for (int column = 1; column <= 80; ++column) {
      auto match = cellMatches(session, shownRow, column, expected[row - 1][column - 1]);
      if (!match && ++failures <= 10) ADD_FAILURE() << match.message();
    }
  }
  if (failures > 0) ADD_FAILURE() << failures << " cells differ\n" << session.dump();
}

std::string readOut(int ynow) { return "ynow = " + std::to_string(ynow) + " "; }

// A pane row that shows exactly this text from column 2, the empty pane after it.
bool paneRowShows(const Session& session, int row, const std::string& text) {
  const int length = static_cast<int>(text.size());
  return session.textAt(row, 2, length) == text &&
         blockColour(session.cell(row, 2 + length)) == ansiIndexOfConsoleColour(0);
}

// Waits until the view from line ynow is on the screen: the read-out, the pane's first
// row and the thumb, all from the same drawing; rows are the frame's, wherever the
// terminal shows them.
::testing::AssertionResult waitForView(Session& session, int ynow, const std::string& firstRow, int thumbRow) {
  return session.waitForScreen(
      [&](const Session& s) {
        auto on = [&s](int frameRow) { return frameRowOn(s.rows(), frameRow); };
        if (s.textAt(on(25), 1, static_cast<int>(readOut(ynow).size())) != readOut(ynow)) return false;
        if (!paneRowShows(s, on(3), firstRow)) return false;
        for (int row = 4; row <= 22; ++row) {
          const bool thumb = s.cell(on(row), 80).character == U'\u2588';
          if (thumb != (row == thumbRow)) return false;
        }
        return true;
      },
      "the view from line " + std::to_string(ynow) + " with the thumb at row " + std::to_string(thumbRow));
}

::testing::AssertionResult waitForLine(Session& session, int ynow, int thumbRow) {
  return waitForView(session, ynow, "Line " + std::to_string(ynow), thumbRow);
}

Launch viewingAt(const std::string& path, int rows) {
  Launch launch = viewing({path});
  launch.rows = rows;
  return launch;
}

// Starts the viewer on a document, in an 80-column terminal of `rows` rows.
struct Viewing {
  explicit Viewing(const std::vector<DocumentLine>& lines, int rows = 25)
      : path(writeDocument(dir, "doc.txt", lines)), session(viewingAt(path, rows)) {}
  TempDir dir;
  std::string path;
  Session session;
};

// The sizes the screen tests run at: the whole frame, and without its title bar and
// bottom border.
constexpr int kScreenRows[] = {25, 24, 23};

// Esc, then the credits, exit status 0 and the terminal as it was; at every size the
// credits stand from the top row.
void quitWithCredits(Session& session) {
  session.sendKey(Key::escape);
  ASSERT_TRUE(session.waitForText(7, "CHECK IT OUT!")) << session.dump();
  ASSERT_TRUE(session.exitsWith(ExitStatus::exitCode(0))) << session.dump();
  EXPECT_TRUE(session.terminalRestored());
}

// Lets the viewer run a good number of passes: a held button is served every few dozen
// milliseconds, so anything it were to scroll would show by then. Then takes in what it
// wrote, so that the next look at the screen is not at an older one.
void letPassesRun(Session& session) {
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  session.running();
}

// The viewer on one document in an 80x25 terminal and, beside it, in a larger one, as
// most terminals are, and in the 80x24 and 80x23 ones that leave the title bar and the
// bottom border out: all get the same input, and every view is waited for in each and
// must then look the same in the larger one's 80x25 corner, and in each row of the
// shorter ones as in the frame's row it shows, with nothing drawn outside.
class SideBySide {
 public:
  explicit SideBySide(const std::vector<DocumentLine>& lines, int rows = 40, int columns = 120)
      : path_(writeDocument(dir_, "doc.txt", lines)), exact_(viewing({path_})), larger_(launchAt(rows, columns)),
        rows24_(launchAt(24, 80)), rows23_(launchAt(23, 80)) {}

  // The 80x25 run, for the checks of its own screen, and the others.
  Session& exact() { return exact_; }
  Session& larger() { return larger_; }

  void sendKey(Key key, KeyForm form = KeyForm::csi) {
    for (Session* session : all()) session->sendKey(key, form);
  }
  void send(std::string_view bytes) {
    for (Session* session : all()) session->send(bytes);
  }
  // At the frame's row, wherever each terminal shows it.
  ::testing::AssertionResult sendMouse(MouseAction action, MouseButton button, int row, int column) {
    for (Session* session : all()) {
      const int shownRow = frameRowOn(session->rows(), row);
      if (shownRow == 0) continue;  // a row the terminal leaves out
      if (auto sent = session->sendMouse(action, button, shownRow, column); !sent) return sent;
    }
    return ::testing::AssertionSuccess();
  }

  // The view from line ynow with the thumb at its row, in every terminal alike.
  ::testing::AssertionResult waitForLine(int ynow, int thumbRow);
  void lettingPassesRun() {
    letPassesRun(exact_);
    for (Session* session : all()) session->running();
  }
  void quitWithCredits() {
    for (Session* session : all()) lumarex::e2e::quitWithCredits(*session);
  }

 private:
  Launch launchAt(int rows, int columns) const {
    Launch launch = viewing({path_});
    launch.rows = rows;
    launch.columns = columns;
    return launch;
  }
  std::array<Session*, 4> all() { return {&exact_, &larger_, &rows24_, &rows23_}; }

  TempDir dir_;
  std::string path_;
  Session exact_;
  Session larger_;
  Session rows24_;
  Session rows23_;
};

::testing::AssertionResult SideBySide::waitForLine(int ynow, int thumbRow) {
  for (Session* session : all()) {
    if (auto shown = lumarex::e2e::waitForLine(*session, ynow, thumbRow); !shown) {
      return shown << " at " << session->columns() << "x" << session->rows() << "\n" << session->dump();
    }
  }
  for (Session* session : all()) {
    if (session == &exact_) continue;
    if (const std::string difference = firstCornerDifference(exact_, *session); !difference.empty()) {
      return ::testing::AssertionFailure() << "the frame differs: " << difference << "\n" << session->dump();
    }
    if (const std::string outside = firstCellOutsideTheScreen(*session); !outside.empty()) {
      return ::testing::AssertionFailure() << "drawn outside the screen: " << outside << "\n" << session->dump();
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(ViewerScreen, FirstScreenEveryCellGlyphAndColour) {
  std::vector<DocumentLine> lines;
  for (int i = 1; i <= 30; ++i) lines.push_back({(i - 1) % 32, "Line " + std::to_string(i)});
  lines[1].text = "Caf\x82 \x9c" "5 \xe1";  // line 2: code page 437 letters
  for (const int rows : kScreenRows) {
  SCOPED_TRACE("80x" + std::to_string(rows));
  Viewing run(lines, rows);
  ASSERT_TRUE(waitForLine(run.session, 1, 4)) << run.session.dump();

  ExpectedScreen expected = frame();
  const std::string label = " " + run.path + " ";
  ASSERT_LE(label.size(), 79u) << "the test's path is too long for a centred label";
  put(expected, 2, 40 - static_cast<int>(label.size() / 2), label, 8, 7);
  for (int i = 1; i <= 21; ++i) {
    const int colour = lines[i - 1].colour;
    put(expected, 2 + i, 2, lines[i - 1].text, colour % 16, 0, colour >= 16);
  }
  put(expected, 4, 80, "\xDB", 15, 0);  // the thumb
  put(expected, 25, 1, readOut(1), 15, 1);
  expectScreen(run.session, expected, 1, 24);

  // Row 25: the read-out, the help text, and the free-bytes figure ending in column 78.
  const int statusRow = frameRowOn(rows, 25);
  const std::string status = run.session.rowText(statusRow);
  const std::string freeMark = " b free";
  const std::size_t markAt = status.find(freeMark);
  ASSERT_NE(markAt, std::string::npos) << run.session.dump();
  // The status row is all one-cell glyphs up to the mark: blocks are three bytes each.
  const std::string beforeMark = run.session.textAt(statusRow, 1, 78 - static_cast<int>(freeMark.size()));
  std::size_t digits = 0;
  while (digits < beforeMark.size() && std::isdigit(static_cast<unsigned char>(beforeMark[beforeMark.size() - 1 - digits]))) ++digits;
  ASSERT_GT(digits, 0u) << "the figure's digits stand right before \" b free\"\n" << run.session.dump();
  ASSERT_EQ(run.session.textAt(statusRow, 79 - static_cast<int>(freeMark.size()), static_cast<int>(freeMark.size())), freeMark);
  const std::string figure = beforeMark.substr(beforeMark.size() - digits) + freeMark;
  put(expected, 25, 79 - static_cast<int>(figure.size()), figure, 15, 1);
  expectScreen(run.session, expected, 25, 25);

  quitWithCredits(run.session);
  }
}

// A name's control bytes are part of the label like any other byte: a line feed, a
// tab, a beep and Esc each show as their glyph in the top border, which stays whole,
// and the pane below stays in place.
TEST(ViewerScreen, ControlBytesOfTheNameShowAsGlyphsInTheBorder) {
  TempDir dir;
  const std::string path = writeDocument(dir, "a\nb\tc\ad\x1b" "e.DOC", numberedLines(30));
  const std::string label = " " + dir.path() + "/a\u25D9b\u25CBc\u2022d\u2190e.DOC ";
  const int length = static_cast<int>(dir.path().size() + 16);
  ASSERT_LE(length, 79) << "the test's path is too long for a centred label";
  const int column = 40 - length / 2;
  for (const auto& [rows, columns] : {std::pair{25, 80}, std::pair{24, 80}, std::pair{23, 80}, std::pair{40, 120}}) {
    SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
    Launch launch = viewing({path});
    launch.rows = rows;
    launch.columns = columns;
    Session session(launch);
    ASSERT_TRUE(waitForLine(session, 1, 4)) << session.dump();
    const int border = frameRowOn(rows, 2);
    EXPECT_EQ(session.textAt(border, column, length), label) << session.dump();
    EXPECT_EQ(session.textAt(border, 1, 1), "\u250C") << session.dump();
    EXPECT_EQ(session.textAt(border, 80, 1), "\u2510") << session.dump();
    for (int row = 3; row <= 23; ++row) {
      EXPECT_EQ(session.textAt(frameRowOn(rows, row), 1, 1), "\u2502") << "row " << row << "\n" << session.dump();
    }
    EXPECT_TRUE(paneRowShows(session, frameRowOn(rows, 3), "Line 1")) << session.dump();
    quitWithCredits(session);
  }
}

TEST(ViewerScreen, ShortDocumentKeepsTheEmptyPaneAndIgnoresTheArrows) {
  Viewing run(numberedLines(5, 14));
  Session& session = run.session;
  ASSERT_TRUE(waitForLine(session, 1, 4)) << session.dump();
  for (Key key : {Key::down, Key::up, Key::pageDown, Key::pageUp, Key::down}) session.sendKey(key);
  letPassesRun(session);
  ASSERT_TRUE(waitForLine(session, 1, 4)) << session.dump();
  EXPECT_TRUE(paneRowShows(session, 7, "Line 5")) << session.dump();
  ExpectedScreen expected = frame();
  for (int row = 8; row <= 23; ++row) {
    for (int column = 1; column <= 80; ++column) {
      EXPECT_TRUE(cellMatches(session, row, column, expected[row - 1][column - 1]));
    }
  }
  quitWithCredits(session);
}

TEST(ViewerKeys, PageDownAndPageUpOnAHundredLines) {
  SideBySide run(numberedLines(100));
  ASSERT_TRUE(run.waitForLine(1, 4));
  struct Step {
    Key key;
    int ynow;
    int thumbRow;
  };
  const std::vector<Step> steps = {
      {Key::pageDown, 21, 11}, {Key::pageDown, 41, 15}, {Key::pageDown, 61, 19}, {Key::pageDown, 80, 22},
      {Key::pageDown, 80, 22}, {Key::pageUp, 60, 18},   {Key::pageUp, 40, 15},   {Key::pageUp, 20, 11},
      {Key::pageUp, 1, 4},     {Key::pageUp, 1, 4},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(keyName(step.key) + " to " + std::to_string(step.ynow));
    run.sendKey(step.key);
    ASSERT_TRUE(run.waitForLine(step.ynow, step.thumbRow));
    EXPECT_TRUE(paneRowShows(run.exact(), 23, "Line " + std::to_string(step.ynow + 20))) << run.exact().dump();
  }
  run.quitWithCredits();
}

TEST(ViewerKeys, DownAndUpStopAtTheEnds) {
  SideBySide run(numberedLines(22));
  ASSERT_TRUE(run.waitForLine(1, 4));
  // Up at line 1 does nothing: the Down after it reaches line 2, not line 1.
  run.sendKey(Key::up);
  run.sendKey(Key::down);
  ASSERT_TRUE(run.waitForLine(2, 22));
  EXPECT_TRUE(paneRowShows(run.exact(), 23, "Line 22")) << run.exact().dump();
  // Down at the bottom does nothing: the Up after it comes back to line 1.
  run.sendKey(Key::down);
  run.sendKey(Key::up);
  ASSERT_TRUE(run.waitForLine(1, 4));
  // The extended keys in their application-mode form do the same.
  run.sendKey(Key::down, KeyForm::ss3);
  ASSERT_TRUE(run.waitForLine(2, 22));
  run.sendKey(Key::up, KeyForm::ss3);
  ASSERT_TRUE(run.waitForLine(1, 4));
  // Capital P is not the Down key.
  run.send("P");
  run.sendKey(Key::down);
  ASSERT_TRUE(run.waitForLine(2, 22));
  run.quitWithCredits();
}

// The thumb's row for the view from line ynow of n lines.
int thumbRow(int ynow, int n) {
  if (ynow == 1) return 4;
  const Extended exact = Extended(18) / Extended(n) * Extended(std::min(ynow + 20, n)) + Extended(4);
  return static_cast<int>(exact.nearestInteger().toInteger());
}

// Line by line down a document and back: every step scrolls the pane with the terminal's
// own scrolling and moves the thumb through the scroll bar's rows.
TEST(ViewerKeys, DownAndUpLineByLineMoveTheThumb) {
  constexpr int kLines = 60;
  SideBySide run(numberedLines(kLines));
  ASSERT_TRUE(run.waitForLine(1, 4));
  for (int ynow = 2; ynow <= kLines - 20; ++ynow) {
    run.sendKey(Key::down);
    ASSERT_TRUE(run.waitForLine(ynow, thumbRow(ynow, kLines))) << "Down to line " << ynow;
  }
  for (int ynow = kLines - 21; ynow >= 1; --ynow) {
    run.sendKey(Key::up);
    ASSERT_TRUE(run.waitForLine(ynow, thumbRow(ynow, kLines))) << "Up to line " << ynow;
  }
  run.quitWithCredits();
}

// The terminal grown and shrunk while viewing, as a window is: every size of 80x25 or
// more shows the view as 80x25 does, 80x24 and 80x23 the frame's rows that fit, a smaller
// one the notice, and the view comes back.
TEST(ViewerKeys, ScrollingGoesOnAsTheTerminalIsResized) {
  SideBySide run(numberedLines(100), 25, 80);
  ASSERT_TRUE(run.waitForLine(1, 4));
  struct Step {
    int rows, columns;
    Key key;
    int ynow, thumbRow;
  };
  const Step steps[] = {
      {40, 120, Key::pageDown, 21, 11}, {25, 81, Key::down, 22, 12},  {60, 200, Key::down, 23, 12},
      {30, 100, Key::pageUp, 3, 8},     {25, 80, Key::pageDown, 23, 12}, {43, 132, Key::up, 22, 12},
      {24, 80, Key::up, 21, 11},        {23, 80, Key::down, 22, 12},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.columns) + "x" + std::to_string(step.rows) + ", " + keyName(step.key));
    run.larger().resize(step.rows, step.columns);
    run.sendKey(step.key);
    ASSERT_TRUE(run.waitForLine(step.ynow, step.thumbRow));
    // Too small for the screen in between: the notice, then the view again.
    run.larger().resize(20, 60);
    ASSERT_TRUE(run.larger().waitForTextAnywhere("80x23")) << run.larger().dump();
  }
  run.larger().resize(40, 120);
  ASSERT_TRUE(run.waitForLine(22, 12));
  run.quitWithCredits();
}

// A window shrunk a row at a time: 80x24 leaves the title bar out, 80x23 the bottom
// border too, 80x22 shows the notice; keys and the mouse then move nothing, Esc alone
// would act; and the same view comes back on the way up.
TEST(ViewerKeys, ShrunkToTheNoticeAndBackTheViewStays) {
  SideBySide run(numberedLines(100), 25, 80);
  ASSERT_TRUE(run.waitForLine(1, 4));
  run.sendKey(Key::pageDown);
  ASSERT_TRUE(run.waitForLine(21, 11));
  Session& resized = run.larger();
  for (const int rows : {24, 23}) {
    SCOPED_TRACE("80x" + std::to_string(rows));
    resized.resize(rows, 80);
    ASSERT_TRUE(run.waitForLine(21, 11));
  }
  resized.resize(22, 80);
  ASSERT_TRUE(resized.waitForTextAnywhere("80x23")) << resized.dump();
  EXPECT_FALSE(resized.find("ynow").has_value()) << resized.dump();
  for (const Key key : {Key::pageDown, Key::down}) resized.sendKey(key);
  letPassesRun(resized);
  // Where the up arrow stands at 80x25, held a while.
  ASSERT_TRUE(resized.sendMouse(MouseAction::press, MouseButton::left, 3, 80));
  letPassesRun(resized);
  ASSERT_TRUE(resized.sendMouse(MouseAction::release, MouseButton::left, 3, 80));
  letPassesRun(resized);
  for (const int rows : {23, 24, 25}) {
    SCOPED_TRACE("80x" + std::to_string(rows));
    resized.resize(rows, 80);
    ASSERT_TRUE(run.waitForLine(21, 11)) << "the view as it was before the notice";
  }
  run.sendKey(Key::down);
  ASSERT_TRUE(run.waitForLine(22, 12));
  run.quitWithCredits();
}

TEST(ViewerMouse, HeldOnTheArrowsScrollsToTheEnds) {
  SideBySide run(numberedLines(30));
  ASSERT_TRUE(run.waitForLine(1, 4));
  ASSERT_TRUE(run.sendMouse(MouseAction::press, MouseButton::left, 23, 80));
  ASSERT_TRUE(run.waitForLine(10, 22)) << "held on the down arrow";
  run.lettingPassesRun();
  EXPECT_TRUE(run.waitForLine(10, 22)) << "stays at the bottom position";
  ASSERT_TRUE(run.sendMouse(MouseAction::release, MouseButton::left, 23, 80));

  ASSERT_TRUE(run.sendMouse(MouseAction::press, MouseButton::left, 3, 80));
  ASSERT_TRUE(run.waitForLine(1, 4)) << "held on the up arrow";
  run.lettingPassesRun();
  EXPECT_TRUE(run.waitForLine(1, 4)) << "stays at line 1";
  ASSERT_TRUE(run.sendMouse(MouseAction::release, MouseButton::left, 3, 80));
  run.quitWithCredits();
}

// Rows are the frame's, pressed where each terminal shows them.
TEST(ViewerMouse, NothingScrollsBesideTheArrowsOrWithTheRightButton) {
  for (const int rows : kScreenRows) {
  SCOPED_TRACE("80x" + std::to_string(rows));
  Viewing run(numberedLines(30), rows);
  Session& session = run.session;
  auto on = [rows](int frameRow) { return frameRowOn(rows, frameRow); };
  ASSERT_TRUE(waitForLine(session, 1, 4)) << session.dump();
  struct Case {
    const char* what;
    MouseButton button;
    int row;
    int column;
  };
  const std::vector<Case> cases = {
      {"left button at column 79 beside the down arrow", MouseButton::left, 23, 79},
      {"left button at row 22 above the down arrow", MouseButton::left, 22, 80},
      {"left button at row 4 below the up arrow", MouseButton::left, 4, 80},
      {"left button on the border below the scroll bar", MouseButton::left, 24, 80},
      {"left button on the status bar", MouseButton::left, 25, 80},
      {"left button on the top border above the scroll bar", MouseButton::left, 2, 80},
      {"right button on the down arrow", MouseButton::right, 23, 80},
      {"middle button on the down arrow", MouseButton::middle, 23, 80},
  };
  // Each case starts from line 2 (thumb at row 17) so that neither direction is blocked
  // by an end.
  session.sendKey(Key::down);
  ASSERT_TRUE(waitForLine(session, 2, 17)) << session.dump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (on(c.row) == 0) continue;  // a row this terminal leaves out
    ASSERT_TRUE(session.sendMouse(MouseAction::press, c.button, on(c.row), c.column));
    letPassesRun(session);
    EXPECT_TRUE(waitForLine(session, 2, 17)) << session.dump();
    ASSERT_TRUE(session.sendMouse(MouseAction::release, c.button, on(c.row), c.column));
  }
  // A click that is released at once scrolls at most the pass it was seen in.
  ASSERT_TRUE(session.sendMouse(MouseAction::press, MouseButton::left, on(23), 80));
  ASSERT_TRUE(session.sendMouse(MouseAction::release, MouseButton::left, on(23), 80));
  letPassesRun(session);
  const std::string shown = session.textAt(on(25), 1, 9);
  EXPECT_TRUE(shown == readOut(2) || shown == readOut(3)) << session.dump();
  quitWithCredits(session);
  }
}

TEST(ViewerMouse, EscWhileTheButtonIsHeldEndsTheViewer) {
  for (const int rows : kScreenRows) {
  SCOPED_TRACE("80x" + std::to_string(rows));
  Viewing run(numberedLines(300), rows);
  Session& session = run.session;
  const int statusRow = frameRowOn(rows, 25);
  ASSERT_TRUE(waitForLine(session, 1, 4)) << session.dump();
  ASSERT_TRUE(session.sendMouse(MouseAction::press, MouseButton::left, frameRowOn(rows, 23), 80));
  ASSERT_TRUE(session.waitForScreen([statusRow](const Session& s) { return s.textAt(statusRow, 1, 9) != readOut(1); },
                                    "scrolling under the held button"))
      << session.dump();
  quitWithCredits(session);
  // The credits stand on a blue screen in white.
  EXPECT_EQ(session.textAt(1, 1, 11), "Lumarex 1.0");
  const Cell title = session.cell(1, 1);
  EXPECT_EQ(title.foreground, ansiIndexOfConsoleColour(15)) << describe(title);
  EXPECT_EQ(title.background, ansiIndexOfConsoleColour(1)) << describe(title);
  const Cell below = session.cell(12, 40);
  EXPECT_TRUE(below.blank()) << describe(below);
  EXPECT_EQ(below.background, ansiIndexOfConsoleColour(1)) << describe(below);
  }
}

TEST(ViewerLines, LongLinesAreCutAtThePanesEdge) {
  const std::string full(78, 'F');
  std::vector<DocumentLine> lines = {
      {10, full}, {11, full + "X"}, {12, std::string(300, 'L')}, {13, "\t" + std::string(75, 'T')}, {14, "cut\nhere"},
  };
  for (int i = 6; i <= 30; ++i) lines.push_back({7, "Line " + std::to_string(i)});
  Viewing run(lines);
  Session& session = run.session;
  ASSERT_TRUE(session.waitForTextAt(25, 1, readOut(1))) << session.dump();
  ASSERT_TRUE(session.waitForTextAt(8, 2, "Line 6")) << session.dump();
  const ExpectedScreen expected = frame();
  for (int row = 3; row <= 7; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_TRUE(cellMatches(session, row, 1, expected[row - 1][0])) << "the left border stays";
    if (row != 4) {
      EXPECT_TRUE(cellMatches(session, row, 80, expected[row - 1][79])) << "the scroll bar stays";
    }
  }
  EXPECT_EQ(session.textAt(3, 2, 78), full);
  EXPECT_EQ(session.textAt(4, 2, 78), full);
  EXPECT_EQ(session.textAt(5, 2, 78), std::string(78, 'L'));
  EXPECT_EQ(session.textAt(6, 2, 7), "       ") << "the tab runs to column 9";
  EXPECT_EQ(session.textAt(6, 9, 71), std::string(71, 'T'));
  EXPECT_EQ(session.textAt(7, 2, 3), "cut");
  EXPECT_TRUE(cellMatches(session, 7, 5, expected[6][4])) << "the pane goes on after the cut";
  EXPECT_TRUE(cellMatches(session, 4, 80, Expected{219, 15, 0})) << "the thumb stays";
  for (int column = 1; column <= 80; ++column) EXPECT_TRUE(cellMatches(session, 24, column, expected[23][column - 1]));
  quitWithCredits(session);
}

TEST(ViewerErrors, ABadColourIsReportedWhenItsLineIsDrawn) {
  struct Case {
    const char* what;
    int badLine;
    std::vector<Key> keys;
  };
  const std::vector<Case> cases = {
      {"on the first screen", 1, {}},
      {"on a line PgDn brings on", 25, {Key::pageDown}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<DocumentLine> lines = numberedLines(50);
    lines[c.badLine - 1].colour = 40;
    Viewing run(lines);
    Session& session = run.session;
    if (!c.keys.empty()) {
      ASSERT_TRUE(waitForLine(session, 1, 4)) << session.dump();
      for (Key key : c.keys) session.sendKey(key);
    }
    ASSERT_TRUE(session.waitForTextAnywhere("Illegal function call in line 47 of module LUMAREX  at address "))
        << session.dump();
    ASSERT_TRUE(session.waitForTextAnywhere("Hit any key to return to system")) << session.dump();
    EXPECT_EQ(session.find("CHECK IT OUT!"), std::nullopt) << "no credits after an error";
    EXPECT_EQ(session.pressUntilExit(" "), ExitStatus::exitCode(1)) << session.dump();
    EXPECT_TRUE(session.terminalRestored());
  }
}

}  // namespace
}  // namespace lumarex::e2e
