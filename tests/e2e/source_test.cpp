// End to end: where the document comes from. Every road of source selection, the
// start-up report and document staging run in the real viewer: a document named on the
// command line, one embedded in a copy of the viewer, every message and error report on
// the way, and the safety of the staging file.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/fixtures.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/shell.h"

namespace lumarex::e2e {
namespace {

const std::string kStarting = "Starting Lumarex 1.0...";
const std::string kFromCommandLine = "Running from Command line";
const std::string kFromContainer = "Running from an Inlaystored File";

// A row as it must read: the text, then blanks to the end.
std::string wholeRow(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

// The start-up report: the first line, the mouse line (either: it follows the
// terminal), then the road taken.
::testing::AssertionResult showsReport(const Session& session, const std::string& road) {
  if (session.rowText(1) != wholeRow(kStarting)) return ::testing::AssertionFailure() << "row 1\n" << session.dump();
  const std::string mouse = session.rowText(2);
  if (mouse != wholeRow("MOUSE found") && mouse != wholeRow("MOUSE not found")) {
    return ::testing::AssertionFailure() << "row 2\n" << session.dump();
  }
  if (session.rowText(3) != wholeRow(road)) return ::testing::AssertionFailure() << "row 3\n" << session.dump();
  return ::testing::AssertionSuccess();
}

// The exit statuses: the document viewed to Esc; a run that ended with a message or an
// error report instead.
const ExitStatus kViewed = ExitStatus::exitCode(0);
const ExitStatus kFailed = ExitStatus::exitCode(1);

// Runs the launch to its end with the expected status and gives the session for a look
// at the screen.
void runToEnd(Session& session, const ExitStatus& expected) {
  ASSERT_TRUE(session.exitsWith(expected)) << session.dump();
  EXPECT_TRUE(session.terminalRestored());
}

// A private runtime directory inside the test's directory, so the staging file can be
// looked at after the run.
struct StagingPlace {
  explicit StagingPlace(const TempDir& dir) : runtime(dir.file("run")) {
    mkdir(runtime.c_str(), 0700);
  }
  std::string folder() const { return runtime + "/lumarex"; }
  std::string file() const { return folder() + "/Lumarex.831"; }
  std::string runtime;
};

Launch embedded(const std::string& viewer, const StagingPlace& place) {
  Launch launch;
  launch.program = viewer;
  launch.environment = {{"XDG_RUNTIME_DIR", place.runtime}};
  return launch;
}

std::string viewerCarrying(const TempDir& dir, const std::string& name, const std::vector<AppendedFile>& files) {
  return dir.write(name, withContainer(readFile(viewerBinary()), files), 0755);
}

const std::string kGuide = documentText(numberedLines(30));

bool isPrivateRegularFile(const std::string& path) {
  struct stat info{};
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 07777) == 0600;
}

// ---------------------------------------------------------------------------------
// The command-line road.

TEST(CommandLineRoad, ShowsTheNamedDocumentWithItsCaseKept) {
  TempDir dir;
  const std::string path = writeDocument(dir, "my guide.txt", numberedLines(30));
  // The tail is the arguments joined by spaces, trimmed of spaces at both ends.
  const std::vector<std::vector<std::string>> commandLines = {{path}, {"  " + path + "  "},
                                                              {dir.file("my"), "guide.txt"}};
  for (const auto& arguments : commandLines) {
    SCOPED_TRACE(arguments.front());
    Session session(viewing(arguments));
    ASSERT_TRUE(session.waitForTextAnywhere("Line 21")) << session.dump();
    session.sendKey(Key::escape);
    ASSERT_TRUE(session.waitForTextAnywhere("CHECK IT OUT!")) << session.dump();
    runToEnd(session, kViewed);
  }
}

TEST(CommandLineRoad, EveryFailureMessage) {
  TempDir dir;
  const std::string empty = dir.write("empty.txt", "");
  mkfifo(dir.file("fifo").c_str(), 0600);
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string message;
  };
  const std::string missingMessage = "File on command line doesn't exist.";
  const std::string invalidMessage = "Invalid file given on command.";
  const std::vector<Case> cases = {
      {"no argument", {}, invalidMessage},
      {"only spaces", {"   "}, invalidMessage},
      {"a missing file", {dir.file("missing.txt")}, missingMessage},
      {"the name in another case", {dir.file("EMPTY.TXT")}, missingMessage},
      {"an empty file", {empty}, missingMessage},
      {"a FIFO whose writer writes nothing", {dir.file("fifo")}, missingMessage},
      {"a device", {"/dev/null"}, missingMessage},
      {"- while standard input is the terminal, which only gives keys", {"-"}, missingMessage},
      {"a directory", {dir.path()}, invalidMessage},
      {"a file in a missing directory", {dir.file("nowhere/doc.txt")}, invalidMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool fifo = !c.arguments.empty() && c.arguments[0] == dir.file("fifo");
    Session session(fifo ? shellLaunch(": > '" + dir.file("fifo") + "' & exec \"$LUMAREX\" '" + dir.file("fifo") + "'")
                         : viewing(c.arguments));
    runToEnd(session, kFailed);
    EXPECT_TRUE(showsReport(session, kFromCommandLine));
    EXPECT_EQ(session.rowText(4), wholeRow(c.message)) << session.dump();
  }
  EXPECT_EQ(readFile(empty), "");
  EXPECT_NE(access(dir.file("missing.txt").c_str(), F_OK), 0) << "the check creates no file";
  EXPECT_NE(access(dir.file("EMPTY.TXT").c_str(), F_OK), 0);
}

TEST(CommandLineRoad, ViewersWhoseContainerNamesNoDocument) {
  TempDir dir;
  const std::string document = writeDocument(dir, "doc.txt", numberedLines(30));
  struct Case {
    const char* what;
    std::vector<AppendedFile> files;
  };
  const std::vector<Case> cases = {
      {"a container without FILE_ID.DIZ", {{"DOC.TXT", kGuide}}},
      {"an empty FILE_ID.DIZ", {{"DOC.TXT", kGuide}, {"FILE_ID.DIZ", ""}}},
      {"a container with no entries", {}},
      {"FILE_ID.DIZ in lower case", {{"DOC.TXT", kGuide}, {"file_id.diz", "DOC.TXT\r\n"}}},
  };
  StagingPlace place(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string viewer = viewerCarrying(dir, "viewer", c.files);
    Launch launch = embedded(viewer, place);
    launch.arguments = {document};
    Session session(launch);
    ASSERT_TRUE(session.waitForTextAnywhere("Line 21")) << session.dump();
    session.sendKey(Key::escape);
    runToEnd(session, kViewed);
    EXPECT_NE(access(place.folder().c_str(), F_OK), 0) << "the command-line road stages nothing";
  }
}

TEST(CommandLineRoad, EscDuringTheStartUpPauseEndsTheViewerAfterItsFirstScreen) {
  TempDir dir;
  const std::string path = writeDocument(dir, "doc.txt", numberedLines(30));
  Session session(viewing({path}));
  ASSERT_TRUE(session.waitForText(1, kStarting)) << session.dump();
  session.sendKey(Key::escape);
  // The key ended the pause and stayed queued: the viewer shows its first screen, takes
  // the Esc and writes the credits.
  ASSERT_TRUE(session.waitForTextAnywhere("CHECK IT OUT!")) << session.dump();
  runToEnd(session, kViewed);
}

// ---------------------------------------------------------------------------------
// Documents from pipes, FIFOs and standard input: read to their end, keys from the
// terminal.

// The top border's label for a name: a blank, the name, a blank, centred.
::testing::AssertionResult labelled(const Session& session, const std::string& name) {
  const std::string label = " " + name + " ";
  const int column = 40 - static_cast<int>(label.size()) / 2;
  if (session.textAt(2, column, static_cast<int>(label.size())) == label) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no label \"" << label << "\" at row 2, column " << column << "\n"
                                       << session.dump();
}

// A file's name quoted for the shell (the test's own paths hold no quote).
std::string quoted(const std::string& path) { return "'" + path + "'"; }

TEST(StreamRoad, PipesFifosAndStandardInputAreViewedWithKeysFromTheTerminal) {
  TempDir dir;
  const std::string document = writeDocument(dir, "doc.txt", numberedLines(60));
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::string commandLine;
    std::string label;  // empty: any /dev/fd/ name
  };
  const std::string standardInput = "(standard input)";
  const std::vector<Case> cases = {
      {"piped in, no argument", "cat " + quoted(document) + " | \"$LUMAREX\"", standardInput},
      {"piped in as -", "cat " + quoted(document) + " | \"$LUMAREX\" -", standardInput},
      {"a file redirected in as -", "exec \"$LUMAREX\" - < " + quoted(document), standardInput},
      {"a file redirected in, no argument", "exec \"$LUMAREX\" < " + quoted(document), standardInput},
      {"piped in as /dev/stdin", "cat " + quoted(document) + " | \"$LUMAREX\" /dev/stdin", "/dev/stdin"},
      {"a process substitution", "exec \"$LUMAREX\" <(cat " + quoted(document) + ")", ""},
      {"a FIFO fed by a writer in the background", "cat " + quoted(document) + " > " + quoted(fifo) +
                                                       " & exec \"$LUMAREX\" " + quoted(fifo), fifo},
  };
  for (const auto& [rows, columns] : {std::pair{25, 80}, std::pair{40, 120}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(columns) + "x" + std::to_string(rows) + ": " +
                   c.commandLine);
      Launch launch = shellLaunch(c.commandLine);
      launch.rows = rows;
      launch.columns = columns;
      Session session(launch);
      ASSERT_TRUE(session.waitForTextAt(25, 1, "ynow = 1 ")) << session.dump();
      EXPECT_EQ(session.textAt(3, 2, 7), "Line 1 ") << session.dump();
      if (c.label.empty()) {
        EXPECT_TRUE(session.find(" /dev/fd/").has_value()) << session.dump();
      } else {
        EXPECT_TRUE(labelled(session, c.label));
      }
      session.sendKey(Key::pageDown);
      ASSERT_TRUE(session.waitForTextAt(25, 1, "ynow = 21 ")) << session.dump();
      EXPECT_EQ(session.textAt(3, 2, 7), "Line 21") << session.dump();
      session.sendKey(Key::escape);
      ASSERT_TRUE(session.waitForTextAnywhere("CHECK IT OUT!")) << session.dump();
      runToEnd(session, kViewed);
    }
  }
}

