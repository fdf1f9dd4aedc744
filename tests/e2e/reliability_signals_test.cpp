// End to end: signals and faults against the real viewer in a terminal, beyond the plain
// endings of the foundation tests. Ctrl+Break and the key wait after it, the terminal
// closed at every stage, SIGTERM while idle, while scrolling fast, during a large staging
// copy and while the terminal has stopped reading, repeated stops and continues, a
// resize storm, keys left for the shell, every signal that ends the process, the file
// size limit, and a stopped viewer killed from the shell. Times are measured and recorded for the
// reliability summary; they are asserted only against generous limits. Not here:
// crash signals and single stops (foundation_test.cpp), hostile input
// (reliability_input_test.cpp), the staging file's safety (tests/reliability/).
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <optional>
#include <random>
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

constexpr std::string_view kHitAnyKey = "Hit any key to return to system";

std::string readout(int ynow) { return "ynow = " + std::to_string(ynow) + " "; }

long millisecondsSince(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Every cell of the screen with its colours, for comparing two moments.
std::vector<std::string> snapshot(const Session& session) {
  std::vector<std::string> cells;
  for (int row = 1; row <= session.rows(); ++row)
    for (int column = 1; column <= session.columns(); ++column)
      cells.push_back(describe(session.cell(row, column)));
  return cells;
}

// The first cell where two snapshots differ, as text; empty when they agree.
std::string firstDifference(const Session& session, const std::vector<std::string>& before,
                            const std::vector<std::string>& after) {
  if (before.size() != after.size()) return "the screens differ in size";
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] != after[i]) {
      const int row = static_cast<int>(i) / session.columns() + 1;
      const int column = static_cast<int>(i) % session.columns() + 1;
      return "row " + std::to_string(row) + ", column " + std::to_string(column) + ": was " + before[i] +
             ", is " + after[i];
    }
  }
  return {};
}

// A viewer showing a document of numbered lines, its first screen on view.
class ReliabilitySignals : public ::testing::Test {
 protected:
  Launch launch(int lines = 100) { return viewing({writeDocument(dir_, "doc.txt", numberedLines(lines))}); }
  // Starts the viewer and waits for its first screen, the start-up pause cut short.
  void showFirstScreen(Session& session) {
    ASSERT_TRUE(session.waitForTextAnywhere("Starting Lumarex 1.0..."));
    session.send("x");
    ASSERT_TRUE(session.waitForTextAt(25, 1, readout(1)));
  }
  TempDir dir_;
};

// ---------------------------------------------------------------------------------
// Ctrl+Break and the key wait.

TEST_F(ReliabilitySignals, BreakIsShownAtOnceAndAKeyThenEndsTheProgram) {
  for (const bool bySignal : {false, true}) {
    Case record("signals and faults", bySignal ? "kill -INT, then a key" : "Ctrl+C, then a key");
    Session session(launch());
    showFirstScreen(session);
    const Clock::time_point pressed = Clock::now();
    if (bySignal) {
      session.signal(SIGINT);
    } else {
      session.send("\x03");
    }
    ASSERT_TRUE(session.waitForTextAnywhere("*Break*", Duration{5000}));
    const long breakShown = millisecondsSince(pressed);
    ASSERT_TRUE(session.waitForTextAnywhere(kHitAnyKey));
    // The wait drops the keys that came during its brief pause; this one comes after.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Clock::time_point key = Clock::now();
    session.send("x");
    ExitStatus status = session.waitForExit(Duration{5000});
    const long ended = millisecondsSince(key);
    if (!status.ended) status = session.pressUntilExit("x");
    record.note("*Break* after " + std::to_string(breakShown) + " ms, ended " + std::to_string(ended) +
                " ms after the key");
    EXPECT_EQ(status, ExitStatus::exitCode(130)) << session.dump();
    EXPECT_LT(breakShown, 2000) << "the aim is 200 ms";
    EXPECT_LT(ended, 5000) << "the aim is 500 ms";
    EXPECT_TRUE(session.terminalRestored());
  }
}

