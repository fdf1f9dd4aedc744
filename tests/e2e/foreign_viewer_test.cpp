// End to end: self-viewing documents for another architecture, made here by
// `lumarex-pack --arch` and run under qemu-user in the pseudo-terminal, so that the
// viewer for aarch64 (and riscv64) is seen doing what the native one does: its embedded
// document on the first screen, the keys, the held mouse, the credits, the terminal
// given back, its own executable found where the emulator started it, and the same
// thumb rows and line counts as here.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/architectures.h"
#include "tests/e2e/fixtures.h"
#include "tests/e2e/harness.h"

namespace lumarex::e2e {
namespace {

std::string readOut(int ynow) { return "ynow = " + std::to_string(ynow) + " "; }

// The view from line ynow: the read-out and the pane's first row.
::testing::AssertionResult waitForLine(Session& session, int ynow) {
  return session.waitForScreen(
      [&](const Session& s) {
        return s.textAt(25, 1, static_cast<int>(readOut(ynow).size())) == readOut(ynow) &&
               s.textAt(3, 2, 8) == ("Line " + std::to_string(ynow) + "   ").substr(0, 8);
      },
      "the view from line " + std::to_string(ynow));
}

std::string realPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

class ForeignViewer : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!viewerBuiltFor(arch())) {
      GTEST_SKIP() << "no viewer for " << arch() << " was built here (its cross compiler is not installed)";
    }
    const auto found = emulatorFor(arch());
    if (!found) GTEST_SKIP() << "qemu-" << arch() << " is not installed (Debian package qemu-user)";
    emulator_ = *found;
    runtime_ = dir_.file("run");
    ASSERT_EQ(mkdir(runtime_.c_str(), 0700), 0);
  }

  const std::string& arch() const { return GetParam(); }

  // The file packed by `lumarex-pack --arch` for this architecture.
  std::string packed(const std::string& document) {
    Launch pack;
    pack.program = buildDirectory() + "/lumarex-pack";
    pack.arguments = {"--arch", arch(), dir_.file("viewer"), document};
    const PlainRun run = runWithoutTerminal(pack);
    EXPECT_EQ(run.status, ExitStatus::exitCode(0)) << run.standardError;
    return dir_.file("viewer");
  }

  // The executable started by the emulator, as a user runs it: `qemu-aarch64 FILE`.
  Launch underEmulator(const std::string& executable, int rows = 25, int columns = 80) {
    Launch launch;
    launch.program = emulator_;
    launch.arguments = {executable};
    launch.rows = rows;
    launch.columns = columns;
    launch.environment = {{"XDG_RUNTIME_DIR", runtime_}};
    return launch;
  }

  std::string stagingFile() const { return runtime_ + "/lumarex/Lumarex.831"; }

  TempDir dir_;
  std::string emulator_;
  std::string runtime_;
};

TEST_P(ForeignViewer, ShowsItsEmbeddedDocumentAndScrollsByKeysAndMouse) {
  const std::string guide = documentText(numberedLines(60));
  const std::string viewer = packed(dir_.write("GUIDE.DOC", guide));
  for (const auto& [rows, columns] : {std::pair{25, 80}, std::pair{40, 120}}) {
    SCOPED_TRACE(arch() + " at " + std::to_string(columns) + "x" + std::to_string(rows));
    Session session(underEmulator(viewer, rows, columns));
    ASSERT_TRUE(waitForLine(session, 1)) << session.dump();
    EXPECT_EQ(session.textAt(1, 35, 11), "Lumarex 1.0") << session.dump();
    EXPECT_TRUE(session.find(" " + stagingFile() + " ").has_value()) << "the frame names the staged copy\n" << session.dump();
    EXPECT_EQ(session.textAt(23, 2, 7), "Line 21") << session.dump();
    EXPECT_EQ(readFile(stagingFile()), guide) << "the document came out of the executable's own container";

    session.sendKey(Key::down);
    ASSERT_TRUE(waitForLine(session, 2)) << session.dump();
    session.sendKey(Key::pageDown);
    ASSERT_TRUE(waitForLine(session, 22)) << session.dump();
    // Held on the down arrow it scrolls to the last view; held on the up arrow, back.
    ASSERT_TRUE(session.sendMouse(MouseAction::press, MouseButton::left, 23, 80));
    ASSERT_TRUE(waitForLine(session, 40)) << "held on the down arrow\n" << session.dump();
    ASSERT_TRUE(session.sendMouse(MouseAction::release, MouseButton::left, 23, 80));
    ASSERT_TRUE(session.sendMouse(MouseAction::press, MouseButton::left, 3, 80));
    ASSERT_TRUE(waitForLine(session, 1)) << "held on the up arrow\n" << session.dump();
    ASSERT_TRUE(session.sendMouse(MouseAction::release, MouseButton::left, 3, 80));

    session.sendKey(Key::escape);
    ASSERT_TRUE(session.waitForText(7, "CHECK IT OUT!")) << session.dump();
    ASSERT_TRUE(session.exitsWith(ExitStatus::exitCode(0))) << session.dump();
    EXPECT_EQ(session.textAt(1, 1, 11), "Lumarex 1.0") << session.dump();
    EXPECT_TRUE(session.terminalRestored());
  }
}