TEST(StreamRoad, StandardInputIsReadFromWhereItStands) {
  TempDir dir;
  // The shell reads the first line itself and hands the file on, standing after it.
  const std::string file = dir.write("input", "a line the shell reads\n" + documentText(numberedLines(30)));
  const std::string spent = dir.write("spent", "a line the shell reads\n");
  struct Case {
    const char* what;
    std::string path;
    bool shown;
  };
  for (const Case& c : {Case{"a document after the first line", file, true},
                        Case{"nothing after the first line", spent, false}}) {
    SCOPED_TRACE(c.what);
    Session session(shellLaunch("{ read -r first; exec \"$LUMAREX\" -; } < " + quoted(c.path)));
    if (c.shown) {
      ASSERT_TRUE(session.waitForTextAt(25, 1, "ynow = 1 ")) << session.dump();
      EXPECT_EQ(session.textAt(3, 2, 7), "Line 1 ") << session.dump();
      session.sendKey(Key::escape);
      runToEnd(session, kViewed);
    } else {
      runToEnd(session, kFailed);
      EXPECT_EQ(session.rowText(4), wholeRow("File on command line doesn't exist.")) << session.dump();
    }
  }
}

TEST(StreamRoad, NoArgumentWithStandardInputATerminalIsStillAnInvalidFile) {
  // The harness gives the viewer the terminal as its standard input.
  Session session(viewing({}));
  runToEnd(session, kFailed);
  EXPECT_TRUE(showsReport(session, kFromCommandLine));
  EXPECT_EQ(session.rowText(4), wholeRow("Invalid file given on command.")) << session.dump();
}

