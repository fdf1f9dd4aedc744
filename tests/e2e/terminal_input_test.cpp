// End to end: input and output as real terminals and links deliver them. Keys in bursts
// of one write (every key acted on, in order, whatever the burst's size; Esc inside a
// burst), the mouse wheel in its SGR and X10 forms, and a terminal that stops reading
// for a while (it ends showing exactly the last screen, and is not sent every screen it
// missed), at 80x25, at 80x24 (the frame without its title bar) and at a larger
// terminal, where the screen stands in the top-left corner.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/extended.h"
#include "tests/e2e/corner.h"
#include "tests/e2e/fixtures.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/shell.h"

namespace lumarex::e2e {
namespace {

std::string repeated(const std::string& bytes, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += bytes;
  return out;
}

const std::string kDown = "\x1b[B";
const std::string kUp = "\x1b[A";
const std::string kPageDown = "\x1b[6~";
const std::string kPageUp = "\x1b[5~";

// The scroll thumb's row for a view from line ynow of n lines, as the viewer computes it
// (18 / n times the last line shown, plus 4, at extended precision, ties to even).
int thumbRow(int n, int ynow) {
  if (ynow == 1) return 4;
  const Extended exact = Extended(18) / Extended(n) * Extended(std::min(ynow + 20, n)) + Extended(4);
  return static_cast<int>(exact.nearestInteger().toInteger());
}

// The view from line ynow of a document of numbered lines: every pane row shows its
// line and then the empty pane, the thumb stands on its row alone, the read-out matches
// (each row of the frame wherever the terminal shows it).
::testing::AssertionResult showsView(const Session& s, int n, int ynow) {
  if (s.textAt(readoutRow(s), 1, static_cast<int>(readout(ynow).size())) != readout(ynow)) {
    return ::testing::AssertionFailure() << "the read-out is not " << readout(ynow) << "\n" << s.dump();
  }
  for (int frameRow = 3; frameRow <= 23; ++frameRow) {
    const int row = frameRowOn(s.rows(), frameRow);
    const std::string text = "Line " + std::to_string(ynow + frameRow - 3);
    const int length = static_cast<int>(text.size());
    if (s.textAt(row, 2, length) != text || blockColour(s.cell(row, 2 + length)) != ansiIndexOfConsoleColour(0)) {
      return ::testing::AssertionFailure() << "row " << row << " does not show " << text << "\n" << s.dump();
    }
  }
  for (int frameRow = 4; frameRow <= 22; ++frameRow) {
    const int row = frameRowOn(s.rows(), frameRow);
    const bool thumb = s.cell(row, 80).character == U'\u2588';
    if (thumb != (frameRow == thumbRow(n, ynow))) {
      return ::testing::AssertionFailure() << "the thumb is not on the frame's row " << thumbRow(n, ynow)
                                           << " alone (row " << row << ")\n" << s.dump();
    }
  }
  return ::testing::AssertionSuccess();
}

// Nothing is drawn outside the 80x25 corner of a larger terminal.
::testing::AssertionResult nothingOutsideTheCorner(const Session& s) {
  const std::string outside = firstCellOutsideTheScreen(s);
  if (outside.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "drawn outside the screen: " << outside << "\n" << s.dump();
}

// Right arrow, which the viewer ignores: sent first, it ends the start-up pause at once.
const std::string kEndThePause = "\x1b[C";

Launch viewingAt(const std::string& document, const TerminalSize& size) {
  return sizedTo(viewing({document}), size);
}

// Ends the start-up pause and waits for the first screen.
::testing::AssertionResult firstScreenUp(Session& viewer) {
  viewer.send(kEndThePause);
  return waitForReadout(viewer, 1);
}

// Esc, then the credits and exit status 0.
void quitWithCredits(Session& session) {
  session.send("\x1b");
  ASSERT_TRUE(session.waitForText(7, "CHECK IT OUT!")) << session.dump();
  ASSERT_TRUE(session.exitsWith(ExitStatus::exitCode(0))) << session.dump();
  EXPECT_TRUE(session.terminalRestored());
}

TEST(InputBurst, EveryKeyOfOneWriteIsActedOnInOrder) {
  constexpr int n = 5000;
  // Each burst reaches its last line only with its last key, so the wait for that
  // line's read-out is a wait for the end of the burst.
  struct Case {
    const char* what;
    std::string keys;
    int ynow;
  };
  const std::vector<Case> cases = {
      {"1,000 Down", repeated(kDown, 1000), 1001},
      {"200 PgDn", repeated(kPageDown, 200), 4001},
      {"PgDn past the bottom, then Up", repeated(kPageDown, 300) + repeated(kUp, 30), n - 20 - 30},
      {"100 PgDn, 50 PgUp, 3 Up, 7 Down", repeated(kPageDown, 100) + repeated(kPageUp, 50) + repeated(kUp, 3) +
                                              repeated(kDown, 7), 1005},
      {"Up, Down, Down, 700 times", repeated(kUp + kDown + kDown, 700), 702},
  };
  TempDir dir;
  const std::string document = writeDocument(dir, "doc.txt", numberedLines(n));
  for (const TerminalSize& size : kCaseSizes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at " + sizeName(size));
      Session viewer(viewingAt(document, size));
      ASSERT_TRUE(firstScreenUp(viewer));
      viewer.send(c.keys);
      ASSERT_TRUE(waitForReadout(viewer, c.ynow));
      EXPECT_TRUE(showsView(viewer, n, c.ynow));
      EXPECT_TRUE(nothingOutsideTheCorner(viewer));
      quitWithCredits(viewer);
    }
  }
}

// A burst typed before the first screen (during the start-up pause) is kept whole too:
// the pause ends on its first key and the viewer takes all of them.
TEST(InputBurst, ABurstDuringTheStartUpPauseIsKeptWhole) {
  constexpr int n = 3000;
  TempDir dir;
  Session viewer(viewing({writeDocument(dir, "doc.txt", numberedLines(n))}));
  viewer.send(repeated(kDown, 500) + repeated(kPageDown, 50));
  ASSERT_TRUE(waitForReadout(viewer, 1501));
  EXPECT_TRUE(showsView(viewer, n, 1501));
  quitWithCredits(viewer);
}

// Esc in the middle of a burst ends the viewer after the keys before it, and the keys
// after it are not acted on. Line 30 has a colour the console refuses: drawing it is an
// error the run reports, so whether the view ever reached it tells which keys were
// carried out, whether or not their screens were sent.
TEST(InputBurst, EscInsideABurstEndsTheViewerAfterTheKeysBeforeIt) {
  std::vector<DocumentLine> lines = numberedLines(100);
  lines[29].colour = 40;
  TempDir dir;
  const std::string document = writeDocument(dir, "doc.txt", lines);
  struct Case {
    const char* what;
    std::string keys;
    bool reachesLine30;
  };
  const std::vector<Case> cases = {
      {"8 Down, Esc, 5 Down: line 30 is never drawn", repeated(kDown, 8) + "\x1b" + repeated(kDown, 5), false},
      {"9 Down, Esc: the ninth brings line 30 into the pane", repeated(kDown, 9) + "\x1b", true},
      {"PgDn, Esc, PgDn", kPageDown + "\x1b" + kPageDown, true},
      {"Esc, PgDn", "\x1b" + kPageDown, false},
  };
  for (const TerminalSize& size : kCaseSizes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at " + sizeName(size));
      Session viewer(viewingAt(document, size));
      ASSERT_TRUE(firstScreenUp(viewer));
      viewer.send(c.keys);
      if (c.reachesLine30) {
        ASSERT_TRUE(viewer.waitForTextAnywhere("Illegal function call in line 47 of module LUMAREX"));
        EXPECT_EQ(viewer.pressUntilExit(" "), ExitStatus::exitCode(1)) << viewer.dump();
      } else {
        ASSERT_TRUE(viewer.waitForText(7, "CHECK IT OUT!"));
        ASSERT_TRUE(viewer.exitsWith(ExitStatus::exitCode(0)));
        EXPECT_EQ(viewer.find("Illegal function call"), std::nullopt) << viewer.dump();
      }
      EXPECT_TRUE(viewer.terminalRestored());
    }
  }
}

// Keys typed one at a time but close together, so that most of them come while the
// screen of the key before is being drawn, or just after it went out: none is left
// unread until some later input, and each is acted on.
TEST(InputBurst, KeysComingWhileAScreenIsDrawnAreEachActedOn) {
  constexpr int n = 1000;
  constexpr int keys = 40;
  TempDir dir;
  const std::string document = writeDocument(dir, "doc.txt", numberedLines(n));
  for (const TerminalSize& size : kCaseSizes) {
    for (const int gapMicroseconds : {20, 60, 150, 400, 1000, 3000}) {
      SCOPED_TRACE(std::to_string(keys) + " Down " + std::to_string(gapMicroseconds) + " us apart at " +
                   sizeName(size));
      Session viewer(viewingAt(document, size));
      ASSERT_TRUE(firstScreenUp(viewer));
      for (int i = 0; i < keys; ++i) {
        viewer.send(kDown);
        std::this_thread::sleep_for(std::chrono::microseconds(gapMicroseconds));
      }
      ASSERT_TRUE(waitForReadout(viewer, 1 + keys));
      EXPECT_TRUE(showsView(viewer, n, 1 + keys));
      quitWithCredits(viewer);
    }
  }
}

// A notch of the wheel as a terminal reports it, in the SGR form (mode 1006) or the X10
// form of a terminal that has no SGR form.
enum class WheelForm { sgr, x10 };
std::string wheelNotch(WheelForm form, bool down, int row, int column) {
  const int code = down ? 65 : 64;
  if (form == WheelForm::sgr) {
    return "\x1b[<" + std::to_string(code) + ";" + std::to_string(column) + ";" + std::to_string(row) + "M";
  }
  return std::string("\x1b[M") + static_cast<char>(32 + code) + static_cast<char>(32 + column) +
         static_cast<char>(32 + row);
}

TEST(InputWheel, ANotchScrollsThreeLinesEitherWayInEitherForm) {
  constexpr int n = 100;
  struct Place {
    const char* what;
    int row;  // on the terminal
    int column;
  };
  TempDir dir;
  const std::string document = writeDocument(dir, "doc.txt", numberedLines(n));
  for (const TerminalSize& size : kCaseSizes) {
    // The pane, the down arrow and the title bar at the frame's rows, where the terminal
    // shows them (80x24 leaves the title bar out).
    std::vector<Place> places;
    for (const Place& frame : {Place{"on the pane", 12, 40}, Place{"on the down arrow", 23, 80},
                               Place{"on the title bar", 1, 1}}) {
      if (const int row = frameRowOn(size.rows, frame.row); row != 0) places.push_back({frame.what, row, frame.column});
    }
    if (size.rows > 25) places.push_back({"beside the screen", size.rows - 5, size.columns - 10});
    for (const WheelForm form : {WheelForm::sgr, WheelForm::x10}) {
      for (const Place& place : places) {
        SCOPED_TRACE(std::string(form == WheelForm::sgr ? "SGR" : "X10") + " form, " + place.what + ", at " +
                     sizeName(size));
        Session viewer(viewingAt(document, size));
        ASSERT_TRUE(firstScreenUp(viewer));
        ASSERT_NE(viewer.mouseMode(), 0) << "mouse reporting is on";
        struct Step {
          bool down;
          int notches;  // in one write
          int ynow;
        };
        // Up at line 1 does nothing: the notch down after it reaches line 4, not more.
        for (const Step& step : {Step{true, 1, 4}, Step{true, 1, 7}, Step{false, 1, 4}, Step{false, 2, 1},
                                 Step{true, 1, 4}, Step{true, 40, 80}, Step{false, 1, 77}}) {
          SCOPED_TRACE(std::to_string(step.notches) + (step.down ? " down" : " up") + " to " +
                       std::to_string(step.ynow));
          viewer.send(repeated(wheelNotch(form, step.down, place.row, place.column), step.notches));
          ASSERT_TRUE(waitForReadout(viewer, step.ynow));
          EXPECT_TRUE(showsView(viewer, n, step.ynow));
        }
        EXPECT_TRUE(nothingOutsideTheCorner(viewer));
        quitWithCredits(viewer);
      }
    }
  }
}

// Lines the width of the pane, each of its own letters: a page step redraws nearly every
// cell of the pane.
std::vector<DocumentLine> wideLines(int n) {
  std::vector<DocumentLine> lines;
  for (int i = 1; i <= n; ++i) {
    std::string text = "Line " + std::to_string(i) + " ";
    while (text.size() < 78) text += static_cast<char>('a' + (i * 7 + static_cast<int>(text.size())) % 26);
    lines.push_back({7, text});
  }
  return lines;
}

// The terminal stops reading while keys keep coming, then reads again. The viewer goes on
// taking keys meanwhile; once the terminal reads, it ends up showing exactly the screen
// of the last key, the same as a terminal that read all along, and it is not sent the
// screens it missed one after another. Both with a terminal that answers the status
// query behind a screen (the screens wait for its answer) and with one that answers
// nothing (the screens wait for the terminal's buffers to take more).
TEST(SlowTerminal, AReaderThatPausesEndsShowingExactlyTheLastScreen) {
  constexpr int n = 5000;
  constexpr int ynow = 3996;  // 200 PgDn, then 5 Up: reached with the last key alone
  std::vector<std::string> keys(200, kPageDown);
  keys.insert(keys.end(), 5, kUp);
  TempDir dir;
  const std::string document = writeDocument(dir, "doc.txt", wideLines(n));
  Session reference(viewingAt(document, kCaseSizes[0]));
  ASSERT_TRUE(firstScreenUp(reference));
  std::string burst;
  for (const std::string& key : keys) burst += key;
  reference.send(burst);
  ASSERT_TRUE(waitForReadout(reference, ynow));
  ASSERT_EQ(reference.textAt(3, 2, 10), "Line 3996 ") << reference.dump();
  for (const bool answers : {true, false}) {
    for (const TerminalSize& size : kCaseSizes) {
      SCOPED_TRACE(sizeName(size) + (answers ? ", a terminal that answers" : ", a terminal that answers nothing"));
      Launch launch = viewingAt(document, size);
      launch.answersQueries = answers;
      Session viewer(launch);
      ASSERT_TRUE(firstScreenUp(viewer));
      const std::size_t before = viewer.output().size();
      viewer.stopReading();
      // One key at a time, each read before the next comes, as a key held down sends them:
      // every key brings a screen of its own.
      for (const std::string& key : keys) {
        viewer.send(key);
        ASSERT_TRUE(viewer.waitForInputHandled()) << "the viewer goes on reading keys while its output waits";
      }
      // Its output waiting, the viewer sleeps until the terminal takes some: a loop that
      // spins shows as nearly a whole core.
      const Duration waiting{1000};
      const Duration cpuBefore = viewer.processorTime();
      ASSERT_FALSE(viewer.waitForExit(waiting).ended);
      const Duration used = viewer.processorTime() - cpuBefore;
      EXPECT_LT(used.count(), waiting.count() / 20) << used.count() << " ms of processor time in " << waiting.count()
                                                    << " ms with its output waiting";
      viewer.resumeReading();
      ASSERT_TRUE(waitForReadout(viewer, ynow));
      viewer.settle();
      EXPECT_EQ(firstCornerDifference(reference, viewer), "") << viewer.dump();
      EXPECT_TRUE(nothingOutsideTheCorner(viewer));
      // Each of the 205 screens takes over a kilobyte; the terminal's own buffers hold some
      // dozens of kilobytes. Far less than all of them went out.
      const std::size_t sent = viewer.output().size() - before;
      EXPECT_LT(sent, 100'000u) << "bytes sent after the terminal paused";
      quitWithCredits(viewer);
    }
  }
  quitWithCredits(reference);
}

// The terminal's answer to the viewer's last status query never reaches the shell as
// typed text, however soon after a screen the viewer ends: the shell's next line holds
// only what the user types there.
TEST(TerminalAnswers, NoAnswerReachesTheShellAfterTheEnd) {
  TempDir dir;
  const std::string document = writeDocument(dir, "doc.txt", numberedLines(100));
  struct Case {
    const char* what;
    bool afterTheFirstScreen;  // otherwise typed during the start-up pause
    std::string keys;
  };
  const std::vector<Case> cases = {
      {"Esc typed during the start-up pause", false, "\x1b"},
      {"Down and Esc typed during the start-up pause", false, kDown + "\x1b"},
      {"Esc after the first screen", true, "\x1b"},
      {"a burst of Down ending in Esc", true, repeated(kDown, 30) + "\x1b"},
  };
  for (const TerminalSize& size : kCaseSizes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at " + sizeName(size));
      Launch launch = shellLaunch("\"$LUMAREX\" '" + document + "'; echo \"ended[$?]\"; IFS= read -r typed; " +
                                  "printf 'typed[%q]\\n' \"$typed\"");
      launch.rows = size.rows;
      launch.columns = size.columns;
      Session shell(launch);
      if (c.afterTheFirstScreen) {
        ASSERT_TRUE(firstScreenUp(shell));
      }
      shell.send(c.keys);
      ASSERT_TRUE(shell.waitForTextAnywhere("ended[0]"));
      shell.send("done\r");
      ASSERT_TRUE(shell.waitForTextAnywhere("typed["));
      EXPECT_TRUE(shell.find("typed[done]")) << shell.dump();
      ASSERT_TRUE(shell.exitsWith(ExitStatus::exitCode(0)));
    }
  }
}

}  // namespace
}  // namespace lumarex::e2e