// A document whose lines hold long runs of NULs (holes of a sparse file: nothing on the
// disk) takes seconds to load. Ctrl+C in the middle of the load is acted on there, so
// "*Break*" comes in line mode, before any frame.
std::string documentWithNulRuns(const TempDir& dir, int lines, off_t nulsPerLine) {
  const std::string path = dir.file("nuls.txt");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return {};
  const std::string head = "{" + std::to_string(lines) + "}\r\n";
  off_t at = static_cast<off_t>(head.size());
  bool written = pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size());
  for (int i = 1; written && i <= lines; ++i) {
    const std::string line = "\xCFLine " + std::to_string(i);
    written = pwrite(fd, line.data(), line.size(), at) == static_cast<ssize_t>(line.size());
    at += static_cast<off_t>(line.size()) + nulsPerLine;
    written = written && pwrite(fd, "\r\n", 2, at) == 2;
    at += 2;
  }
  close(fd);
  return written ? path : std::string();
}

// Where the process stands in the file it has open under that path: -1 when it has none.
long long positionIn(pid_t process, const std::string& path) {
  const std::string folder = "/proc/" + std::to_string(process);
  for (int fd = 3; fd < 64; ++fd) {
    char target[4096] = {};
    const std::string link = folder + "/fd/" + std::to_string(fd);
    if (readlink(link.c_str(), target, sizeof target - 1) <= 0 || path != target) continue;
    std::ifstream info(folder + "/fdinfo/" + std::to_string(fd));
    std::string field;
    long long position = -1;
    while (info >> field) {
      if (field == "pos:" && info >> position) return position;
    }
  }
  return -1;
}

