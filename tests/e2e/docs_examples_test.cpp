// End to end: every example of docs/tools.md, typed line by line into an interactive
// shell in a terminal, as a reader would after a build. Each line must end with status
// 0, or with the status its comment names ("status 1"); a line whose comment says which
// key quits ("Esc quits", "q quits") is a full-screen program, quit with that key once
// it shows what it should. Afterwards the files the examples wrote are checked against
// what their comments promise. Only `sudo` lines are not run: the test installs nothing
// on the machine.
#include <fcntl.h>
#include <glob.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/fixtures.h"
#include "tests/e2e/harness.h"

namespace lumarex::e2e {
namespace {

// The command lines of the sh blocks, in order.
std::vector<std::string> exampleLines(const std::string& markdown) {
  std::vector<std::string> lines;
  std::istringstream in(markdown);
  std::string line;
  bool inBlock = false;
  while (std::getline(in, line)) {
    if (line.rfind("```", 0) == 0) {
      inBlock = !inBlock && line == "```sh";
    } else if (inBlock && !line.empty()) {
      lines.push_back(line);
    }
  }
  return lines;
}

int expectedStatus(const std::string& line) {
  std::smatch match;
  return std::regex_search(line, match, std::regex("status (\\d+)")) ? std::stoi(match[1]) : 0;
}

// The key that quits a full-screen example, from its comment; empty for a plain command.
std::string quitKey(const std::string& line) {
  if (line.find("Esc quits") != std::string::npos) return "\x1b";
  if (line.find("q quits") != std::string::npos) return "q";
  return "";
}

// What a full-screen example shows, by its command.
const std::map<std::string, std::string> kShows = {
    {"lumarex WELCOME.DOC", "Welcome to Lumarex 1.0"},
    {"lumarex-welcome", "Welcome to Lumarex 1.0"},
    {"./notes-viewer", "Count lines"},
    {"lumarex-doc show LIST.DOC | less -R", "samples"},
    {"lumarex RELEASE.DOC", "Lumarex 1.0 release notes"},
    {"lumarex-doc make \"$SAMPLES/../README.md\" | lumarex", "The first line installs"},
};

std::string commandOf(const std::string& line) {
  const std::string command = line.substr(0, line.find('#'));
  return command.substr(0, command.find_last_not_of(' ') + 1);
}

// The document lines of a document file, each with its colour byte.
std::vector<std::string> documentLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(readFile(path));
  std::string line;
  std::getline(in, line);  // the count line
  while (std::getline(in, line)) lines.push_back(line.substr(0, line.size() - (line.empty() ? 0 : 1)));
  return lines;
}

class Shell {
 public:
  explicit Shell(Launch launch) : session_(std::move(launch)) {}

  // Waits for the prompt after the n-th command (0: the first prompt) and gives the
  // status that command ended with.
  ::testing::AssertionResult statusOf(int command, int& status) {
    const std::string before = "@@status ";
    auto count = [&](const std::string& output) {
      int found = 0;
      for (std::size_t at = output.find(before); at != std::string::npos; at = output.find(before, at + 1)) ++found;
      return found;
    };
    auto ready = session_.waitForScreen([&](const Session& s) { return count(s.output()) > command; },
                                        "the prompt after command " + std::to_string(command));
    if (!ready) return ready;
    const std::string& output = session_.output();
    std::size_t at = std::string::npos;
    for (int k = 0; k <= command; ++k) at = output.find(before, at == std::string::npos ? 0 : at + 1);
    status = std::stoi(output.substr(at + before.size()));
    return ::testing::AssertionSuccess();
  }

  Session& session() { return session_; }

