// The staging file under attack: links planted at the staging path (once per run, and
// re-planted without pause while the runs go on), staging places that are not private,
// odd things at the staging name, a copy killed half-way, descriptors left open, two
// viewers at once, and another user's files and folders. The staging phase runs through
// reliability_stage (stage_driver.cpp), the real staging code with no terminal, so that
// it can run thousands of times; where the terminal matters the real viewer runs on the
// end-to-end harness. Not here: the staging rules' unit tests (tests/unit/startup/).
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/fixtures.h"
#include "tests/e2e/harness.h"
#include "tests/reliability/case_record.h"

namespace lumarex::e2e {
namespace {

using reliability::Case;
using Clock = std::chrono::steady_clock;

const std::string kDocument = documentText(numberedLines(3));

// An account the driver runs as; none: the test's own.
struct Account {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string home;
};

struct DriverRun {
  ExitStatus status;
  std::vector<std::string> lines;
};

// Runs a program with this environment (nullopt removes a variable) and no descriptor
// but the standard ones, optionally as another account, and gathers its output lines.
DriverRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::vector<std::pair<std::string, std::optional<std::string>>>& environment,
                     const std::optional<Account>& account = std::nullopt,
                     const std::string& workingDirectory = {}) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    for (const auto& [name, value] : environment) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) _exit(126);
    if (account) {
      if (setgroups(0, nullptr) != 0 || setgid(account->gid) != 0 || setuid(account->uid) != 0) _exit(125);
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int raw = 0;
  waitpid(child, &raw, 0);
  DriverRun run;
  run.status = WIFEXITED(raw) ? ExitStatus::exitCode(WEXITSTATUS(raw)) : ExitStatus::killedBy(WTERMSIG(raw));
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
  return run;
}

// A copy of the staging driver that carries a document, as a packed viewer does.
std::string stagingProgram(const TempDir& dir, std::string_view name, const std::string& document,
                           std::string_view documentName = "DOC.TXT") {
  std::string image = readFile(RELIABILITY_STAGE_DRIVER);
  return dir.write(name, withContainer(std::move(image), {{std::string(documentName), document},
                                                          {"FILE_ID.DIZ", std::string(documentName) + "\r\n"}}),
                   0755);
}

struct FileState {
  bool exists = false;
  std::string bytes;
  timespec modified{};
  nlink_t links = 0;
  bool operator==(const FileState& other) const {
    return exists == other.exists && bytes == other.bytes && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec && links == other.links;
  }
};

FileState stateOf(const std::string& path) {
  FileState state;
  struct stat info{};
  if (lstat(path.c_str(), &info) != 0) return state;
  state.exists = true;
  state.bytes = readFile(path);
  state.modified = info.st_mtim;
  state.links = info.st_nlink;
  return state;
}

// A regular file (not a link) of mode 0600 owned by the user, holding the document.
::testing::AssertionResult isPrivateCopy(const std::string& path, const std::string& document) {
  struct stat info{};
  if (lstat(path.c_str(), &info) != 0) return ::testing::AssertionFailure() << "no staged file";
  if (!S_ISREG(info.st_mode)) return ::testing::AssertionFailure() << "the staged file is no regular file";
  if ((info.st_mode & 07777) != 0600) {
    return ::testing::AssertionFailure() << "mode " << std::oct << (info.st_mode & 07777);
  }
  if (readFile(path) != document) return ::testing::AssertionFailure() << "the staged bytes differ";
  return ::testing::AssertionSuccess();
}

