// End to end: the viewer in a hostile environment rather than with hostile input: limits
// on what the process may open, and its own executable renamed over or deleted while
// it runs. Each case ends with the behaviour a user can act on: a message that says what
// failed, or the document shown all the same.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/fixtures.h"
#include "tests/e2e/harness.h"
#include "tests/reliability/case_record.h"

namespace lumarex::e2e {
namespace {

using reliability::Case;

// The viewer run by bash after a shell command (a limit, say) that comes first.
Launch afterShellCommand(const std::string& command, const std::string& program, std::vector<std::string> arguments) {
  Launch launch;
  launch.program = "/bin/bash";
  launch.arguments = {"-c", command + " && exec \"$0\" \"$@\"", program};
  for (std::string& argument : arguments) launch.arguments.push_back(std::move(argument));
  return launch;
}

// ---------------------------------------------------------------------------------
// Too few descriptors to take the terminal: the message says that the terminal is there
// but could not be opened, and why; not that there is none.

TEST(ReliabilityEnvironment, TooFewDescriptorsForTheTerminalSaySo) {
  TempDir dir;
  const std::string document = writeDocument(dir, "doc.txt", numberedLines(3));
  for (const int limit : {3, 4}) {
    Case record("environment", "ulimit -n " + std::to_string(limit));
    Session session(afterShellCommand("ulimit -n " + std::to_string(limit), viewerBinary(), {document}));
    const ExitStatus status = session.waitForExit();
    // The message may wrap on the screen: it is looked for in the bytes written.
    const std::string& written = session.output();
    // A viewer linked to shared libraries (the sanitizer build's) cannot even be loaded
    // with so few descriptors; only a static viewer gets as far as the terminal.
    if (written.find("error while loading shared libraries") != std::string::npos) {
      GTEST_SKIP() << "the viewer needs shared libraries, which cannot be opened under ulimit -n " << limit;
    }
    EXPECT_EQ(status, ExitStatus::exitCode(1)) << "ulimit -n " << limit;
    EXPECT_NE(written.find("lumarex: the terminal could not be opened"), std::string::npos)
        << "ulimit -n " << limit << "\n" << session.dump();
    EXPECT_NE(written.find("(Too many open files)"), std::string::npos) << "ulimit -n " << limit << "\n" << session.dump();
    EXPECT_EQ(written.find("there is none"), std::string::npos) << "ulimit -n " << limit << "\n" << session.dump();
  }
}

// ---------------------------------------------------------------------------------
// The viewer's own executable changed in the start-up pause, before the document's name
// and then the document are read out of it: a running executable can be renamed over
// or deleted, never rewritten. The viewer reads the very file it was started from.

TEST(ReliabilityEnvironment, TheOwnExecutableRenamedOverOrDeletedStillShowsItsDocument) {
  enum class Change { renamedOver, deleted, renamedAway };
  struct ChangeCase {
    const char* name;
    Change change;
  };
  for (const ChangeCase& c : {ChangeCase{"own executable renamed over by another viewer", Change::renamedOver},
                              ChangeCase{"own executable deleted", Change::deleted},
                              ChangeCase{"own executable renamed away", Change::renamedAway}}) {
    Case record("environment", c.name);
    TempDir dir;
    const std::string viewer = embeddedViewer(dir, "viewer", "MINE.DOC", documentText(numberedLines(30)));
    Launch launch;
    launch.program = viewer;
    Session session(launch);
    ASSERT_TRUE(session.waitForTextAnywhere("Starting Lumarex 1.0..."));
    switch (c.change) {
      case Change::renamedOver: {
        const std::string other = embeddedViewer(dir, "other", "OTHER.DOC", documentText({{7, "Not mine"}}));
        ASSERT_EQ(std::rename(other.c_str(), viewer.c_str()), 0);
        break;
      }
      case Change::deleted:
        ASSERT_EQ(unlink(viewer.c_str()), 0);
        break;
      case Change::renamedAway:
        ASSERT_EQ(std::rename(viewer.c_str(), dir.file("moved").c_str()), 0);
        break;
    }
    session.send("x");  // ends the start-up pause
    EXPECT_TRUE(session.waitForTextAt(3, 2, "Line 1")) << c.name;
    EXPECT_FALSE(session.find("Not mine").has_value()) << c.name << "\n" << session.dump();
    EXPECT_FALSE(session.find("ERROR!").has_value()) << c.name << "\n" << session.dump();
    session.sendKey(Key::escape);
    EXPECT_TRUE(session.exitsWith(ExitStatus::exitCode(0))) << c.name;
    EXPECT_TRUE(session.terminalRestored()) << c.name;
  }
}

}  // namespace
}  // namespace lumarex::e2e
