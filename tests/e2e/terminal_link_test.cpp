// End to end: the terminal's link as slow and lossy ones are. Answers to the status
// queries that come late, are lost or arrive byte by byte never reach the shell and never
// act as keys; a key split after its Esc on a slow link is still that key; another Esc
// or Ctrl+C ends the wait for an owed answer at once. At 80x25, at 80x24 (the frame
// without its title bar) and at a larger terminal.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/corner.h"
#include "tests/e2e/fixtures.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/shell.h"

namespace lumarex::e2e {
namespace {

using std::chrono::milliseconds;

const std::string kDown = "\x1b[B";
// Right arrow, which the viewer ignores: sent first, it ends the start-up pause at once.
const std::string kEndThePause = "\x1b[C";

// The viewer run from a shell script that then reads one line, as the shell's prompt
// would: whatever the terminal sent after the viewer ended shows in front of "done".
Launch viewedFromAShell(const std::string& document) {
  return shellLaunch("\"$LUMAREX\" '" + document + "'; echo \"ended[$?]\"; IFS= read -r typed; " +
                     "printf 'typed[%q]\\n' \"$typed\"");
}

// After the viewer has ended and the terminal has sent all its answers: what the shell
// reads as the next line typed.
std::string nextLineTyped(Session& shell) {
  if (!shell.waitForTextAnywhere("ended[0]")) return "the viewer did not end well\n" + shell.dump();
  if (!shell.waitForAnswersSent()) return "answers still on their way\n" + shell.dump();
  shell.send("done\r");
  if (!shell.waitForTextAnywhere("typed[")) return "no line read\n" + shell.dump();
  const auto at = shell.find("typed[");
  return shell.textAt(at->first, at->second, 40);
}

struct Ending {
  const char* what;
  bool afterTheFirstScreen;  // otherwise typed during the start-up pause
  std::string keys;
};

const std::vector<Ending> kEndings = {
    {"Esc during the start-up pause", false, "\x1b"},
    {"Esc after the first screen", true, "\x1b"},
    {"Down a few times, then Esc", true, kDown + kDown + kDown + "\x1b"},
};

void expectNothingReachesTheShell(milliseconds delay, int lostEvery) {
  TempDir dir;
  const std::string document = writeDocument(dir, "doc.txt", numberedLines(100));
  for (const TerminalSize& size : kCaseSizes) {
    for (const Ending& ending : kEndings) {
      SCOPED_TRACE(std::string(ending.what) + ", answers " + std::to_string(delay.count()) + " ms late" +
                   (lostEvery > 0 ? ", one in " + std::to_string(lostEvery) + " lost" : "") + ", at " +
                   sizeName(size));
      Launch launch = sizedTo(viewedFromAShell(document), size);
      launch.answerDelay = delay;
      launch.answerLostEvery = lostEvery;
      Session shell(launch);
      if (ending.afterTheFirstScreen) {
        shell.send(kEndThePause);
        ASSERT_TRUE(waitForReadout(shell, 1));
      }
      shell.send(ending.keys);
      EXPECT_EQ(nextLineTyped(shell), "typed[done]" + std::string(29, ' ')) << shell.dump();
      ASSERT_TRUE(shell.exitsWith(ExitStatus::exitCode(0)));
    }
  }
}

TEST(LateAnswers, NoAnswerEightHundredMillisecondsLateReachesTheShell) {
  expectNothingReachesTheShell(milliseconds(800), 0);
}

TEST(LateAnswers, NoAnswerOneAndAHalfSecondsLateReachesTheShell) {
  expectNothingReachesTheShell(milliseconds(1500), 0);
}

TEST(LateAnswers, NoAnswerReachesTheShellWhenOneInThreeIsLost) {
  expectNothingReachesTheShell(milliseconds(800), 3);
}

// While the viewer waits at its end for an answer still on its way, a second Esc or a
// Ctrl+C ends the wait at once: the answer then comes after the viewer and the shell
// gets it, as the user chose.
TEST(LateAnswers, ASecondEscOrCtrlCEndsTheWaitAtOnce) {
  TempDir dir;
  const std::string document = writeDocument(dir, "doc.txt", numberedLines(100));
  for (const TerminalSize& size : kCaseSizes) {
    for (const std::string second : {"\x1b", "\x03"}) {
      SCOPED_TRACE(std::string(second == "\x1b" ? "Esc" : "Ctrl+C") + " at " + sizeName(size));
      Launch launch = sizedTo(viewedFromAShell(document), size);
      launch.answerDelay = milliseconds(1500);
      Session shell(launch);
      shell.send(kEndThePause);
      ASSERT_TRUE(waitForReadout(shell, 1));
      shell.send("\x1b");
      ASSERT_TRUE(shell.waitForText(7, "CHECK IT OUT!"));
      shell.send(second);
      EXPECT_NE(nextLineTyped(shell), "typed[done]" + std::string(29, ' '))
          << "the viewer waited for the answer after all\n" << shell.dump();
      ASSERT_TRUE(shell.exitsWith(ExitStatus::exitCode(0)));
    }
  }
}

// Over a link whose answers take 60 ms, a Down whose Esc comes 100 ms before the rest is
// Down, and answers that arrive a byte at a time are never keys: the viewer goes on
// showing the view the keys asked for, and Esc alone still ends it.
TEST(SlowLink, ASplitKeyIsTheKeyAndSplitAnswersAreNoKeys) {
  TempDir dir;
  const std::string document = writeDocument(dir, "doc.txt", numberedLines(100));
  struct Link {
    const char* what;
    milliseconds delay, bytesApart;
  };
  const Link links[] = {
      {"answers 60 ms late", milliseconds(60), milliseconds(0)},
      {"answers a byte every 20 ms", milliseconds(0), milliseconds(20)},
      {"answers 60 ms late, a byte every 40 ms", milliseconds(60), milliseconds(40)},
  };
  for (const TerminalSize& size : kCaseSizes) {
    for (const Link& link : links) {
      SCOPED_TRACE(std::string(link.what) + " at " + sizeName(size));
      Launch launch = sizedTo(viewing({document}), size);
      launch.answerDelay = link.delay;
      launch.answerBytesApart = link.bytesApart;
      Session viewer(launch);
      viewer.send(kEndThePause);
      ASSERT_TRUE(waitForReadout(viewer, 1));
      // A few keys, each once the last one's answer is in: the link's pace is known.
      for (int ynow = 2; ynow <= 4; ++ynow) {
        ASSERT_TRUE(viewer.waitForAnswersSent());
        viewer.send(kDown);
        ASSERT_TRUE(waitForReadout(viewer, ynow));
      }
      ASSERT_TRUE(viewer.waitForAnswersSent());
      ASSERT_TRUE(viewer.waitForInputHandled());
      viewer.send("\x1b");
      std::this_thread::sleep_for(milliseconds(100));  // the link holds the rest back
      viewer.send("[B");
      ASSERT_TRUE(waitForReadout(viewer, 5)) << "the split Down was taken for Esc";
      ASSERT_TRUE(viewer.waitForAnswersSent());
      ASSERT_TRUE(viewer.running());
      viewer.send("\x1b");
      ASSERT_TRUE(viewer.waitForText(7, "CHECK IT OUT!"));
      ASSERT_TRUE(viewer.exitsWith(ExitStatus::exitCode(0)));
      EXPECT_TRUE(viewer.terminalRestored());
    }
  }
}

}  // namespace
}  // namespace lumarex::e2e
