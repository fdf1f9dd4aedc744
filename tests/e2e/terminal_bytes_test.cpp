// The terminal bytes that depend on the terminal's family, seen in the raw output of
// whole runs: a family that cannot use scroll regions is never sent a region, not even
// the whole-screen one that resets it, on any ending; one that can is.
#include <signal.h>

#include <string>

#include "tests/e2e/fixtures.h"
#include "tests/e2e/harness.h"

namespace lumarex::e2e {
namespace {

struct FamilyCase {
  const char* type;
  bool regions;
};

// Whether the output sets a scroll region of any kind (CSI r with or without margins).
bool setsARegion(const std::string& output) {
  for (std::size_t at = output.find("\x1b["); at != std::string::npos; at = output.find("\x1b[", at + 1)) {
    std::size_t end = at + 2;
    while (end < output.size() && (std::isdigit(static_cast<unsigned char>(output[end])) || output[end] == ';')) ++end;
    if (end < output.size() && output[end] == 'r') return true;
  }
  return false;
}

TEST(TerminalBytes, ScrollRegionsOnlyForAFamilyThatHasThem) {
  const FamilyCase cases[] = {{"xterm-256color", true}, {"linux", true}, {"vt100", false}, {"ansi", false}};
  TempDir dir;
  const std::string document = writeDocument(dir, "doc.txt", numberedLines(100));
  for (const FamilyCase& c : cases) {
    for (const bool byEsc : {true, false}) {
      SCOPED_TRACE(std::string(c.type) + (byEsc ? ", Esc" : ", SIGTERM"));
      Launch launch = viewing({document});
      launch.environment = {{"TERM", c.type}};
      Session viewer(launch);
      ASSERT_TRUE(viewer.waitForTextAt(25, 1, "ynow = 1 "));
      viewer.sendKey(Key::down);
      ASSERT_TRUE(viewer.waitForTextAt(25, 1, "ynow = 2 "));
      if (byEsc) {
        viewer.sendKey(Key::escape);
        ASSERT_TRUE(viewer.exitsWith(ExitStatus::exitCode(0)));
      } else {
        viewer.signal(SIGTERM);
        viewer.waitForExit();
      }
      EXPECT_EQ(setsARegion(viewer.output()), c.regions) << visibleBytes(viewer.output().substr(0, 300));
    }
  }
}

}  // namespace
}  // namespace lumarex::e2e
