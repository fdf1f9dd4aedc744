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
    EXPECT_EQ(session.waitForExit(), ExitStatus::exitCode(0)) << "ulimit -n " << limit;
    // The message may wrap on the screen: it is looked for in the bytes written.
    const std::string& written = session.output();
    EXPECT_NE(written.find("lumarex: the terminal could not be opened"), std::string::npos)
        << "ulimit -n " << limit << "\n" << session.dump();
    EXPECT_NE(written.find("(Too many open files)"), std::string::npos) << "ulimit -n " << limit << "\n" << session.dump();
    EXPECT_EQ(written.find("there is none"), std::string::npos) << "ulimit -n " << limit << "\n" << session.dump();
  }
}

}  // namespace
}  // namespace lumarex::e2e
