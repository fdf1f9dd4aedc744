// End to end: the viewer as a command of the shell. --help and --version (no terminal
// needed, nothing else done), the "--" that lets a name look like an option, and the
// exit status of every ending: 0 after Esc, 1 after a message or an error report, 130
// after Ctrl+Break, and death by the signal that ended it.
#include <signal.h>

#include <string>
#include <vector>

#include "tests/e2e/fixtures.h"
#include "tests/e2e/harness.h"

namespace lumarex::e2e {
namespace {

const std::string kUsage = "Usage: lumarex [FILE]\n";
const std::string kVersion = "lumarex 1.0\n";

TEST(CommandLine, HelpAndVersionNeedNoTerminalAndDoNothingElse) {
  struct Case {
    std::vector<std::string> arguments;
    std::string begins;
  };
  const std::vector<Case> cases = {
      {{"--help"}, kUsage},
      {{"-h"}, kUsage},
      {{"--version"}, kVersion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    const PlainRun run = runWithoutTerminal(viewing(c.arguments));
    EXPECT_EQ(run.status, ExitStatus::exitCode(0));
    EXPECT_EQ(run.standardOutput.rfind(c.begins, 0), 0u) << run.standardOutput;
    EXPECT_EQ(run.standardError, "");
    if (c.begins == kVersion) {
      EXPECT_EQ(run.standardOutput, kVersion);
    }
  }
  const PlainRun help = runWithoutTerminal(viewing({"--help"}));
  for (const char* word : {"--version", "Esc", "standard input", "Exit status", "130"}) {
    EXPECT_NE(help.standardOutput.find(word), std::string::npos) << "the help names " << word << "\n"
                                                                 << help.standardOutput;
  }
}

TEST(CommandLine, HelpInATerminalLeavesTheTerminalAlone) {
  TempDir dir;
  for (const auto& [rows, columns] : {std::pair{25, 80}, std::pair{40, 120}}) {
    SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
    Launch launch = viewing({"--help"});
    launch.rows = rows;
    launch.columns = columns;
    launch.standardOutput = dir.file("out");
    Session session(launch);
    ASSERT_TRUE(session.exitsWith(ExitStatus::exitCode(0))) << session.dump();
    EXPECT_EQ(session.output(), "") << "nothing on the terminal: no start-up report, no modes";
    EXPECT_EQ(readFile(dir.file("out")).rfind(kUsage, 0), 0u);
    EXPECT_TRUE(session.terminalRestored());
  }
}

TEST(CommandLine, OnlyTheWholeTailIsAnOption) {
  TempDir dir;
  writeDocument(dir, "--help", numberedLines(30));
  writeDocument(dir, "--version x", numberedLines(30));
  struct Case {
    std::vector<std::string> arguments;
    std::string label;  // the file viewed, in the top border
  };
  const std::vector<Case> cases = {
      {{"--", "--help"}, "--help"},
      {{"--version", "x"}, "--version x"},
      {{"--", "--version", "x"}, "--version x"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& argument : c.arguments) line += argument + " ";
    SCOPED_TRACE(line);
    Launch launch = viewing(c.arguments);
    launch.workingDirectory = dir.path();
    Session session(launch);
    ASSERT_TRUE(session.waitForTextAt(25, 1, "ynow = 1 ")) << session.dump();
    const std::string label = " " + c.label + " ";
    EXPECT_EQ(session.textAt(2, 40 - static_cast<int>(label.size()) / 2, static_cast<int>(label.size())), label)
        << session.dump();
    session.sendKey(Key::escape);
    EXPECT_TRUE(session.exitsWith(ExitStatus::exitCode(0))) << session.dump();
  }
  // A word that only looks like an option names a file like any other.
  for (const char* word : {"--helpx", "-help", "--Help", "-v"}) {
    SCOPED_TRACE(word);
    Session session(viewing({word}));
    ASSERT_TRUE(session.waitForTextAnywhere("File on command line doesn't exist.")) << session.dump();
    EXPECT_TRUE(session.exitsWith(ExitStatus::exitCode(1))) << session.dump();
  }
}

// One ending and the status it must give.
struct EndingCase {
  const char* what;
  std::vector<DocumentLine> lines;  // the document viewed; none: a missing file
  std::string action;               // what is sent once the first screen (or the report) is up
  bool keyWait;                     // then the program waits for a key
  ExitStatus status;
};

TEST(CommandLine, EveryEndingHasItsExitStatus) {
  TempDir dir;
  const std::vector<EndingCase> cases = {
      {"Esc after viewing", numberedLines(30), "\x1b", false, ExitStatus::exitCode(0)},
      {"a start-up message (a missing file)", {}, "", false, ExitStatus::exitCode(1)},
      {"the default handling (a colour byte out of range)", {{40, "bad colour"}}, "", true, ExitStatus::exitCode(1)},
      {"Ctrl+Break in the viewer", numberedLines(30), "\x03", true, ExitStatus::exitCode(130)},
      {"SIGTERM in the viewer", numberedLines(30), "TERM", false, ExitStatus::killedBy(SIGTERM)},
  };
  for (const auto& [rows, columns] : {std::pair{25, 80}, std::pair{40, 120}}) {
    for (const EndingCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(columns) + "x" + std::to_string(rows));
      const std::string path = c.lines.empty() ? dir.file("missing.txt") : writeDocument(dir, "doc.txt", c.lines);
      Launch launch = viewing({path});
      launch.rows = rows;
      launch.columns = columns;
      Session session(launch);
      ASSERT_TRUE(session.waitForScreen(
          [](const Session& s) {
            return s.find("ynow = 1 ") || s.find("Hit any key") || s.find("File on command line");
          },
          "the first screen or a report"))
          << session.dump();
      if (c.action == "TERM") {
        session.signal(SIGTERM);
      } else {
        session.send(c.action);
      }
      const ExitStatus status = c.keyWait ? session.pressUntilExit("x") : session.waitForExit();
      EXPECT_EQ(status, c.status) << session.dump();
      EXPECT_TRUE(session.terminalRestored());
    }
  }
}

}  // namespace
}  // namespace lumarex::e2e