TEST(StreamRoad, AnEmbeddedDocumentIsShownWhateverIsPipedIn) {
  TempDir dir;
  StagingPlace place(dir);
  const std::string viewer = embeddedViewer(dir, "viewer", "GUIDE.DOC", kGuide);
  const std::string other = writeDocument(dir, "other.txt", {{7, "Piped in"}});
  Launch launch = shellLaunch("cat " + quoted(other) + " | " + quoted(viewer));
  launch.environment.push_back({"XDG_RUNTIME_DIR", place.runtime});
  Session session(launch);
  ASSERT_TRUE(session.waitForTextAt(25, 1, "ynow = 1 ")) << session.dump();
  EXPECT_EQ(session.textAt(3, 2, 7), "Line 1 ") << session.dump();
  EXPECT_TRUE(labelled(session, place.file()));
  session.sendKey(Key::escape);
  runToEnd(session, kViewed);
}

TEST(StreamRoad, EmptyAndShortStreamsEndAsFilesDo) {
  TempDir dir;
  const std::string cut = dir.write("cut.txt", "{5}\r\n\xCFone\r\n");
  struct Case {
    const char* what;
    std::string commandLine;
    std::string message;
  };
  const std::string missing = "File on command line doesn't exist.";
  const std::vector<Case> cases = {
      {"an empty pipe", "true | \"$LUMAREX\"", missing},
      {"an empty pipe as -", "true | \"$LUMAREX\" -", missing},
      {"/dev/null redirected in", "exec \"$LUMAREX\" - < /dev/null", missing},
      {"an empty process substitution", "exec \"$LUMAREX\" <(true)", missing},
      {"a pipe cut short", "cat " + quoted(cut) + " | \"$LUMAREX\"",
       "Input past end of file in line 47 of module LUMAREX  at address "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.commandLine);
    Session session(shellLaunch(c.commandLine));
    ASSERT_TRUE(session.waitForTextAnywhere(c.message)) << session.dump();
    EXPECT_TRUE(showsReport(session, kFromCommandLine));
    EXPECT_EQ(session.pressUntilExit("x"), kFailed) << session.dump();
    EXPECT_TRUE(session.terminalRestored());
  }
}

