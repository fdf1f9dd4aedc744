// End to end: the viewer as a command of the shell. --help and --version (no terminal
// needed, nothing else done) and their write errors, the refusal of an unknown option,
// the "--" that lets a name look like an option, the exit status of every ending: 0
// after Esc, 1 after a message or an error report, 2 for an unknown option, 130 after
// Ctrl+Break, and death by the signal that ended it; and the line on standard error
// that says why a document was not shown.
#include <signal.h>
#include <unistd.h>

#include <sys/stat.h>

#include <optional>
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
}

// A first word that begins with "-" and is no option of the viewer is refused before the
// terminal is touched (status 2, a word on standard error); a file of such a name is
// still viewed after "--" or as ./NAME, and later words are part of the name.
TEST(CommandLine, AnUnknownOptionIsRefusedAndAFileOfItsNameStillViewed) {
  struct Refused {
    std::vector<std::string> arguments;
    std::string shown;  // the option as the refusal quotes it
  };
  const std::vector<Refused> refused = {
      {{"--bogus"}, "--bogus"}, {{"-V"}, "-V"},       {{"-v"}, "-v"},
      {{"--helpx"}, "--helpx"}, {{"-help"}, "-help"}, {{"--Help"}, "--Help"},
      {{"--bogus", "x"}, "--bogus"}, {{"-x y"}, "'-x y'"}, {{"-\x1b[2J"}, "'-'$'\\033''[2J'"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.shown);
    const PlainRun run = runWithoutTerminal(viewing(c.arguments));
    EXPECT_EQ(run.status, ExitStatus::exitCode(2));
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.standardError, "lumarex: unknown option " + c.shown + " (a file of that name: lumarex -- " + c.shown +
                                     ")\nTry 'lumarex --help' for more information.\n");
  }
  Session refusal(viewing({"--bogus"}));
  ASSERT_TRUE(refusal.exitsWith(ExitStatus::exitCode(2))) << refusal.dump();
  EXPECT_EQ(refusal.output().find("Starting"), std::string::npos) << "the terminal is not touched";

  TempDir dir;
  writeDocument(dir, "-v", numberedLines(30));
  writeDocument(dir, "a -v", numberedLines(30));
  struct Viewed {
    std::vector<std::string> arguments;
    std::string label;
  };
  for (const Viewed& c : std::vector<Viewed>{{{"--", "-v"}, "-v"}, {{"./-v"}, "./-v"}, {{"a", "-v"}, "a -v"}}) {
    SCOPED_TRACE(c.label);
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
}

// --help and --version that cannot be written (a full disk) fail with the reason.
TEST(CommandLine, AnAnswerThatCannotBeWrittenSaysWhy) {
  for (const char* option : {"--help", "-h", "--version"}) {
    SCOPED_TRACE(option);
    Launch launch = viewing({option});
    launch.standardOutput = "/dev/full";
    const PlainRun run = runWithoutTerminal(launch);
    EXPECT_EQ(run.status, ExitStatus::exitCode(1));
    EXPECT_EQ(run.standardError, "lumarex: cannot write standard output: No space left on device\n");
  }
}

// Every failure keeps its on-screen message and, once the terminal is restored, says on
// standard error which file and why, in the usual form; names are quoted as the shell
// needs them. A run that went well says nothing there.
TEST(CommandLine, AFailureSaysOnStandardErrorWhichFileAndWhy) {
  TempDir dir;
  mkdir(dir.file("folder").c_str(), 0755);
  const std::string empty = dir.write("empty.doc", "");
  const std::string good = writeDocument(dir, "good.doc", numberedLines(30));
  const std::string bad = writeDocument(dir, "bad.doc", {{40, "bad colour"}});
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::optional<std::string> standardInput;
    std::string onScreen;  // the message that stays as it is
    std::string error;     // standard error, whole; a trailing "*" matches any rest of it
    bool keyWait = false;
  };
  const std::string missing = dir.file("missing.doc");
  const std::string newline = dir.file("new\nline");
  const std::vector<Case> cases = {
      {"a missing file", {missing}, {}, "File on command line doesn't exist.",
       "lumarex: " + missing + ": No such file or directory\n"},
      {"a directory", {dir.file("folder")}, {}, "Invalid file given on command.",
       "lumarex: " + dir.file("folder") + ": Is a directory\n"},
      {"an empty file", {empty}, {}, "File on command line doesn't exist.", "lumarex: " + empty + ": is empty\n"},
      {"empty standard input", {"-"}, empty, "File on command line doesn't exist.",
       "lumarex: (standard input): is empty\n"},
      {"a name with a line feed", {newline}, {}, "File on command line doesn't exist.",
       "lumarex: '" + dir.file("new") + "'$'\\n''line': No such file or directory\n"},
      {"no document, the keyboard on standard input", {}, {}, "Invalid file given on command.",
       "lumarex: no document named\nTry 'lumarex --help', or lumarex-welcome for a first document.\n"},
      {"a load error", {bad}, {}, "Illegal function call in line", "lumarex: " + bad + ": Illegal function call in line *",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Launch launch = viewing(c.arguments);
    launch.standardInput = c.standardInput;
    launch.standardError = dir.file("err");
    Session session(launch);
    ASSERT_TRUE(session.waitForTextAnywhere(c.onScreen)) << session.dump();
    EXPECT_EQ(c.keyWait ? session.pressUntilExit("x") : session.waitForExit(), ExitStatus::exitCode(1));
    EXPECT_TRUE(session.terminalRestored());
    const std::string error = readFile(dir.file("err"));
    if (c.error.ends_with('*')) {
      EXPECT_EQ(error.substr(0, c.error.size() - 1), c.error.substr(0, c.error.size() - 1));
      EXPECT_TRUE(error.ends_with('\n')) << error;
    } else {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(session.output().find("lumarex: "), std::string::npos) << "the line is not on the terminal";
  }

  Launch viewed = viewing({good});
  viewed.standardError = dir.file("err");
  Session session(viewed);
  ASSERT_TRUE(session.waitForTextAt(25, 1, "ynow = 1 ")) << session.dump();
  session.sendKey(Key::escape);
  EXPECT_TRUE(session.exitsWith(ExitStatus::exitCode(0))) << session.dump();
  EXPECT_EQ(readFile(dir.file("err")), "");
}

// A file the user may not read: as root every file is readable, so the viewer runs as
// the unprivileged user nobody (setpriv) there.
TEST(CommandLine, AnUnreadableFileSaysPermissionDenied) {
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  const std::string path = dir.write("secret.txt", "{1}\r\n\xc7x\r\n", 0000);
  const std::string error = dir.file("err");
  Launch launch = viewing({path});
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root without setpriv to drop to another user";
    launch.program = "/usr/bin/setpriv";
    launch.arguments = {"--reuid=65534", "--regid=65534", "--clear-groups", viewerBinary(), path};
    launch.privateRuntimeDirectory = false;
    launch.environment = {{"XDG_RUNTIME_DIR", std::nullopt}, {"HOME", "/nonexistent"}};
  }
  chmod(dir.path().c_str(), 0777);  // nobody writes its standard error there
  launch.standardError = error;
  Session session(launch);
  ASSERT_TRUE(session.waitForTextAnywhere("Invalid file given on command.")) << session.dump();
  EXPECT_EQ(session.waitForExit(), ExitStatus::exitCode(1));
  EXPECT_EQ(readFile(error), "lumarex: " + path + ": Permission denied\n");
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