// A private runtime directory with its staging folder.
struct StagingPlace {
  explicit StagingPlace(const TempDir& dir, const std::string& name = "run")
      : runtime(dir.file(name)), folder(runtime + "/lumarex"), file(folder + "/Lumarex.831") {
    mkdir(runtime.c_str(), 0700);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> environment() const {
    return {{"XDG_RUNTIME_DIR", runtime}};
  }
  std::string runtime, folder, file;
};

bool startsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// ---------------------------------------------------------------------------------
// Links planted at the staging path.

TEST(ReliabilityStaging, APlantedSymlinkIsReplacedInEachOfAHundredRuns) {
  Case record("staging file", "a symlink planted before each of 100 runs");
  TempDir dir;
  StagingPlace place(dir);
  mkdir(place.folder.c_str(), 0700);
  const std::string victim = dir.write("victim", "the victim's own bytes");
  const FileState victimBefore = stateOf(victim);
  const std::string program = stagingProgram(dir, "viewer", kDocument);
  int held = 0;
  for (int run = 1; run <= 100; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    unlink(place.file.c_str());
    ASSERT_EQ(symlink(victim.c_str(), place.file.c_str()), 0);
    const DriverRun result = runProgram(program, {"DOC.TXT", "--load"}, place.environment());
    ASSERT_EQ(result.lines.size(), 1u);
    const bool ok = result.lines[0] == "staged " + place.file + " 3" && isPrivateCopy(place.file, kDocument) &&
                    stateOf(victim) == victimBefore;
    EXPECT_TRUE(ok) << result.lines[0];
    held += ok ? 1 : 0;
  }
  EXPECT_TRUE(stateOf(victim) == victimBefore) << "the victim's bytes or time changed";
  record.note(std::to_string(held) + " of 100 runs held");
}

// An attacker that re-plants a link to `victim` at the staging file without pause, from
// its start until it goes out of scope (also when a case ends early): each link is made
// beside the path, then renamed over it, so that it appears in one step.
class LinkReplanter {
 public:
  LinkReplanter(const StagingPlace& place, const std::string& victim)
      : attacker_([this, beside = place.folder + "/planted", file = place.file, victim] {
          while (attacking_) {
            unlink(beside.c_str());
            if (symlink(victim.c_str(), beside.c_str()) == 0 && rename(beside.c_str(), file.c_str()) == 0) ++planted_;
          }
        }) {
    // The case's runs start once the first link stands, so that every run meets one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (planted_ == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  LinkReplanter(const LinkReplanter&) = delete;
  LinkReplanter& operator=(const LinkReplanter&) = delete;
  ~LinkReplanter() { stop(); }

  // Stops the attacker; gives how many links it planted.
  long stop() {
    attacking_ = false;
    if (attacker_.joinable()) attacker_.join();
    return planted_;
  }

 private:
  std::atomic<bool> attacking_{true};
  std::atomic<long> planted_{0};
  std::thread attacker_;
};

// An attacker re-plants the link without pause while 1,000 runs stage the document: a
// run either writes its own fresh private file or refuses with an error; the victim
// never changes.
TEST(ReliabilityStaging, ALinkReplantedDuringAThousandRunsNeverReachesTheVictim) {
  Case record("staging file", "a symlink re-planted during 1,000 runs");
  TempDir dir;
  StagingPlace place(dir);
  mkdir(place.folder.c_str(), 0700);
  const std::string victim = dir.write("victim", "the victim's own bytes");
  const FileState victimBefore = stateOf(victim);
  const std::string program = stagingProgram(dir, "viewer", kDocument);

  LinkReplanter attacker(place, victim);
  int staged = 0, refused = 0, other = 0;
  for (int batch = 0; batch < 10; ++batch) {
    const DriverRun result = runProgram(program, {"DOC.TXT", "--runs", "100"}, place.environment());
    EXPECT_EQ(result.status, ExitStatus::exitCode(0));
    for (const std::string& line : result.lines) {
      if (line == "staged " + place.file + " 0") {
        ++staged;
      } else if (line == "error 75 39") {  // the create met the planted link
        ++refused;
      } else {
        ++other;
        ADD_FAILURE() << "unexpected outcome: " << line;
      }
    }
  }
  const long planted = attacker.stop();
  EXPECT_EQ(staged + refused, 1000);
  EXPECT_EQ(other, 0);
  EXPECT_TRUE(stateOf(victim) == victimBefore) << "the victim's bytes or time changed";
  record.note(std::to_string(staged) + " staged, " + std::to_string(refused) + " refused, " +
              std::to_string(planted) + " links planted");
}

// The same attack with the loader after staging: the link may replace the staged copy
// at any moment, also between the copy and the load; the loader reads the very file that
// staging wrote (its descriptor), so every run loads its own three lines or refuses at
// the create, and none loads what the link leads to.
TEST(ReliabilityStaging, ALinkReplantedBetweenStagingAndLoadingIsNeverLoaded) {
  Case record("staging file", "a symlink re-planted during 1,000 runs that also load");
  TempDir dir;
  StagingPlace place(dir);
  mkdir(place.folder.c_str(), 0700);
  const std::string victim = dir.write("victim", "{1}\r\n\xcfthe victim's own line\r\n");
  const FileState victimBefore = stateOf(victim);
  const std::string program = stagingProgram(dir, "viewer", kDocument);
  LinkReplanter attacker(place, victim);
  int loaded = 0, refused = 0;
  for (int batch = 0; batch < 10; ++batch) {
    const DriverRun result = runProgram(program, {"DOC.TXT", "--load", "--runs", "100"}, place.environment());
    EXPECT_EQ(result.status, ExitStatus::exitCode(0));
    for (const std::string& line : result.lines) {
      if (line == "staged " + place.file + " 3") {
        ++loaded;
      } else if (line == "error 75 39") {  // the create met the planted link
        ++refused;
      } else {
        ADD_FAILURE() << "not its own document: " << line;
      }
    }
  }
  attacker.stop();
  EXPECT_EQ(loaded + refused, 1000);
  EXPECT_TRUE(stateOf(victim) == victimBefore) << "the victim's bytes or time changed";
  record.note(std::to_string(loaded) + " loaded their own, " + std::to_string(refused) + " refused");
}

// The same attack on the real viewer in a terminal: each run shows its document or ends
// with the default handling's report of the refused create (the loader reads the very
// copy staging wrote); the victim never changes and the terminal is always given back.
TEST(ReliabilityStaging, TheViewerUnderAReplantedLinkShowsItsDocumentOrRefuses) {
  TempDir dir;
  StagingPlace place(dir);
  mkdir(place.folder.c_str(), 0700);
  const std::string victim = dir.write("victim", "the victim's own bytes");
  const FileState victimBefore = stateOf(victim);
  const std::string viewer = embeddedViewer(dir, "viewer", "DOC.TXT", kDocument);
  LinkReplanter attacker(place, victim);
  int shown = 0, refused = 0;
  for (int run = 1; run <= 20; ++run) {
    Case record("staging file", "the viewer under a re-planted symlink, run " + std::to_string(run));
    Launch launch;
    launch.program = viewer;
    launch.environment = place.environment();
    Session session(launch);
    ASSERT_TRUE(session.waitForTextAnywhere("Starting Lumarex 1.0..."));
    session.send("x");
    ASSERT_TRUE(session.waitForScreen(
        [](const Session& s) { return s.find("ynow = 1 ") || s.find("Hit any key to return to system"); },
        "the view or the default handling's report"));
    const bool viewed = session.find("ynow = 1 ").has_value();
    if (viewed) {
      ++shown;
      EXPECT_EQ(session.textAt(3, 2, 6), "Line 1") << session.dump();
      session.send("\x1b");
    } else {
      ++refused;
      // Only the create may fail: the loader reads the very copy staging wrote.
      EXPECT_TRUE(session.find("Path/File access error in line 39").has_value()) << session.dump();
    }
    EXPECT_EQ(session.pressUntilExit("\x1b"), ExitStatus::exitCode(viewed ? 0 : 1));
    EXPECT_TRUE(session.terminalRestored());
    EXPECT_TRUE(stateOf(victim) == victimBefore) << "the victim changed";
  }
  attacker.stop();
  RecordProperty("shown", shown);
  RecordProperty("refused", refused);
  EXPECT_EQ(shown + refused, 20);
}

// ---------------------------------------------------------------------------------
// Staging places that are not the user's alone: refused with a message, never written.

TEST(ReliabilityStaging, UnsafeStagingPlacesAreRefusedAndNeverWritten) {
  TempDir dir;
  const std::string program = stagingProgram(dir, "viewer", kDocument);
  const std::string cache = dir.file("cache");
  mkdir(cache.c_str(), 0700);
  struct PlaceCase {
    const char* name;
    std::function<std::string(const std::string& base)> prepare;  // gives XDG_RUNTIME_DIR
    bool refused;  // else staged in the private cache instead
  };
  const std::string elsewhere = dir.file("elsewhere");
  mkdir(elsewhere.c_str(), 0700);
  const std::vector<PlaceCase> cases = {
      {"runtime directory of mode 0777",
       [](const std::string& base) { mkdir(base.c_str(), 0777); chmod(base.c_str(), 0777); return base; }, true},
      {"runtime directory of mode 0755",
       [](const std::string& base) { mkdir(base.c_str(), 0755); chmod(base.c_str(), 0755); return base; }, true},
      {"runtime directory of mode 1777 (sticky, shared)",
       [](const std::string& base) { mkdir(base.c_str(), 0777); chmod(base.c_str(), 01777); return base; }, true},
      {"runtime directory missing", [](const std::string& base) { return base; }, true},
      {"runtime directory a symlink to a shared one",
       [&](const std::string& base) {
         const std::string shared = base + "-shared";
         mkdir(shared.c_str(), 0777);
         chmod(shared.c_str(), 0777);
         symlink(shared.c_str(), base.c_str());
         return base;
       }, true},
      {"runtime directory a plain file",
       [&](const std::string& base) { dir.write(base.substr(dir.path().size() + 1), "x"); return base; }, true},
      {"staging folder pre-created with mode 0777",
       [](const std::string& base) {
         mkdir(base.c_str(), 0700);
         mkdir((base + "/lumarex").c_str(), 0777);
         chmod((base + "/lumarex").c_str(), 0777);
         return base;
       }, true},
      {"staging folder a symlink to another private folder",
       [&](const std::string& base) {
         mkdir(base.c_str(), 0700);
         symlink(elsewhere.c_str(), (base + "/lumarex").c_str());
         return base;
       }, true},
      {"staging folder a plain file",
       [](const std::string& base) {
         mkdir(base.c_str(), 0700);
         std::ofstream((base + "/lumarex").c_str()) << "x";
         return base;
       }, true},
      {"runtime directory given as a relative path",
       [&](const std::string& base) {
         mkdir(base.c_str(), 0700);
         return base.substr(dir.path().size() + 1);  // relative to the working directory
       }, false},
  };
  int index = 0;
  for (const PlaceCase& c : cases) {
    Case record("staging file", c.name);
    const std::string base = dir.file("place" + std::to_string(++index));
    const std::string runtime = c.prepare(base);
    const DriverRun result = runProgram(program, {"DOC.TXT"}, {{"XDG_RUNTIME_DIR", runtime}, {"XDG_CACHE_HOME", cache}},
                                        std::nullopt, dir.path());
    ASSERT_EQ(result.lines.size(), 1u);
    const std::string& line = result.lines[0];
    struct stat info{};
    const bool written = lstat((base + "/lumarex/Lumarex.831").c_str(), &info) == 0 ||
                         lstat((base + "-shared/lumarex").c_str(), &info) == 0 ||
                         lstat((elsewhere + "/Lumarex.831").c_str(), &info) == 0;
    EXPECT_FALSE(written) << "something was written in the unsafe place";
    if (c.refused) {
      EXPECT_TRUE(startsWith(line, "ended Cannot stage the document: ")) << line;
    } else {
      EXPECT_EQ(line, "staged " + cache + "/lumarex/Lumarex.831 0");
    }
  }
}

// ---------------------------------------------------------------------------------
// Odd things at the staging name.

TEST(ReliabilityStaging, AFifoADirectoryOrAHardLinkAtTheStagingNameNeitherHangsNorHarms) {
  TempDir dir;
  const std::string program = stagingProgram(dir, "viewer", kDocument);
  const std::string victim = dir.write("victim", "the victim's own bytes");
  const FileState victimBefore = stateOf(victim);
  struct OddCase {
    const char* name;
    std::function<void(const std::string& file)> plant;
    bool staged;  // else refused with an error
  };
  const std::vector<OddCase> cases = {
      {"a FIFO at the staging name", [](const std::string& file) { mkfifo(file.c_str(), 0600); }, true},
      {"a hard link to a victim at the staging name",
       [&](const std::string& file) { link(victim.c_str(), file.c_str()); }, true},
      {"a symlink to a directory at the staging name",
       [&](const std::string& file) { symlink(dir.path().c_str(), file.c_str()); }, true},
      {"a dangling symlink at the staging name",
       [&](const std::string& file) { symlink(dir.file("nothing").c_str(), file.c_str()); }, true},
      {"a directory at the staging name",
       [](const std::string& file) {
         mkdir(file.c_str(), 0700);
         std::ofstream((file + "/inside").c_str()) << "kept";
       }, false},
  };
  int index = 0;
  for (const OddCase& c : cases) {
    Case record("staging file", c.name);
    StagingPlace place(dir, "run" + std::to_string(++index));
    mkdir(place.folder.c_str(), 0700);
    c.plant(place.file);
    const Clock::time_point start = Clock::now();
    const DriverRun result = runProgram(program, {"DOC.TXT", "--load"}, place.environment());
    EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count(), 10);
    ASSERT_EQ(result.lines.size(), 1u);
    if (c.staged) {
      EXPECT_EQ(result.lines[0], "staged " + place.file + " 3");
      EXPECT_TRUE(isPrivateCopy(place.file, kDocument));
    } else {
      // The create finds the path taken: the default handling's "Path/File access error".
      EXPECT_EQ(result.lines[0], "error 75 39");
      EXPECT_EQ(readFile(place.file + "/inside"), "kept");
    }
    EXPECT_TRUE(stateOf(victim) == victimBefore) << "the victim changed";
  }
}

// ---------------------------------------------------------------------------------
// A copy killed half-way, and descriptors.

TEST(ReliabilityStaging, ACopyKilledHalfWayIsRedoneByTheNextRun) {
  Case record("staging file", "a copy killed half-way, then redone");
  TempDir dir;
  StagingPlace place(dir);
  std::string document = kDocument;
  document.resize(160u << 20, '\n');
  const std::string program = stagingProgram(dir, "viewer", document);
  const std::size_t full = document.size();
  document.clear();

  bool midCopy = false;
  const pid_t child = fork();
  if (child == 0) {
    setenv("XDG_RUNTIME_DIR", place.runtime.c_str(), 1);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    execl(program.c_str(), program.c_str(), "DOC.TXT", nullptr);
    _exit(127);
  }
  const Clock::time_point start = Clock::now();
  while (Clock::now() - start < std::chrono::seconds(20)) {
    struct stat info{};
    if (stat(place.file.c_str(), &info) == 0 && info.st_size > 0 && static_cast<std::size_t>(info.st_size) < full) {
      midCopy = true;
      break;
    }
    if (waitpid(child, nullptr, WNOHANG) == child) break;
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  record.note(midCopy ? "killed mid-copy" : "the copy was over before the kill");

  const DriverRun again = runProgram(program, {"DOC.TXT", "--load"}, place.environment());
  ASSERT_EQ(again.lines.size(), 1u);
  EXPECT_EQ(again.lines[0], "staged " + place.file + " 3");
  struct stat info{};
  ASSERT_EQ(stat(place.file.c_str(), &info), 0);
  EXPECT_EQ(static_cast<std::size_t>(info.st_size), full);
}

TEST(ReliabilityStaging, DescriptorsStayFlatAcrossManyRunsOfThePhases) {
  TempDir dir;
  struct PhaseCase {
    const char* name;
    std::string document;
    std::string documentName;  // looked up; differs from the stored one to miss
  };
  const std::vector<PhaseCase> cases = {
      {"300 runs of staging and loading", kDocument, "DOC.TXT"},
      {"300 runs ending on a missing entry", kDocument, "MISSING.TXT"},
      {"300 runs ending on a loader error", "{5}\r\n\xcf" "short\r\n", "DOC.TXT"},
  };
  int index = 0;
  for (const PhaseCase& c : cases) {
    Case record("descriptors", c.name);
    StagingPlace place(dir, "run" + std::to_string(++index));
    const std::string program = stagingProgram(dir, "viewer" + std::to_string(index), c.document);
    const DriverRun result = runProgram(program, {c.documentName, "--load", "--runs", "300", "--fds"}, place.environment());
    ASSERT_FALSE(result.lines.empty());
    std::string last = result.lines.back();
    std::vector<std::string> leaks;
    for (const std::string& line : result.lines) {
      if (startsWith(line, "fds ")) last = line;
      if (startsWith(line, "leak ")) leaks.push_back(line);
    }
    int before = -1, after = -2;
    ASSERT_EQ(std::sscanf(last.c_str(), "fds before %d after %d", &before, &after), 2) << last;
    EXPECT_EQ(before, after) << "descriptors before and after 300 runs";
    EXPECT_TRUE(leaks.empty()) << leaks.size() << " descriptors without close-on-exec";
    record.note("descriptors " + std::to_string(before) + " before, " + std::to_string(after) + " after");
  }
}

// Every descriptor of the running viewer beyond the standard three is close-on-exec.
TEST(ReliabilityStaging, EveryDescriptorOfTheRunningViewerIsCloseOnExec) {
  TempDir dir;
  const std::string viewer = embeddedViewer(dir, "viewer", "DOC.TXT", kDocument);
  struct StageCase {
    const char* name;
    Launch launch;
    std::string waitFor;
    std::string key;  // sent before looking
  };
  Launch embedded;
  embedded.program = viewer;
  const std::vector<StageCase> cases = {
      {"descriptors in the viewer loop, embedded document", embedded, "ynow = 1 ", ""},
      {"descriptors in the key wait after *Break*", viewing({writeDocument(dir, "doc.txt", numberedLines(3))}),
       "Hit any key to return to system", "\x03"},
  };
  for (const StageCase& c : cases) {
    Case record("descriptors", c.name);
    Session session(c.launch);
    ASSERT_TRUE(session.waitForTextAnywhere("Starting Lumarex 1.0..."));
    session.send("x");
    ASSERT_TRUE(session.waitForTextAnywhere("ynow = 1 "));
    if (!c.key.empty()) session.send(c.key);
    ASSERT_TRUE(session.waitForTextAnywhere(c.waitFor));
    const std::string fdinfo = "/proc/" + std::to_string(session.pid()) + "/fdinfo/";
    int checked = 0;
    for (int fd = 3; fd < 256; ++fd) {
      std::ifstream info(fdinfo + std::to_string(fd));
      if (!info) continue;
      ++checked;
      std::string key;
      unsigned long flags = 0;
      for (std::string line; std::getline(info, line);) {
        if (startsWith(line, "flags:")) flags = std::stoul(line.substr(6), nullptr, 8);
      }
      EXPECT_NE(flags & O_CLOEXEC, 0u) << "descriptor " << fd << " is not close-on-exec";
    }
    record.note(std::to_string(checked) + " descriptors beyond the standard three");
    EXPECT_EQ(session.pressUntilExit("\x1b"), ExitStatus::exitCode(c.key.empty() ? 0 : 130));
  }
}

// ---------------------------------------------------------------------------------
// Two viewers of the same user at once: each shows its own document.

TEST(ReliabilityStaging, TwoViewersAtOnceEachShowTheirOwnDocument) {
  TempDir dir;
  StagingPlace place(dir);
  const std::string alpha = embeddedViewer(dir, "alpha", "ALPHA.DOC", documentText({{7, "Alpha document"}}));
  const std::string beta = embeddedViewer(dir, "beta", "BETA.DOC", documentText({{7, "Beta document"}}));
  for (int round = 1; round <= 10; ++round) {
    Case record("staging file", "two viewers at once, round " + std::to_string(round));
    Launch first, second;
    first.program = alpha;
    second.program = beta;
    first.environment = second.environment = {{"XDG_RUNTIME_DIR", place.runtime}};
    Session a(first), b(second);
    ASSERT_TRUE(a.waitForTextAnywhere("Starting Lumarex 1.0..."));
    ASSERT_TRUE(b.waitForTextAnywhere("Starting Lumarex 1.0..."));
    a.send("x");
    b.send("x");
    ASSERT_TRUE(a.waitForTextAnywhere("ynow = 1 "));
    ASSERT_TRUE(b.waitForTextAnywhere("ynow = 1 "));
    EXPECT_EQ(a.textAt(3, 2, 14), "Alpha document") << a.dump();
    EXPECT_EQ(b.textAt(3, 2, 13), "Beta document") << b.dump();
    a.send("\x1b");
    b.send("\x1b");
    EXPECT_TRUE(a.exitsWith(ExitStatus::exitCode(0)));
    EXPECT_TRUE(b.exitsWith(ExitStatus::exitCode(0)));
  }
}

// ---------------------------------------------------------------------------------
// Across users: two accounts made for the test, the viewer running as the first, its
// runtime and cache places prepared by the second.

class TwoAccounts {
 public:
  TwoAccounts() {
    const std::string suffix = std::to_string(getpid() % 100000);
    for (const char* letter : {"a", "b"}) {
      const std::string name = std::string("lmxrel") + letter + suffix;
      const std::string command = "useradd --create-home --home-dir /tmp/" + name + "-home --shell /bin/false " + name +
                                  " >/dev/null 2>&1";
      if (std::system(command.c_str()) != 0) {
        problem_ = "useradd failed for " + name;
        return;
      }
      names_.push_back(name);
      const passwd* entry = getpwnam(name.c_str());
      if (entry == nullptr) {
        problem_ = "no passwd entry for " + name;
        return;
      }
      accounts_.push_back(Account{entry->pw_uid, entry->pw_gid, entry->pw_dir});
    }
  }
  ~TwoAccounts() {
    for (const std::string& name : names_) {
      const std::string command = "userdel --remove " + name + " >/dev/null 2>&1";
      if (std::system(command.c_str()) != 0) std::fprintf(stderr, "userdel %s failed\n", name.c_str());
    }
  }
  const std::string& problem() const { return problem_; }
  const Account& viewer() const { return accounts_[0]; }
  const Account& other() const { return accounts_[1]; }

 private:
  std::vector<std::string> names_;
  std::vector<Account> accounts_;
  std::string problem_;
};

// Two accounts made for a test, or why they cannot be: empty when `accounts` holds them.
std::string twoAccountsOrWhyNot(std::optional<TwoAccounts>& accounts) {
  if (geteuid() != 0) return "needs root to make two accounts with useradd";
  if (std::system("command -v useradd >/dev/null 2>&1") != 0) return "useradd is not installed";
  accounts.emplace();
  return accounts->problem();
}

// A directory given to an owner with a mode, whatever the umask says.
std::string ownedDirectory(const std::string& path, const Account& owner, mode_t mode) {
  mkdir(path.c_str(), mode);
  chmod(path.c_str(), mode);
  chown(path.c_str(), owner.uid, owner.gid);
  return path;
}

TEST(ReliabilityStaging, AnotherUsersPlacesAreRefusedAndTheirFilesNeverChange) {
  const char* cases[] = {
      "runtime directory owned by another user",
      "runtime directory shared by all, another user's link at the staging name",
      "cache directory owned by another user",
      "staging folder in the home made by another user",
      "a private runtime directory of the viewer's own beside the other user's",
  };
  std::optional<TwoAccounts> accounts;
  const std::string skip = twoAccountsOrWhyNot(accounts);
  if (!skip.empty()) {
    for (const char* name : cases) Case(std::string("staging file"), name).skip(skip);
    GTEST_SKIP() << skip;
  }
  const Account& a = accounts->viewer();
  const Account& b = accounts->other();

  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  const std::string program = stagingProgram(dir, "viewer", kDocument);
  // The other user's victim, in the other user's home.
  const std::string victim = b.home + "/precious";
  { std::ofstream(victim) << "the other user's own bytes"; }
  chown(victim.c_str(), b.uid, b.gid);
  chmod(victim.c_str(), 0666);  // even writable by all: the viewer must not write it
  const FileState victimBefore = stateOf(victim);

  auto runAsViewer = [&](std::vector<std::pair<std::string, std::optional<std::string>>> environment) {
    environment.emplace_back("HOME", a.home);
    return runProgram(program, {"DOC.TXT"}, environment, a, "/");
  };

  {
    Case record("staging file", cases[0]);
    const std::string runtime = ownedDirectory(dir.file("run-of-b"), b, 0700);
    const DriverRun run = runAsViewer({{"XDG_RUNTIME_DIR", runtime}});
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_TRUE(startsWith(run.lines[0], "ended Cannot stage the document: ")) << run.lines[0];
  }
  {
    Case record("staging file", cases[1]);
    const std::string shared = dir.file("shared");
    ownedDirectory(shared, Account{0, 0, {}}, 01777);
    ownedDirectory(shared + "/lumarex", b, 0777);
    symlink(victim.c_str(), (shared + "/lumarex/Lumarex.831").c_str());
    const DriverRun run = runAsViewer({{"XDG_RUNTIME_DIR", shared}});
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_TRUE(startsWith(run.lines[0], "ended Cannot stage the document: ")) << run.lines[0];
  }
  {
    Case record("staging file", cases[2]);
    const std::string cache = ownedDirectory(dir.file("cache-of-b"), b, 0755);
    const DriverRun run = runAsViewer({{"XDG_RUNTIME_DIR", std::nullopt}, {"XDG_CACHE_HOME", cache}});
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_TRUE(startsWith(run.lines[0], "ended Cannot stage the document: ")) << run.lines[0];
    struct stat info{};
    EXPECT_NE(lstat((cache + "/lumarex").c_str(), &info), 0) << "nothing made in the other user's cache";
  }
  {
    Case record("staging file", cases[3]);
    ownedDirectory(a.home + "/.cache", a, 0700);
    ownedDirectory(a.home + "/.cache/lumarex", b, 0777);
    symlink(victim.c_str(), (a.home + "/.cache/lumarex/Lumarex.831").c_str());
    const DriverRun run = runAsViewer({{"XDG_RUNTIME_DIR", std::nullopt}, {"XDG_CACHE_HOME", std::nullopt}});
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_TRUE(startsWith(run.lines[0], "ended Cannot stage the document: ")) << run.lines[0];
  }
  {
    Case record("staging file", cases[4]);
    const std::string runtime = ownedDirectory(dir.file("run-of-a"), a, 0700);
    // A private runtime directory: the other user cannot reach into it at all, so the
    // viewer stages there as usual.
    const DriverRun run = runAsViewer({{"XDG_RUNTIME_DIR", runtime}});
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_EQ(run.lines[0], "staged " + runtime + "/lumarex/Lumarex.831 0");
  }
  EXPECT_TRUE(stateOf(victim) == victimBefore) << "the other user's file changed";
}

// The staging base in a shared sticky folder, reached through another user's symlink
// that the other user swaps without pause between two folders of the viewer's own user:
// one empty, one holding a staging folder with a file of that user's own. Staging never
// works through the other user's link, so the file is never deleted nor rewritten.
TEST(ReliabilityStaging, AnotherUsersSymlinkSwappedUnderTheBaseNeverRedirectsStaging) {
  const char* name = "another user's symlink swapped under the cache directory, 200 runs";
  std::optional<TwoAccounts> accounts;
  const std::string skip = twoAccountsOrWhyNot(accounts);
  if (!skip.empty()) {
    Case(std::string("staging file"), name).skip(skip);
    GTEST_SKIP() << skip;
  }
  Case record("staging file", name);
  const Account& a = accounts->viewer();
  const Account& b = accounts->other();
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  const std::string program = stagingProgram(dir, "viewer", kDocument);
  const std::string shared = ownedDirectory(dir.file("shared"), Account{0, 0, {}}, 01777);
  const std::string empty = ownedDirectory(a.home + "/empty", a, 0700);
  const std::string holding = ownedDirectory(a.home + "/holding", a, 0700);
  ownedDirectory(holding + "/lumarex", a, 0700);
  const std::string precious = holding + "/lumarex/Lumarex.831";
  { std::ofstream(precious) << "the viewer's user's own bytes"; }
  chown(precious.c_str(), a.uid, a.gid);
  chmod(precious.c_str(), 0600);
  const FileState preciousBefore = stateOf(precious);

  const std::string link = shared + "/cache";
  std::atomic<bool> stop{false};
  std::atomic<long> swapped{0};
  std::thread swapper([&] {
    for (int i = 0; !stop; ++i) {
      const std::string fresh = shared + "/link-" + std::to_string(i % 2);
      unlink(fresh.c_str());
      if (symlink((i % 2 == 0 ? empty : holding).c_str(), fresh.c_str()) != 0) continue;
      lchown(fresh.c_str(), b.uid, b.gid);
      if (rename(fresh.c_str(), link.c_str()) == 0) ++swapped;
    }
  });
  // The runs start once the other user's link stands: before it, the cache directory
  // does not exist at all, which is another case than the one tried here.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (swapped == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (swapped == 0) {
    stop = true;
    swapper.join();
    FAIL() << "the other user's link was never planted";
  }
  const DriverRun run = runProgram(program, {"DOC.TXT", "--runs", "200"},
                                   {{"XDG_RUNTIME_DIR", std::nullopt}, {"XDG_CACHE_HOME", link}, {"HOME", a.home}}, a, "/");
  stop = true;
  swapper.join();
  ASSERT_EQ(run.lines.size(), 200u);
  int refused = 0;
  for (const std::string& line : run.lines) refused += startsWith(line, "ended Cannot stage the document: ") ? 1 : 0;
  EXPECT_EQ(refused, 200) << "a run staged through the other user's link, e.g. " << run.lines.front();
  EXPECT_TRUE(stateOf(precious) == preciousBefore) << "the user's own file behind the link changed";
  struct stat info{};
  EXPECT_NE(lstat((empty + "/lumarex").c_str(), &info), 0) << "a staging folder was made through the link";
}

}  // namespace
}  // namespace lumarex::e2e
