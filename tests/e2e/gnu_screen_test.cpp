// End to end: the viewer in a real GNU screen session, itself in the harness's terminal.
// Screen holds a lone Esc back while it passes mouse reports on, so the viewer leaves
// the mouse off there: Esc alone ends the run, also after the session was detached and
// attached again; tmux, which may call itself "screen" too, ends on Esc as well. Skipped
// where they are not installed.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "tests/e2e/fixtures.h"
#include "tests/e2e/harness.h"

namespace lumarex::e2e {
namespace {

std::string readout(int ynow) { return "ynow = " + std::to_string(ynow) + " "; }

// Right arrow, which the viewer ignores: sent first, it ends the start-up pause at once.
const std::string kEndThePause = "\x1b[C";

std::string installed(const std::string& name) {
  for (const char* folder : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    const std::string path = std::string(folder) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

std::string screenProgram() { return installed("screen"); }

// Ends the screen session named "viewer" of a sockets folder when the case ends, so that
// a case that fails (the viewer never ending) leaves no screen running behind it.
class SessionQuitter {
 public:
  explicit SessionQuitter(std::string sockets) : sockets_(std::move(sockets)) {}
  ~SessionQuitter() {
    const std::string command = "SCREENDIR='" + sockets_ + "' '" + screenProgram() + "' -S viewer -X quit >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
      // None was left: the case ended it.
    }
  }
  SessionQuitter(const SessionQuitter&) = delete;
  SessionQuitter& operator=(const SessionQuitter&) = delete;

 private:
  std::string sockets_;
};

// screen running the viewer in its one window of a session named "viewer", with no start-up files of the user's or
// the machine's and its sockets in a folder of the test's own; the viewer's exit status
// goes to a file.
Launch viewedInScreen(const TempDir& dir, const std::string& document) {
  const std::string sockets = dir.file("sockets");
  std::filesystem::create_directory(sockets);
  chmod(sockets.c_str(), 0700);
  Launch launch;
  launch.program = screenProgram();
  launch.arguments = {"-S", "viewer", "-q", "-c", dir.write("screenrc", ""), "/bin/sh", "-c",
                      "\"$LUMAREX\" '" + document + "'; echo $? > '" + dir.file("status") + "'"};
  launch.environment = {{"SCREENDIR", sockets}, {"HOME", dir.path()}, {"LUMAREX", viewerBinary()}};
  return launch;
}

TEST(GnuScreen, EscAloneEndsTheRunAndTheMouseStaysOff) {
  if (screenProgram().empty()) GTEST_SKIP() << "GNU screen is not installed";
  TempDir dir;
  const std::string document = writeDocument(dir, "doc.txt", numberedLines(100));
  const SessionQuitter quitter(dir.file("sockets"));
  Session screen(viewedInScreen(dir, document));
  screen.send(kEndThePause);
  ASSERT_TRUE(screen.waitForTextAt(25, 1, readout(1)));
  screen.sendKey(Key::down);
  ASSERT_TRUE(screen.waitForTextAt(25, 1, readout(2)));
  EXPECT_EQ(screen.mouseMode(), 0) << "screen was asked to pass the mouse on";
  ASSERT_TRUE(screen.waitForInputHandled());
  screen.send("\x1b");
  ASSERT_TRUE(screen.exitsWith(ExitStatus::exitCode(0)));
  EXPECT_EQ(readFile(dir.file("status")), "0\n") << "the viewer's exit status";
}

// A session detached and attached again: Esc alone still ends the run.
TEST(GnuScreen, EscAloneEndsTheRunAfterTheSessionWasAttachedAgain) {
  if (screenProgram().empty()) GTEST_SKIP() << "GNU screen is not installed";
  TempDir dir;
  const std::string document = writeDocument(dir, "doc.txt", numberedLines(100));
  const SessionQuitter quitter(dir.file("sockets"));
  Launch first = viewedInScreen(dir, document);
  {
    Session screen(first);
    screen.send(kEndThePause);
    ASSERT_TRUE(screen.waitForTextAt(25, 1, readout(1)));
    ASSERT_TRUE(screen.waitForInputHandled());
    // Ctrl+A, then d once screen has read it, as typed: the session detaches.
    screen.send("\x01");
    ASSERT_TRUE(screen.waitForInputHandled());
    screen.send("d");
    ASSERT_EQ(screen.waitForExit(), ExitStatus::exitCode(0)) << "Ctrl+A d detaches\n" << screen.dump();
  }
  Launch again = first;
  again.arguments = {"-q", "-r", "viewer"};
  Session screen(again);
  ASSERT_TRUE(screen.waitForTextAt(25, 1, readout(1)));
  ASSERT_TRUE(screen.waitForInputHandled());
  screen.send("\x1b");
  ASSERT_TRUE(screen.exitsWith(ExitStatus::exitCode(0)));
  EXPECT_EQ(readFile(dir.file("status")), "0\n") << "the viewer's exit status";
}

// tmux may call itself "screen" too (its default terminal type): the viewer takes it for
// GNU screen, and ends on Esc alone, which tmux lets go by itself.
TEST(GnuScreen, TmuxCallingItselfScreenStillEndsOnEscAlone) {
  const std::string tmux = installed("tmux");
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  const std::string document = writeDocument(dir, "doc.txt", numberedLines(100));
  Launch launch;
  launch.program = tmux;
  launch.arguments = {"-f", dir.write("tmux.conf", "set -g default-terminal screen\nset -g status off\n"), "-L",
                      "viewer", "new-session",
                      "\"$LUMAREX\" '" + document + "'; echo $? > '" + dir.file("status") + "'"};
  launch.environment = {{"TMUX_TMPDIR", dir.path()}, {"HOME", dir.path()}, {"LUMAREX", viewerBinary()}};
  Session session(launch);
  session.send(kEndThePause);
  ASSERT_TRUE(session.waitForTextAt(25, 1, readout(1)));
  ASSERT_TRUE(session.waitForInputHandled());
  session.send("\x1b");
  ASSERT_TRUE(session.exitsWith(ExitStatus::exitCode(0)));
  EXPECT_EQ(readFile(dir.file("status")), "0\n") << "the viewer's exit status";
}

}  // namespace
}  // namespace lumarex::e2e