 private:
  Session session_;
};

TEST(DocsExamples, EveryExampleInToolsMdRunsAsWritten) {
  TempDir home;
  // A source folder as a reader has it after the build: build/ and samples/ side by side.
  const std::string source = home.path() + "/source";
  std::filesystem::create_directory(source);
  std::filesystem::create_directory_symlink(buildDirectory(), source + "/build");
  std::filesystem::copy(sourceDirectory() + "/samples", source + "/samples", std::filesystem::copy_options::recursive);
  std::filesystem::copy(sourceDirectory() + "/README.md", source + "/README.md");

  const std::vector<std::string> lines = exampleLines(readFile(sourceDirectory() + "/docs/tools.md"));
  ASSERT_GT(lines.size(), 10u) << "docs/tools.md has its examples in ```sh blocks";

  Launch launch;
  launch.program = "/bin/bash";
  launch.arguments = {"--norc", "--noprofile", "-i"};
  launch.workingDirectory = source;
  launch.jobControl = false;
  launch.rows = 40;
  launch.columns = 120;
  launch.environment = {{"HOME", home.path()},
                        {"PS1", "$ "},
                        {"PROMPT_COMMAND", "echo \"@@status $?@@\""},
                        {"PATH", "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"},
                        {"LESS", std::nullopt},
                        {"HISTFILE", "/dev/null"}};
  // The install line writes the build's install_manifest.txt and the uninstall line reads
  // it: the install test, which does the same, waits meanwhile (tests/tools/install_test.sh).
  const int manifestLock = open((buildDirectory() + "/.install-manifest.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  ASSERT_GE(manifestLock, 0);
  ASSERT_EQ(flock(manifestLock, LOCK_EX), 0);
  struct Unlock {
    int fd;
    ~Unlock() { close(fd); }
  } unlock{manifestLock};
  Shell shell(launch);
  int status = -1;
  ASSERT_TRUE(shell.statusOf(0, status));

  int commands = 0;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    if (line.rfind("sudo ", 0) == 0) continue;
    shell.session().send(line + "\r");
    ++commands;
    const std::string key = quitKey(line);
    if (!key.empty()) {
      const auto shows = kShows.find(commandOf(line));
      ASSERT_NE(shows, kShows.end()) << "what does this full-screen example show? (kShows)";
      ASSERT_TRUE(shell.session().waitForTextAnywhere(shows->second)) << shell.session().dump();
      shell.session().send(key);
    }
    ASSERT_TRUE(shell.statusOf(commands, status)) << shell.session().dump();
    EXPECT_EQ(status, expectedStatus(line)) << shell.session().dump();
  }
  shell.session().send("exit\r");
  EXPECT_TRUE(shell.session().exitsWith(ExitStatus::exitCode(0)));

  // What the comments promise of the files written.
  const std::string examples = home.path() + "/lumarex-examples";
  auto file = [&](const std::string& name) { return examples + "/" + name; };
  for (const char* document : {"WELCOME.DOC", "NOTES.DOC", "LIST.DOC", "SIDE.DOC", "YELLOW.DOC", "copy.doc", "PROGRESS.DOC",
                               "LS-MAN.DOC", "RELEASE.DOC", "FILLED.DOC"}) {
    SCOPED_TRACE(document);
    EXPECT_FALSE(documentLines(file(document)).empty()) << "written";
  }
  bool coloured = false;
  for (const std::string& line : documentLines(file("LIST.DOC"))) {
    coloured = coloured || (!line.empty() && static_cast<unsigned char>(line[0]) != 207);
  }
  EXPECT_TRUE(coloured) << "LIST.DOC keeps the colours ls gives the names";
  const std::vector<std::string> side = documentLines(file("SIDE.DOC"));
  std::size_t widest = 0;
  for (const std::string& line : side) widest = std::max(widest, line.size());
  EXPECT_EQ(widest, 79u) << "SIDE.DOC's lines are cut at the pane's 78 columns";
  const std::string welcomeText = readFile(sourceDirectory() + "/samples/welcome.txt");
  EXPECT_EQ(side.size(), static_cast<std::size_t>(std::count(welcomeText.begin(), welcomeText.end(), '\n')))
      << "one document line per line of the longer text: cut, not wrapped";
  // The sample's own colours stay; what it leaves uncoloured is yellow, never the usual grey.
  int yellow = 0;
  for (const std::string& line : documentLines(file("YELLOW.DOC"))) {
    if (line.empty()) continue;
    yellow += static_cast<unsigned char>(line[0]) == 214 ? 1 : 0;
    EXPECT_NE(static_cast<unsigned char>(line[0]), 207) << "grey: " << line;
  }
  EXPECT_GT(yellow, 0) << "YELLOW.DOC has its uncoloured text in yellow";
  EXPECT_EQ(documentLines(file("PROGRESS.DOC")), std::vector<std::string>{"\xCF" "copying 100%"})
      << "a carriage return goes back over the line";
  EXPECT_NE(readFile(file("list.html")).find("<html"), std::string::npos);
  EXPECT_NE(readFile(file("welcome.svg")).find("<svg"), std::string::npos);
  EXPECT_EQ(readFile(file("copy.doc")), readFile(file("NOTES.DOC")));
  EXPECT_EQ(access(file("broken-viewer").c_str(), F_OK), -1) << "the broken document is not packed";
  // Installed into ~/.local, then uninstalled by the manifest line: nothing of it is left.
  for (const char* installed : {"/.local/bin/lumarex", "/.local/bin/lumarex-welcome", "/.local/share/man/man1/lumarex.1.gz",
                                "/.local/share/doc/lumarex/examples/WELCOME.DOC"}) {
    EXPECT_EQ(access((home.path() + installed).c_str(), F_OK), -1) << installed << " is left after the uninstall";
  }

  glob_t found{};
  EXPECT_EQ(glob((buildDirectory() + "/package/lumarex_1.0-1_*.deb").c_str(), 0, nullptr, &found), 0)
      << "the package that the sudo line installs";
  globfree(&found);
}

}  // namespace
}  // namespace lumarex::e2e