// The test holds a FIFO open for writing and feeds the viewer's standard input through it
// in two parts: the viewer must wait for the second, however long it takes.
class SlowFeed {
 public:
  explicit SlowFeed(const TempDir& dir) : path_(dir.file("feed")) {
    mkfifo(path_.c_str(), 0600);
    // Read and write: the open does not wait for a reader, and the FIFO keeps a writer.
    fd_ = open(path_.c_str(), O_RDWR | O_CLOEXEC);
  }
  ~SlowFeed() { finish(); }
  SlowFeed(const SlowFeed&) = delete;
  SlowFeed& operator=(const SlowFeed&) = delete;

  const std::string& path() const { return path_; }
  bool feed(const std::string& bytes) { return write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()); }
  // Waits until the reader has taken every byte fed so far (or the viewer ended).
  ::testing::AssertionResult drained(Session& session) {
    const auto deadline = std::chrono::steady_clock::now() + defaultTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int waiting = 0;
      if (ioctl(fd_, FIONREAD, &waiting) == 0 && waiting == 0) return ::testing::AssertionSuccess();
      if (!session.running()) return ::testing::AssertionFailure() << "the viewer ended\n" << session.dump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ::testing::AssertionFailure() << "the bytes were never read\n" << session.dump();
  }
  void finish() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

TEST(StreamRoad, ASlowPipeIsWaitedForToItsEnd) {
  TempDir dir;
  const std::string document = documentText(numberedLines(40));
  // The count line and the first lines, then a pause, then the rest.
  const std::size_t half = document.find("Line 20");
  // As standard input the descriptor is the shell's, which blocks; named, the viewer
  // opens the FIFO itself.
  for (const bool named : {false, true}) {
    for (const auto& [rows, columns] : {std::pair{25, 80}, std::pair{40, 120}}) {
      SCOPED_TRACE(std::string(named ? "the FIFO by its name" : "standard input") + " at " + std::to_string(columns) +
                   "x" + std::to_string(rows));
      SlowFeed feed(dir);
      Launch launch = viewing(named ? std::vector<std::string>{feed.path()} : std::vector<std::string>{});
      launch.rows = rows;
      launch.columns = columns;
      if (!named) launch.standardInput = feed.path();
      Session session(launch);
      ASSERT_TRUE(feed.feed(document.substr(0, half)));
      ASSERT_TRUE(feed.drained(session));
      EXPECT_FALSE(session.find("ynow").has_value()) << "no frame before the document is whole\n" << session.dump();
      ASSERT_TRUE(feed.feed(document.substr(half)));
      feed.finish();
      ASSERT_TRUE(session.waitForTextAt(25, 1, "ynow = 1 ")) << session.dump();
      EXPECT_TRUE(labelled(session, named ? feed.path() : "(standard input)"));
      session.sendKey(Key::pageDown);
      ASSERT_TRUE(session.waitForTextAt(25, 1, "ynow = 20 ")) << "40 lines: the last page\n" << session.dump();
      EXPECT_EQ(session.textAt(23, 2, 7), "Line 40") << session.dump();
      session.sendKey(Key::escape);
      runToEnd(session, kViewed);
      unlink(feed.path().c_str());
    }
  }
}