// The viewer opens the file the emulator runs, not the emulator: the message for an
// entry it cannot find names the executable it searched, as the system records it
// (symbolic links resolved), however it was started.
TEST_P(ForeignViewer, ReadsTheContainerOfItsOwnExecutable) {
  const std::string viewer = dir_.write(
      "viewer", withContainer(readFile(viewerImage(arch())), {{"FILE_ID.DIZ", "MISSING.DOC\r\n"}}), 0755);
  ASSERT_EQ(symlink(viewer.c_str(), dir_.file("link").c_str()), 0);
  struct Start {
    const char* what;
    std::string executable;
    std::string workingDirectory;
  };
  const std::vector<Start> starts = {
      {"by its full path", viewer, {}},
      {"by a relative path", "./viewer", dir_.path()},
      {"through a symbolic link", dir_.file("link"), {}},
  };
  const std::string expected = "Couldn't find MISSING.DOC in " + realPath(viewer);
  for (const Start& start : starts) {
    SCOPED_TRACE(arch() + std::string(", started ") + start.what);
    Launch launch = underEmulator(start.executable);
    launch.workingDirectory = start.workingDirectory;
    Session session(launch);
    ASSERT_TRUE(session.exitsWith(ExitStatus::exitCode(1))) << session.dump();
    EXPECT_EQ(session.textAt(3, 1, 32), "Running from an Inlaystored File") << session.dump();
    EXPECT_EQ(session.textAt(4, 1, static_cast<int>(expected.size())), expected) << session.dump();
    EXPECT_TRUE(session.terminalRestored());
  }
}

// The rows on which the thumb stands, among the track's 4..22.
std::vector<int> thumbRows(const Session& session) {
  std::vector<int> rows;
  for (int row = 4; row <= 22; ++row) {
    if (session.cell(row, 80).character == U'\u2588') rows.push_back(row);
  }
  return rows;
}

// The thumb row and the count line are computed at extended precision on every
// architecture alike: where a 128-bit long double would put the thumb a row higher or
// count one line more, the foreign viewer shows what this machine's does.
TEST_P(ForeignViewer, DrawsTheThumbAndCountsLinesAsEveryArchitectureDoes) {
  {
    SCOPED_TRACE(arch() + ": 540 lines from line 295, 18 / 540 x 315 + 4 just above 14.5");
    Session session(underEmulator(packed(dir_.write("LONG.DOC", documentText(numberedLines(540))))));
    ASSERT_TRUE(waitForLine(session, 1)) << session.dump();
    for (int i = 0; i < 14; ++i) session.sendKey(Key::pageDown);
    ASSERT_TRUE(waitForLine(session, 281)) << session.dump();
    EXPECT_EQ(thumbRows(session), std::vector<int>{14}) << session.dump();
    for (int i = 0; i < 14; ++i) session.sendKey(Key::down);
    ASSERT_TRUE(waitForLine(session, 295)) << session.dump();
    EXPECT_EQ(thumbRows(session), std::vector<int>{15}) << session.dump();
    session.sendKey(Key::escape);
    ASSERT_TRUE(session.exitsWith(ExitStatus::exitCode(0))) << session.dump();
  }
  {
    // The digits round to 20.5 exactly, which goes to the even count: 20 of the 21 lines.
    SCOPED_TRACE(arch() + ": the count line {20.50000000000000000001}");
    const std::string lines = documentText(numberedLines(21));
    const std::string document = "{20.50000000000000000001}" + lines.substr(lines.find("\r\n"));
    Session session(underEmulator(packed(dir_.write("TIE.DOC", document))));
    ASSERT_TRUE(waitForLine(session, 1)) << session.dump();
    EXPECT_EQ(session.textAt(22, 2, 7), "Line 20") << session.dump();
    EXPECT_EQ(session.textAt(23, 2, 7), "       ") << "line 21 is not part of the document\n" << session.dump();
    session.sendKey(Key::escape);
    ASSERT_TRUE(session.exitsWith(ExitStatus::exitCode(0))) << session.dump();
  }
}

INSTANTIATE_TEST_SUITE_P(Architectures, ForeignViewer, ::testing::ValuesIn(foreignArchitectures()),
                         [](const ::testing::TestParamInfo<std::string>& param) { return param.param; });

}  // namespace
}  // namespace lumarex::e2e
