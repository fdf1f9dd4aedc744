// End to end: where the document comes from. Every road of source selection, the
// start-up report and document staging run in the real viewer: a document named on the
// command line, one embedded in a copy of the viewer, every message and error report on
// the way, and the safety of the staging file.
#include <signal.h>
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

// Runs the launch to its end and gives the session for a look at the screen.
void runToEnd(Session& session) {
  ASSERT_TRUE(session.exitsWith(ExitStatus::exitCode(0))) << session.dump();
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
    runToEnd(session);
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
      {"a FIFO never blocks the check", {dir.file("fifo")}, missingMessage},
      {"a device", {"/dev/null"}, missingMessage},
      {"a directory", {dir.path()}, invalidMessage},
      {"a file in a missing directory", {dir.file("nowhere/doc.txt")}, invalidMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session session(viewing(c.arguments));
    runToEnd(session);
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
    runToEnd(session);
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
  runToEnd(session);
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
  runToEnd(session);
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
  runToEnd(session);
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
  runToEnd(session);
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
  runToEnd(session);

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
    runToEnd(session);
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
  runToEnd(session);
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
  std::string lastLine;  // row 4, after the report
};

TEST(EmbeddedRoad, EveryMessageAndErrorReport) {
  TempDir dir;
  const std::vector<ReportCase> cases = {
      {"a one-byte FILE_ID.DIZ cannot lose two characters", {{"FILE_ID.DIZ", "G"}, {"G", kGuide}}, "ERROR!:  5 Line:  16 "},
      {"a name longer than 12 characters, refused by the lookup",
       {{"FILE_ID.DIZ", "THIRTEEN.CHAR\r\n"}}, "ERROR!:  5 Line:  47 "},
      {"a name the container does not hold", {{"FILE_ID.DIZ", "MISSING.DOC\r\n"}}, "Couldn't find MISSING.DOC in @"},
      {"a two-byte FILE_ID.DIZ names the empty name", {{"FILE_ID.DIZ", "\r\n"}}, "Couldn't find  in @"},
      {"a name without a line end loses its last two characters",
       {{"GUIDE.DOC", kGuide}, {"FILE_ID.DIZ", "GUIDE.DOC"}}, "Couldn't find GUIDE.D in @"},
      {"the name is looked up as stored, case included",
       {{"GUIDE.DOC", kGuide}, {"FILE_ID.DIZ", "guide.doc\r\n"}}, "Couldn't find guide.doc in @"},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.what);
    StagingPlace place(dir);
    const std::string viewer = viewerCarrying(dir, "v", c.files);
    Session session(embedded(viewer, place));
    runToEnd(session);
    EXPECT_TRUE(showsReport(session, kFromContainer));
    std::string expected = c.lastLine;
    if (const auto at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, viewer);
    EXPECT_EQ(session.rowText(4), wholeRow(expected)) << session.dump();
    EXPECT_EQ(session.rowText(5), wholeRow("")) << "nothing follows: no frame, no credits";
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
  EXPECT_EQ(session.pressUntilExit("x"), ExitStatus::exitCode(0));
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
  EXPECT_EQ(session.pressUntilExit("x"), ExitStatus::exitCode(0));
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
    runToEnd(session);
  }
}

}  // namespace
}  // namespace lumarex::e2e