TEST(StreamRoad, CtrlBreakEndsAStreamThatDoesNotEnd) {
  TempDir dir;
  const std::string document = documentText(numberedLines(40));
  struct Case {
    const char* what;
    std::string fed;  // fed through the test's FIFO before the break
    std::string how;  // "\x03" from the terminal, else SIGINT
    std::string path = "";  // instead of the FIFO as standard input
  };
  const std::vector<Case> cases = {
      {"Ctrl+C before a byte came", "", "\x03"},
      {"kill -INT before a byte came", "", ""},
      {"Ctrl+C with the document half read", document.substr(0, document.size() / 2), "\x03"},
      {"kill -INT with the document half read", document.substr(0, document.size() / 2), ""},
      {"Ctrl+C in the endless NULs of /dev/zero", "", "\x03", "/dev/zero"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SlowFeed feed(dir);
    Launch launch = viewing(c.path.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.path});
    if (c.path.empty()) launch.standardInput = feed.path();
    Session session(launch);
    ASSERT_TRUE(session.waitForText(3, kFromCommandLine)) << session.dump();
    if (!c.fed.empty()) {
      ASSERT_TRUE(feed.feed(c.fed));
      ASSERT_TRUE(feed.drained(session));
    }
    if (c.how.empty()) {
      session.signal(SIGINT);
    } else {
      session.send(c.how);
    }
    ASSERT_TRUE(session.waitForTextAnywhere("Hit any key to return to system")) << session.dump();
    EXPECT_TRUE(session.find("*Break*").has_value()) << session.dump();
    EXPECT_EQ(session.pressUntilExit("x"), ExitStatus::exitCode(130)) << session.dump();
    EXPECT_TRUE(session.terminalRestored());
    unlink(feed.path().c_str());
  }
}

// ---------------------------------------------------------------------------------
// The embedded road.

TEST(EmbeddedRoad, ShowsTheEmbeddedDocumentFromThePrivateStagingFile) {
  TempDir dir;
  StagingPlace place(dir);
  const std::string viewer = embeddedViewer(dir, "viewer", "Guide.doc", kGuide);
  Session session(embedded(viewer, place));
  ASSERT_TRUE(session.waitForTextAnywhere("Line 21")) << session.dump();
  EXPECT_EQ(readFile(place.file()), kGuide);
  EXPECT_TRUE(isPrivateRegularFile(place.file()));
  session.sendKey(Key::escape);
  ASSERT_TRUE(session.waitForTextAnywhere("CHECK IT OUT!")) << session.dump();
  runToEnd(session, kViewed);
  EXPECT_EQ(readFile(place.file()), kGuide) << "the staging file stays after the run";
}

TEST(EmbeddedRoad, AViewerMadeByLumarexPackShowsItsDocument) {
  TempDir dir;
  StagingPlace place(dir);
  const std::string document = dir.write("README.DOC", kGuide);
  const std::string extra = dir.write("LOGO.BIN", std::string("\0\1\2", 3));
  Launch pack;
  pack.program = buildDirectory() + "/lumarex-pack";
  pack.arguments = {"--viewer", viewerBinary(), dir.file("packed"), document, extra};
  const PlainRun packing = runWithoutTerminal(pack);
  ASSERT_EQ(packing.status, ExitStatus::exitCode(0)) << packing.standardError;

  Session session(embedded(dir.file("packed"), place));
  ASSERT_TRUE(session.waitForTextAnywhere("Line 21")) << session.dump();
  EXPECT_EQ(readFile(place.file()), kGuide);
  session.sendKey(Key::escape);
  runToEnd(session, kViewed);
}