TEST_F(ReliabilitySignals, BreakDuringALongLoadIsShownBeforeAnyFrame) {
  Case record("signals and faults", "Ctrl+C during a load of 200 GiB of NULs");
  const std::string document = documentWithNulRuns(dir_, 200, off_t{1} << 30);
  ASSERT_FALSE(document.empty()) << "no sparse file could be made";
  Session session(viewing({document}));
  ASSERT_TRUE(session.waitForTextAnywhere("Starting Lumarex 1.0..."));
  session.send("x");  // ends the start-up pause
  // The loader reads the file from its first NUL on.
  const Clock::time_point start = Clock::now();
  while (positionIn(session.pid(), document) <= 0 && session.running() && millisecondsSince(start) < 15000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GT(positionIn(session.pid(), document), 0) << "the load never began\n" << session.dump();
  const Clock::time_point pressed = Clock::now();
  session.send("\x03");
  ASSERT_TRUE(session.waitForTextAnywhere("*Break*")) << session.dump();
  record.note("*Break* " + std::to_string(millisecondsSince(pressed)) + " ms after Ctrl+C");
  EXPECT_EQ(session.output().find("\x1b[?25l"), std::string::npos) << "the full screen was taken\n" << session.dump();
  EXPECT_FALSE(session.find("Press ESC to quit").has_value()) << "a frame was drawn\n" << session.dump();
  ASSERT_TRUE(session.waitForTextAnywhere(kHitAnyKey));
  EXPECT_EQ(session.pressUntilExit("x"), ExitStatus::exitCode(130)) << session.dump();
  EXPECT_TRUE(session.terminalRestored());
}

// ---------------------------------------------------------------------------------
// The terminal closed (hung up) at every stage: the program is gone within a second and
// does not spin on the dead terminal.

TEST_F(ReliabilitySignals, ClosingTheTerminalEndsTheProgramAtEveryStage) {
  enum class Stage { startUpPause, viewer, keyWait, mouseHeld };
  struct StageCase {
    const char* name;
    Stage stage;
  };
  for (const StageCase& c : {StageCase{"terminal closed in the start-up pause", Stage::startUpPause},
                             StageCase{"terminal closed in the viewer", Stage::viewer},
                             StageCase{"terminal closed in the key wait after *Break*", Stage::keyWait},
                             StageCase{"terminal closed with the mouse button held", Stage::mouseHeld}}) {
    Case record("signals and faults", c.name);
    Session session(launch());
    if (c.stage == Stage::startUpPause) {
      ASSERT_TRUE(session.waitForTextAnywhere("Starting Lumarex 1.0..."));
    } else {
      showFirstScreen(session);
    }
    if (c.stage == Stage::keyWait) {
      session.send("\x03");
      ASSERT_TRUE(session.waitForTextAnywhere(kHitAnyKey));
    }
    if (c.stage == Stage::mouseHeld) {
      ASSERT_TRUE(session.sendMouse(MouseAction::press, MouseButton::left, 23, 80));
      ASSERT_TRUE(session.waitForScreen([](const Session& s) { return s.rowText(25).find(readout(1)) == std::string::npos; },
                                        "scrolling while the button is held"));
    }
    const Duration before = session.processorTime();
    const Clock::time_point closed = Clock::now();
    session.closeMaster();
    const ExitStatus status = session.waitForExit(Duration{10000});
    const long gone = millisecondsSince(closed);
    record.note("gone " + std::to_string(gone) + " ms after the close");
    ASSERT_TRUE(status.ended) << "still running 10 s after the terminal closed, having used "
                              << (session.processorTime() - before).count() << " ms of processor time";
    // The end of input reads as Esc in the viewer (the credits come), and as the key
    // after *Break*.
    const ExitStatus ending = ExitStatus::exitCode(c.stage == Stage::keyWait ? 130 : 0);
    EXPECT_TRUE(status == ending || status == ExitStatus::killedBy(SIGHUP)) << status.describe();
    EXPECT_LT(gone, 3000) << "the aim is 1 s";
  }
}

TEST_F(ReliabilitySignals, HangUpEndsAnIdleViewerAndRestoresTheTerminal) {
  Case record("signals and faults", "SIGHUP while idle");
  Session session(launch());
  showFirstScreen(session);
  const Clock::time_point sent = Clock::now();
  session.signal(SIGHUP);
  const ExitStatus status = session.waitForExit(Duration{10000});
  record.note("gone after " + std::to_string(millisecondsSince(sent)) + " ms");
  EXPECT_TRUE(status == ExitStatus::exitCode(0) || status == ExitStatus::killedBy(SIGHUP)) << status.describe();
  EXPECT_TRUE(session.terminalRestored());
}

// ---------------------------------------------------------------------------------
// Endings by signal outside the viewer loop: in line mode (the start-up pause), in the
// key wait of the default handling, and in the key wait after *Break*. The process still
// dies of the signal it was sent, and the terminal is as it was found.

TEST_F(ReliabilitySignals, EndingSignalsInLineModeAndInTheKeyWaitRestoreTheTerminal) {
  enum class Stage { startUpPause, errorKeyWait, breakKeyWait };
  struct StageCase {
    const char* name;
    Stage stage;
  };
  const StageCase stages[] = {{"the start-up pause", Stage::startUpPause},
                              {"the key wait after an error", Stage::errorKeyWait},
                              {"the key wait after *Break*", Stage::breakKeyWait}};
  const std::string broken = dir_.write("broken.txt", "{5}\r\n\xcf" "one line\r\n");
  for (const StageCase& c : stages) {
    for (const int signalNumber : {SIGTERM, SIGSEGV, SIGABRT}) {
      Case record("signals and faults", std::string("SIG") + sigabbrev_np(signalNumber) + " in " + c.name);
      Session session(c.stage == Stage::errorKeyWait ? viewing({broken}) : launch());
      ASSERT_TRUE(session.waitForTextAnywhere("Starting Lumarex 1.0..."));
      if (c.stage != Stage::startUpPause) session.send("x");
      if (c.stage == Stage::breakKeyWait) {
        ASSERT_TRUE(session.waitForTextAt(25, 1, readout(1)));
        session.send("\x03");
      }
      if (c.stage != Stage::startUpPause) {
        ASSERT_TRUE(session.waitForTextAnywhere(kHitAnyKey));
      }
      session.signal(signalNumber);
      const ExitStatus status = session.waitForExit(Duration{10000});
      if (signalNumber == SIGTERM) {
        EXPECT_TRUE(status == ExitStatus::exitCode(0) || status == ExitStatus::killedBy(SIGTERM)) << status.describe();
      } else {
        EXPECT_EQ(status, ExitStatus::killedBy(signalNumber)) << status.describe();
      }
      EXPECT_TRUE(session.terminalRestored());
    }
  }
}

// ---------------------------------------------------------------------------------
// Every signal whose default action ends the process, beyond the common endings of the
// foundation tests: the terminal comes back as found, and the process still dies of the
// signal it was sent.

TEST_F(ReliabilitySignals, EverySignalThatEndsTheProcessRestoresTheTerminalFirst) {
  const int signals[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,  SIGXCPU,  SIGSYS,
                         SIGTRAP, SIGIO,   SIGPWR,  SIGSTKFLT, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX};
  for (const int signalNumber : signals) {
    const char* abbreviation = sigabbrev_np(signalNumber);
    const std::string name = abbreviation != nullptr ? std::string("SIG") + abbreviation
                                                     : "signal " + std::to_string(signalNumber);
    Case record("every ending signal", name + " in the viewer");
    Session session(launch());
    showFirstScreen(session);
    ASSERT_NE(termiosDifference(session.termiosBefore(), session.termiosNow()), "") << "raw mode before " << name;
    ASSERT_NE(session.mouseMode(), 0) << "mouse reporting before " << name;
    session.signal(signalNumber);
    EXPECT_EQ(session.waitForExit(), ExitStatus::killedBy(signalNumber)) << name;
    EXPECT_TRUE(session.terminalRestored()) << name;
  }
}

// A file size limit below the embedded document's size: the write that passes it fails
// as on a full disk (the default handling's report, the key wait, exit status 1) instead
// of the limit's signal ending the program with the terminal raw.
TEST_F(ReliabilitySignals, AFileSizeLimitDuringStagingIsADiskFullError) {
  Case record("every ending signal", "SIGXFSZ: ulimit -f 64 while staging 1 MiB");
  const std::string runtime = dir_.file("run");
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  std::string document = documentText(numberedLines(3));
  document.resize(1u << 20, '\n');
  Launch limited;
  limited.program = "/bin/bash";
  limited.arguments = {"-c", "ulimit -f 64 && exec \"$0\"", embeddedViewer(dir_, "viewer", "BIG.DOC", document)};
  limited.environment = {{"XDG_RUNTIME_DIR", runtime}};
  Session session(limited);
  ASSERT_TRUE(session.waitForTextAnywhere("Starting Lumarex 1.0..."));
  session.send("x");
  ASSERT_TRUE(session.waitForTextAnywhere(kHitAnyKey)) << session.dump();
  EXPECT_TRUE(session.find("Disk full in line 43 of module LUMAREX").has_value()) << session.dump();
  EXPECT_EQ(session.pressUntilExit("x"), ExitStatus::exitCode(1)) << session.dump();
  EXPECT_TRUE(session.terminalRestored());
}

// How a process that is no child of ours ended, as far as can be seen: gone (its parent
// has taken it in), ended by a signal or exited (it waits for its parent: the last field
// of its stat line is its wait status), or still there after the time.
struct ForeignEnding {
  bool ended = false;
  std::optional<int> signal;  // when it could still be seen
};

ForeignEnding endingOf(pid_t process, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return {true, std::nullopt};
    const std::size_t end = line.rfind(')');
    if (end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'Z') {
      const int status = std::stoi(line.substr(line.find_last_of(' ') + 1));
      return {true, WIFSIGNALED(status) ? std::optional<int>(WTERMSIG(status)) : std::optional<int>(0)};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

// ---------------------------------------------------------------------------------
// Job control in a real interactive shell: "kill %1" of a stopped viewer sends SIGTERM
// and then SIGCONT. The viewer is in the background then; it must end, not stop again
// for the terminal with the SIGTERM still waiting.

TEST(ReliabilityJobControl, KillOfAStoppedViewerEndsIt) {
  struct KillCase {
    const char* name;
    const char* command;
    int signal;
  };
  // The shell follows these two with SIGCONT when the job is stopped.
  const KillCase cases[] = {{"kill %1 of a stopped viewer", "kill %1", SIGTERM},
                            {"kill -HUP %1 of a stopped viewer", "kill -HUP %1", SIGHUP}};
  for (const KillCase& c : cases) {
    Case record("every ending signal", c.name);
    TempDir dir;
    const std::string document = writeDocument(dir, "doc.txt", numberedLines(100));
    Session session(interactiveShell());
    ASSERT_TRUE(session.waitForTextAnywhere("$ "));
    session.send(viewerBinary() + " " + document + "\r");
    ASSERT_TRUE(session.waitForTextAt(25, 1, readout(1)));
    const pid_t viewer = onlyChildOf(session.pid());
    ASSERT_GT(viewer, 0);
    session.send("\x1a");
    ASSERT_TRUE(session.waitForTextAnywhere("Stopped"));
    session.send(std::string(c.command) + "\r");
    const ForeignEnding ending = endingOf(viewer, std::chrono::seconds(10));
    EXPECT_TRUE(ending.ended) << c.name << ": the viewer is still there\n" << session.dump();
    // Ended by the signal, when it is still there to be seen (the shell takes in its
    // end in its own time).
    if (ending.signal) {
      EXPECT_EQ(*ending.signal, c.signal) << c.name;
    }
    EXPECT_TRUE(session.cursorVisible()) << c.name;
    EXPECT_EQ(session.mouseMode(), 0) << c.name;
    session.send("exit 0\r");
    // A shell that has not yet taken in the job's end (bash reaps a job killed from its
    // prompt only at its next wait, which a busy machine can put off past this point)
    // still thinks it stopped and refuses the first exit; a second exit straight after
    // it is obeyed. Any other command between the two would make the shell refuse again.
    ExitStatus status = session.waitForExit(Duration{5000});
    if (!status.ended) {
      session.send("exit 0\r");
      status = session.waitForExit();
    }
    EXPECT_EQ(status, ExitStatus::exitCode(0)) << c.name << "\n" << session.dump();
  }
}

// ---------------------------------------------------------------------------------
// SIGTERM in the middle of things.

TEST_F(ReliabilitySignals, TerminateWhileScrollingFast) {
  Case record("signals and faults", "SIGTERM during fast scrolling");
  Session session(launch(2000));
  showFirstScreen(session);
  std::string keys;
  for (int i = 0; i < 200; ++i) keys += (i % 3 == 2) ? "\x1b[5~" : "\x1b[6~\x1b[B";
  session.send(keys);
  ASSERT_TRUE(session.waitForScreen([](const Session& s) { return s.rowText(25).find(readout(1)) == std::string::npos; },
                                    "the view moving"));
  session.signal(SIGTERM);
  const ExitStatus status = session.waitForExit(Duration{10000});
  EXPECT_TRUE(status == ExitStatus::exitCode(0) || status == ExitStatus::killedBy(SIGTERM)) << status.describe();
  EXPECT_TRUE(session.terminalRestored());
}

// The terminal stops reading while the viewer has a lot to draw: its writes cannot go
// out, and SIGTERM must still end it promptly with the terminal's modes given back.
TEST_F(ReliabilitySignals, TerminateWhileTheTerminalHasStoppedReading) {
  Case record("signals and faults", "SIGTERM with output blocked");
  Session session(launch(2000));
  showFirstScreen(session);
  session.stopReading();
  std::string keys;
  for (int i = 0; i < 400; ++i) keys += (i % 2 == 0) ? "\x1b[6~" : "\x1b[5~";
  session.send(keys);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the pty's buffer fills
  const Clock::time_point sent = Clock::now();
  session.signal(SIGTERM);
  const ExitStatus status = session.waitForExit(Duration{10000});
  const long gone = millisecondsSince(sent);
  record.note("gone " + std::to_string(gone) + " ms after SIGTERM");
  session.resumeReading();
  ASSERT_TRUE(status.ended) << "still running 10 s after SIGTERM";
  EXPECT_TRUE(status == ExitStatus::exitCode(0) || status == ExitStatus::killedBy(SIGTERM)) << status.describe();
  EXPECT_LT(gone, 4000) << "the aim is 2 s";
  EXPECT_TRUE(session.termiosRestored());
}

// A large embedded document: SIGTERM while it is being copied to the staging file ends
// the program with the terminal restored, and the next run stages it again in full.
TEST_F(ReliabilitySignals, TerminateDuringALargeStagingCopyThenTheNextRunRedoesIt) {
  Case record("signals and faults", "SIGTERM during a large staging copy");
  const std::string runtime = dir_.file("run");
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  const std::string staged = runtime + "/lumarex/Lumarex.831";
  // A document of 3 lines, then 96 MiB of line ends that are never read.
  std::string document = documentText(numberedLines(3));
  document.resize(96u << 20, '\n');
  const std::string viewer = embeddedViewer(dir_, "viewer", "BIG.DOC", document);
  document.clear();
  Launch big;
  big.program = viewer;
  big.environment = {{"XDG_RUNTIME_DIR", runtime}};

  bool midCopy = false;
  {
    Session session(big);
    // Line-mode text goes out when the program next waits: the report's last lines
    // only show with the frame, after the copy.
    ASSERT_TRUE(session.waitForTextAnywhere("Starting Lumarex 1.0..."));
    session.send("x");  // ends the start-up pause
    // The copy is under way once the staging file has some bytes but not all.
    const Clock::time_point start = Clock::now();
    while (millisecondsSince(start) < 10000) {
      struct stat info{};
      if (stat(staged.c_str(), &info) == 0 && info.st_size > 0 && info.st_size < (96 << 20)) {
        midCopy = true;
        break;
      }
      if (!session.running()) break;
    }
    session.signal(SIGTERM);
    const ExitStatus status = session.waitForExit(Duration{10000});
    EXPECT_TRUE(status == ExitStatus::exitCode(0) || status == ExitStatus::killedBy(SIGTERM)) << status.describe();
    EXPECT_TRUE(session.terminalRestored());
  }
  record.note(midCopy ? "stopped mid-copy" : "the copy was over before the signal");
  {
    Session session(big);
    ASSERT_TRUE(session.waitForTextAnywhere("Starting Lumarex 1.0..."));
    session.send("x");
    ASSERT_TRUE(session.waitForTextAt(25, 1, readout(1), Duration{60000}));
    EXPECT_EQ(session.textAt(3, 2, 6), "Line 1") << session.dump();
    struct stat info{};
    ASSERT_EQ(stat(staged.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 96 << 20) << "staged in full";
    session.sendKey(Key::escape);
    EXPECT_TRUE(session.exitsWith(ExitStatus::exitCode(0)));
    EXPECT_TRUE(session.terminalRestored());
  }
}

// ---------------------------------------------------------------------------------
// Stops and continues.

TEST_F(ReliabilitySignals, RepeatedStopsRestoreTheTerminalAndResumeTheSameScreen) {
  Session session(launch());
  showFirstScreen(session);
  session.sendKey(Key::pageDown);
  ASSERT_TRUE(session.waitForTextAt(25, 1, readout(21)));
  session.settle();
  const std::vector<std::string> shown = snapshot(session);
  for (int cycle = 1; cycle <= 10; ++cycle) {
    const bool stopSignal = cycle % 2 == 0;  // SIGSTOP cannot be caught: nothing is restored
    Case record("signals and faults",
                std::string(stopSignal ? "SIGSTOP/SIGCONT" : "SIGTSTP/SIGCONT") + " cycle " + std::to_string(cycle));
    session.signal(stopSignal ? SIGSTOP : SIGTSTP);
    ASSERT_TRUE(session.waitForStop());
    if (!stopSignal) {
      ASSERT_TRUE(session.waitForScreen([](const Session& s) { return s.cursorVisible() && s.mouseMode() == 0; },
                                        "cursor shown and mouse reporting off while stopped"));
      EXPECT_EQ(termiosDifference(session.termiosBefore(), session.termiosNow()), "") << "termios while stopped";
    }
    // Whatever ran meanwhile left its mark on the screen.
    session.writeToScreen("\x1b[0m\x1b[2J\x1b[H$ jobs\r\n[1]+  Stopped\r\n$ fg\r\n");
    session.signal(SIGCONT);
    ASSERT_TRUE(session.waitForTextAt(25, 1, readout(21)));
    ASSERT_TRUE(session.waitForTextAt(3, 2, "Line 21"));
    session.settle();
    EXPECT_EQ(firstDifference(session, shown, snapshot(session)), "") << session.dump();
  }
  session.sendKey(Key::down);
  ASSERT_TRUE(session.waitForTextAt(25, 1, readout(22))) << "keys still work";
  session.sendKey(Key::escape);
  EXPECT_TRUE(session.exitsWith(ExitStatus::exitCode(0)));
  EXPECT_TRUE(session.terminalRestored());
}

// ---------------------------------------------------------------------------------
// A resize storm: 1,000 sizes in a few seconds, then 80x25 again and the same frame.

TEST_F(ReliabilitySignals, AResizeStormEndsInTheRightFrame) {
  Case record("signals and faults", "1,000 resizes");
  Session session(launch());
  showFirstScreen(session);
  session.sendKey(Key::pageDown);
  ASSERT_TRUE(session.waitForTextAt(25, 1, readout(21)));
  session.settle();
  const std::vector<std::string> shown = snapshot(session);
  std::mt19937 random(831);
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < 1000; ++i) {
    session.resize(10 + static_cast<int>(random() % 40), 20 + static_cast<int>(random() % 120));
    if (i % 50 == 0) {
      ASSERT_TRUE(session.running()) << "the viewer ended in the storm";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  session.resize(25, 80);
  record.note("1,000 resizes in " + std::to_string(millisecondsSince(start)) + " ms");
  ASSERT_TRUE(session.waitForScreen([&](const Session& s) { return snapshot(s) == shown; },
                                    "the frame as before the storm"));
  session.sendKey(Key::down);
  ASSERT_TRUE(session.waitForTextAt(25, 1, readout(22)));
  session.sendKey(Key::escape);
  EXPECT_TRUE(session.exitsWith(ExitStatus::exitCode(0)));
  EXPECT_TRUE(session.terminalRestored());
}

// ---------------------------------------------------------------------------------
// Nothing is left for the shell: mouse reports that arrive with the last Esc are not
// read by the shell as typed input once the viewer has gone.

TEST_F(ReliabilitySignals, MouseReportsWithTheLastKeyAreNotLeftForTheShell) {
  Case record("signals and faults", "mouse reports not left at the prompt");
  Session session(launch());
  showFirstScreen(session);
  char terminalName[64] = {};
  const std::string link = "/proc/" + std::to_string(session.pid()) + "/fd/0";
  ASSERT_GT(readlink(link.c_str(), terminalName, sizeof terminalName - 1), 0);
  const int terminal = open(terminalName, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(terminal, 0) << terminalName;
  std::string reports = "\x1b";
  for (int i = 0; i < 50; ++i) reports += "\x1b[<32;" + std::to_string(10 + i) + ";5M";
  session.send(reports);
  EXPECT_TRUE(session.exitsWith(ExitStatus::exitCode(0)));
  int waiting = -1;
  ASSERT_EQ(ioctl(terminal, FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 0) << "bytes left in the terminal's input for the shell";
  close(terminal);
  EXPECT_TRUE(session.terminalRestored());
}

}  // namespace
}  // namespace lumarex::e2e