TEST(EmbeddedRoad, AnOlderLongerStagingFileIsReplacedEntirely) {
  TempDir dir;
  StagingPlace place(dir);
  mkdir(place.folder().c_str(), 0700);
  std::ofstream(place.file(), std::ios::binary) << std::string(100000, 'X');
  const std::string viewer = embeddedViewer(dir, "viewer", "GUIDE.DOC", kGuide);
  Session session(embedded(viewer, place));
  ASSERT_TRUE(session.waitForTextAnywhere("Line 21")) << session.dump();
  EXPECT_EQ(readFile(place.file()), kGuide);
  session.sendKey(Key::escape);
  runToEnd(session, kViewed);
}

TEST(EmbeddedRoad, APlantedSymlinkIsNeverFollowed) {
  TempDir dir;
  StagingPlace place(dir);
  mkdir(place.folder().c_str(), 0700);
  const std::string victim = dir.write("victim", "precious bytes");
  struct stat before{};
  ASSERT_EQ(stat(victim.c_str(), &before), 0);
  ASSERT_EQ(symlink(victim.c_str(), place.file().c_str()), 0);
  const std::string viewer = embeddedViewer(dir, "viewer", "GUIDE.DOC", kGuide);
  Session session(embedded(viewer, place));
  ASSERT_TRUE(session.waitForTextAnywhere("Line 21")) << session.dump();
  session.sendKey(Key::escape);
  runToEnd(session, kViewed);

  struct stat after{};
  ASSERT_EQ(stat(victim.c_str(), &after), 0);
  EXPECT_EQ(readFile(victim), "precious bytes");
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_TRUE(isPrivateRegularFile(place.file())) << "the link itself was replaced";
  EXPECT_EQ(readFile(place.file()), kGuide);
}

TEST(EmbeddedRoad, AnUnsafeStagingPlaceIsRefusedAndNotWritten) {
  TempDir dir;
  struct Case {
    const char* what;
    mode_t runtimeMode;
    mode_t folderMode;  // 0: not made beforehand
  };
  const std::vector<Case> cases = {
      {"a runtime directory open to all", 0777, 0},
      {"a runtime directory others can read", 0755, 0},
      {"a staging folder open to all", 0700, 0777},
  };
  const std::string viewer = embeddedViewer(dir, "viewer", "GUIDE.DOC", kGuide);
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string runtime = dir.file("run" + std::to_string(++round));
    mkdir(runtime.c_str(), c.runtimeMode);
    chmod(runtime.c_str(), c.runtimeMode);
    if (c.folderMode != 0) {
      mkdir((runtime + "/lumarex").c_str(), c.folderMode);
      chmod((runtime + "/lumarex").c_str(), c.folderMode);
    }
    Launch launch;
    launch.program = viewer;
    launch.environment = {{"XDG_RUNTIME_DIR", runtime}};
    Session session(launch);
    runToEnd(session, kFailed);
    EXPECT_TRUE(showsReport(session, kFromContainer));
    EXPECT_EQ(session.rowText(4).rfind("Cannot stage the document: ", 0), 0u) << session.dump();
    EXPECT_NE(access((runtime + "/lumarex/Lumarex.831").c_str(), F_OK), 0) << "nothing written";
  }
}

TEST(EmbeddedRoad, AStoredSizePastTheEndIsFilledWithZeros) {
  TempDir dir;
  StagingPlace place(dir);
  // The document's entry starts near the end of the file and claims far more bytes than
  // are left: the rest of the file (its directory and trailer included), then zeros.
  const std::string document = documentText(numberedLines(3));
  std::string image = readFile(viewerBinary());
  const auto documentPosition = static_cast<std::int32_t>(image.size() + 1);
  image += document;
  const std::string nameData = "GUIDE.DOC\r\n";
  const auto namePosition = static_cast<std::int32_t>(image.size() + 1);
  image += nameData;
  const auto directoryPosition = static_cast<std::int32_t>(image.size() + 1);
  const std::int32_t claimed = 50'000'000;
  image += directoryEntry("GUIDE.DOC", documentPosition, claimed);
  image += directoryEntry("FILE_ID.DIZ", namePosition, static_cast<std::int32_t>(nameData.size()));
  image += containerTrailer(2, directoryPosition);
  const std::string viewer = dir.write("viewer", image, 0755);

  Session session(embedded(viewer, place));
  ASSERT_TRUE(session.waitForTextAnywhere("Line 3")) << session.dump();
  session.sendKey(Key::escape);
  runToEnd(session, kViewed);
  struct stat staged{};
  ASSERT_EQ(stat(place.file().c_str(), &staged), 0);
  EXPECT_EQ(staged.st_size, claimed);
  const std::string present = image.substr(static_cast<std::size_t>(documentPosition - 1));
  std::ifstream in(place.file(), std::ios::binary);
  std::string head(present.size() + 4096, '?');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  EXPECT_EQ(head.substr(0, present.size()), present);
  EXPECT_EQ(head.substr(present.size()), std::string(4096, '\0'));
}

struct ReportCase {
  const char* what;
  std::vector<AppendedFile> files;
  std::string lastLine;   // row 4, after the report
  std::string errorLine;  // row 5: standard error's line, once the terminal is restored
};

TEST(EmbeddedRoad, EveryMessageAndErrorReport) {
  TempDir dir;
  const std::vector<ReportCase> cases = {
      {"a one-byte FILE_ID.DIZ cannot lose two characters", {{"FILE_ID.DIZ", "G"}, {"G", kGuide}}, "ERROR!:  5 Line:  16 ",
       "lumarex: Illegal function call in line 16"},
      {"a name longer than 12 characters, refused by the lookup",
       {{"FILE_ID.DIZ", "THIRTEEN.CHAR\r\n"}}, "ERROR!:  5 Line:  47 ",
       "lumarex: THIRTEEN.CHAR: Illegal function call in line 47"},
      {"a name the container does not hold", {{"FILE_ID.DIZ", "MISSING.DOC\r\n"}}, "Couldn't find MISSING.DOC in @",
       "lumarex: MISSING.DOC: not in the container of @"},
      {"a two-byte FILE_ID.DIZ names the empty name", {{"FILE_ID.DIZ", "\r\n"}}, "Couldn't find  in @",
       "lumarex: not in the container of @"},
      {"a name without a line end loses its last two characters",
       {{"GUIDE.DOC", kGuide}, {"FILE_ID.DIZ", "GUIDE.DOC"}}, "Couldn't find GUIDE.D in @",
       "lumarex: GUIDE.D: not in the container of @"},
      {"the name is looked up as stored, case included",
       {{"GUIDE.DOC", kGuide}, {"FILE_ID.DIZ", "guide.doc\r\n"}}, "Couldn't find guide.doc in @",
       "lumarex: guide.doc: not in the container of @"},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.what);
    StagingPlace place(dir);
    const std::string viewer = viewerCarrying(dir, "v", c.files);
    Session session(embedded(viewer, place));
    runToEnd(session, kFailed);
    EXPECT_TRUE(showsReport(session, kFromContainer));
    const auto withViewer = [&](std::string text) {
      if (const auto at = text.find('@'); at != std::string::npos) text.replace(at, 1, viewer);
      return text;
    };
    EXPECT_EQ(session.rowText(4), wholeRow(withViewer(c.lastLine))) << session.dump();
    EXPECT_EQ(session.rowText(5), wholeRow(withViewer(c.errorLine))) << session.dump();
    EXPECT_EQ(session.rowText(6), wholeRow("")) << "nothing else follows: no frame, no credits";
    EXPECT_NE(access(place.file().c_str(), F_OK), 0) << "nothing staged";
  }
}

TEST(EmbeddedRoad, TheDocumentsNameIsTheLastLineBeforeTheLoader) {
  TempDir dir;
  StagingPlace place(dir);
  // A document that announces more lines than it holds: the loader's error report
  // leaves the lines written before it on the screen.
  const std::string broken = "{5}\r\n\xC8only one line\r\n";
  const std::string viewer = embeddedViewer(dir, "viewer", "GUIDE.DOC", broken);
  Session session(embedded(viewer, place));
  ASSERT_TRUE(session.waitForTextAnywhere("Hit any key to return to system")) << session.dump();
  EXPECT_TRUE(showsReport(session, kFromContainer));
  EXPECT_EQ(session.rowText(4), wholeRow("GUIDE.DOC")) << session.dump();
  EXPECT_TRUE(session.find("Input past end of file in line 47").has_value()) << session.dump();
  EXPECT_EQ(readFile(place.file()), broken) << "staged before the loader ran";
  EXPECT_EQ(session.pressUntilExit("x"), kFailed);
}

TEST(EmbeddedRoad, AnUnreadableContainerInChooseSourceGetsTheDefaultHandling) {
  TempDir dir;
  // The magic is there, the directory position is 0: the lookup's seek fails in the
  // very first phase, where no route is armed.
  const std::string viewer = dir.write("viewer", readFile(viewerBinary()) + containerTrailer(1, 0), 0755);
  Launch launch;
  launch.program = viewer;
  Session session(launch);
  ASSERT_TRUE(session.waitForTextAnywhere("Hit any key to return to system")) << session.dump();
  EXPECT_TRUE(session.find("Bad record number in line 47 of module LUMAREX  at address ").has_value())
      << session.dump();
  EXPECT_FALSE(session.find(kStarting).has_value()) << "nothing was reported before";
  EXPECT_EQ(session.pressUntilExit("x"), kFailed);
}

// The viewer stopped in the start-up pause (after its first report line, before it opens
// its executable again), so that a test can change what the executable path names. False
// when the viewer could not be caught there.
bool stopInThePause(Session& session) {
  if (!session.waitForText(1, kStarting)) return false;
  kill(session.pid(), SIGSTOP);
  for (int i = 0; i < 500; ++i) {
    std::ifstream stat("/proc/" + std::to_string(session.pid()) + "/stat");
    std::string pid, name, state;
    stat >> pid >> name >> state;
    if (state == "T") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  session.running();  // take in whatever it wrote before it stopped
  if (session.find("MOUSE").has_value()) return false;
  // Blocked in a wait (poll, ppoll, select, pselect6, epoll_wait, epoll_pwait, nanosleep,
  // clock_nanosleep): in the pause, since nothing else waits before the frame.
  std::ifstream syscall("/proc/" + std::to_string(session.pid()) + "/syscall");
  long number = -1;
  syscall >> number;
  return number == 7 || number == 271 || number == 23 || number == 270 || number == 232 ||
         number == 281 || number == 35 || number == 230;
}

TEST(EmbeddedRoad, StartUpReadsItsOwnExecutableWhenItWasReplacedAfterTheSourceDecision) {
  // The viewer's path names a deleted file once the executable is replaced under it;
  // the system then reports it as "<path> (deleted)", and a file put at that name must
  // not be what the start-up report opens: the viewer reads the very file it runs from.
  struct Case {
    const char* what;
    std::string replacement;
  };
  const std::string plain = "no container here at all";
  const std::vector<Case> cases = {
      {"no container at the deleted name", plain},
      {"no FILE_ID.DIZ at the deleted name", withContainer(plain, {{"OTHER.TXT", "x"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    StagingPlace place(dir);
    const std::string viewer = embeddedViewer(dir, "viewer", "GUIDE.DOC", kGuide);
    Session session(embedded(viewer, place));
    if (!stopInThePause(session)) {
      kill(session.pid(), SIGCONT);
      GTEST_SKIP() << "the viewer could not be caught in its start-up pause on this machine";
    }
    ASSERT_EQ(unlink(viewer.c_str()), 0);
    dir.write("viewer (deleted)", c.replacement);
    kill(session.pid(), SIGCONT);
    session.send("x");  // ends the start-up pause
    ASSERT_TRUE(session.waitForTextAt(3, 2, "Line 1")) << "its own document shown";
    EXPECT_EQ(readFile(place.file()), kGuide) << "its own document staged";
    session.sendKey(Key::escape);
    runToEnd(session, kViewed);
  }
}

}  // namespace
}  // namespace lumarex::e2e
