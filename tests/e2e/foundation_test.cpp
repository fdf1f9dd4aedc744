// End to end: the foundation of the viewer in a real terminal. The run to its closing
// credits, the terminal given back on every ending (normal, signals, crashes), Ctrl+C
// as Ctrl+Break, terminals larger and smaller than the screen and resized under it, each
// family of terminal types, no terminal at all, colours as the terminal shows them, and
// the scrolling keys in both of their forms. Where the document comes from is tested in source_test.cpp.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/corner.h"
#include "tests/e2e/fixtures.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/stream_check.h"

namespace lumarex::e2e {
namespace {

std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The closing credits, rows 1 to 7.
const std::vector<std::string> credits = {
    "Lumarex 1.0",
    "",
    "Written by the Lumarex developers",
    "Lumarex Text Works",
    "https://lumarex.example.org",
    "",
    "CHECK IT OUT!",
};

constexpr int brightWhite = ansi::bright + ansi::white;

// The first cell of a row, in columns from..to, whose colours differ; nothing when all
// agree. `foreground` is checked only on cells that show a glyph.
std::string firstColourFault(const Session& session, int row, int from, int to, int foreground,
                             int background) {
  for (int column = from; column <= to; ++column) {
    Cell cell = session.cell(row, column);
    if (cell.background != background || (!cell.blank() && cell.foreground != foreground)) {
      return session.describeCell(row, column);
    }
  }
  return {};
}

// Junk over the whole terminal, as an earlier program may have left it.
std::string junkScreen(int rows, int columns) {
  std::string junk;
  for (int row = 1; row <= rows; ++row) {
    junk += "\x1b[" + std::to_string(row) + ";1H" + std::string(static_cast<std::size_t>(columns), '#');
  }
  return junk + "\x1b[" + std::to_string(rows) + ";1H\r\n";
}

// The frame's landmarks, where the 80x25 screen stands at the terminal's top-left.
void expectFrameAtTopLeft(const Session& viewer) {
  struct Landmark {
    int row, column;
    const char* text;
  };
  for (const Landmark& l : {Landmark{1, 35, "Lumarex 1.0"}, Landmark{2, 1, "\u250c"},
                            Landmark{2, 80, "\u2510"}, Landmark{3, 80, "\u2191"},
                            Landmark{23, 80, "\u2193"}, Landmark{24, 1, "\u2514"},
                            Landmark{24, 80, "\u2518"}, Landmark{25, 32, "Press ESC to quit"}}) {
    EXPECT_EQ(viewer.textAt(l.row, l.column, characterCount(l.text)), l.text)
        << "row " << l.row << ", column " << l.column << "\n" << viewer.dump();
  }
}

class Foundation : public ::testing::Test {
 protected:
  // A document of numbered lines ("Line 1" ...), as a path to view.
  std::string document(int lines) { return writeDocument(dir_, "doc.txt", numberedLines(lines)); }

  TempDir dir_;
};

// ---------------------------------------------------------------------------------
// A normal run.

// At 80x25, and at 80x24 and 80x23 where the frame leaves rows out; from the notice of
// an 80x22 terminal the credits show all the same.
TEST_F(Foundation, EscShowsTheCreditsWhiteOnBlueAndTheyStayAfterTheEnd) {
  for (const int rows : {25, 24, 23, 22}) {
    SCOPED_TRACE("80x" + std::to_string(rows));
    Launch launch = viewing({document(30)});
    launch.rows = rows;
    Session viewer(launch);
    if (rows >= 23) {
      ASSERT_TRUE(waitForReadout(viewer, 1));
    } else {
      ASSERT_TRUE(viewer.waitForTextAnywhere("80x23")) << "the notice";
    }
    EXPECT_NE(termiosDifference(viewer.termiosBefore(), viewer.termiosNow()), "")
        << "the viewer works the terminal in raw mode";
    viewer.sendKey(Key::escape);
    ASSERT_TRUE(viewer.exitsWith(ExitStatus::exitCode(0)));

    for (int row = 1; row <= 7; ++row) {
      SCOPED_TRACE("credits row " + std::to_string(row));
      EXPECT_EQ(trimmed(viewer.rowText(row)), credits[static_cast<std::size_t>(row - 1)])
          << viewer.dump();
      EXPECT_EQ(firstColourFault(viewer, row, 1, 80, brightWhite, ansi::blue), "")
          << "white on blue across the whole row";
    }
    for (int row = 8; row <= rows; ++row) {
      EXPECT_EQ(trimmed(viewer.rowText(row)), "") << "row " << row << " is cleared\n" << viewer.dump();
    }
    EXPECT_TRUE(viewer.terminalRestored());
  }
}

// At 80x25, 80x24 and 80x23: the report below the prompt, then the frame's rows that fit.
TEST_F(Foundation, TheStartUpReportAppearsBelowTheShellPrompt) {
  for (const int rows : {25, 24, 23}) {
    SCOPED_TRACE("80x" + std::to_string(rows));
    Launch launch = viewing({document(30)});
    launch.rows = rows;
    launch.screenBefore = "$ lumarex doc.txt\r\n";
    Session viewer(launch);
    ASSERT_TRUE(viewer.waitForTextAt(2, 1, "Starting Lumarex 1.0..."));
    EXPECT_EQ(trimmed(viewer.rowText(1)), "$ lumarex doc.txt") << viewer.dump();
    ASSERT_TRUE(waitForReadout(viewer, 1));
    EXPECT_EQ(viewer.textAt(frameRowOn(rows, 2), 1, 1), "\u250c") << "the top border\n" << viewer.dump();
    viewer.sendKey(Key::escape);
    EXPECT_TRUE(viewer.exitsWith(ExitStatus::exitCode(0)));
    EXPECT_TRUE(viewer.terminalRestored());
  }
}

TEST_F(Foundation, RedirectedStandardInputAndOutputChangeNothing) {
  Launch launch = viewing({document(30)});
  launch.standardInput = "/dev/null";
  launch.standardOutput = dir_.file("standard-output");
  Session viewer(launch);
  ASSERT_TRUE(viewer.waitForTextAt(25, 1, readout(1)));
  viewer.sendKey(Key::down);
  ASSERT_TRUE(viewer.waitForTextAt(25, 1, readout(2))) << "keys come from the terminal";
  viewer.sendKey(Key::escape);
  ASSERT_TRUE(viewer.exitsWith(ExitStatus::exitCode(0)));
  EXPECT_EQ(trimmed(viewer.rowText(7)), "CHECK IT OUT!") << viewer.dump();
  EXPECT_EQ(readFile(dir_.file("standard-output")).find('\x1b'), std::string::npos)
      << "no escape sequence went to the redirected output";
  EXPECT_TRUE(viewer.terminalRestored());
}

TEST_F(Foundation, TheOutputHoldsOnlyTextLineControlsAndWellFormedSequences) {
  Session viewer(viewing({document(100)}));
  ASSERT_TRUE(viewer.waitForTextAt(25, 1, readout(1)));
  viewer.sendKey(Key::pageDown);
  ASSERT_TRUE(viewer.waitForTextAt(25, 1, readout(21)));
  viewer.sendKey(Key::escape);
  ASSERT_TRUE(viewer.exitsWith(ExitStatus::exitCode(0)));
  for (const StreamPiece& piece : splitOutputStream(viewer.output())) {
    bool lineControl = piece.kind == StreamPieceKind::control &&
                       (piece.bytes == "\r" || piece.bytes == "\n" || piece.bytes == "\b");
    bool allowed = piece.kind == StreamPieceKind::text || lineControl ||
                   piece.kind == StreamPieceKind::csi || piece.kind == StreamPieceKind::escape;
    EXPECT_TRUE(allowed) << kindName(piece.kind) << " in the output, byte "
                         << int{static_cast<unsigned char>(piece.bytes[0])};
  }
}

TEST_F(Foundation, AnIdleViewerGivesTheProcessorBack) {
  Session viewer(viewing({document(30)}));
  ASSERT_TRUE(viewer.waitForTextAt(25, 1, readout(1)));
  const Duration idle{3000};
  Duration before = viewer.processorTime();
  ASSERT_FALSE(viewer.waitForExit(idle).ended);  // sits there, nothing pressed
  Duration used = viewer.processorTime() - before;
  RecordProperty("idle_processor_ms_per_3s", static_cast<int>(used.count()));
  // Well under 1% of a core is the aim; a loop that spins shows as nearly 100%.
  EXPECT_LT(used.count(), idle.count() / 20) << used.count() << " ms of processor time in "
                                             << idle.count() << " ms idle";
  viewer.sendKey(Key::escape);
  EXPECT_TRUE(viewer.exitsWith(ExitStatus::exitCode(0)));
}

// ---------------------------------------------------------------------------------
// Signals: the terminal comes back exactly as found, whatever ends the program.

struct SignalCase {
  int signal;
  bool crash;  // a crash signal: the process still dies of it, after the restore
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << "SIG" << sigabbrev_np(c.signal); }

class FoundationSignals : public ::testing::TestWithParam<SignalCase> {
 protected:
  TempDir dir_;
};

TEST_P(FoundationSignals, RestoreTheTerminal) {
  const SignalCase& c = GetParam();
  Session viewer(viewing({writeDocument(dir_, "doc.txt", numberedLines(30))}));
  ASSERT_TRUE(viewer.waitForTextAt(25, 1, readout(1)));
  ASSERT_NE(termiosDifference(viewer.termiosBefore(), viewer.termiosNow()), "")
      << "raw mode is in force before the signal";
  ASSERT_NE(viewer.mouseMode(), 0) << "mouse reporting is on before the signal";
  viewer.signal(c.signal);
  ExitStatus status = viewer.waitForExit();
  if (c.crash) {
    EXPECT_EQ(status, ExitStatus::killedBy(c.signal)) << viewer.dump();
  } else {
    EXPECT_TRUE(status == ExitStatus::exitCode(0) || status == ExitStatus::killedBy(c.signal))
        << status.describe() << "\n" << viewer.dump();
  }
  EXPECT_TRUE(viewer.terminalRestored());
}

INSTANTIATE_TEST_SUITE_P(
    Endings, FoundationSignals,
    ::testing::Values(SignalCase{SIGTERM, false}, SignalCase{SIGHUP, false},
                      SignalCase{SIGQUIT, false}, SignalCase{SIGPIPE, false},
                      SignalCase{SIGSEGV, true}, SignalCase{SIGBUS, true},
                      SignalCase{SIGILL, true}, SignalCase{SIGFPE, true},
                      SignalCase{SIGABRT, true}),
    [](const ::testing::TestParamInfo<SignalCase>& one) {
      return std::string(sigabbrev_np(one.param.signal));
    });

// Ctrl+Z, or a SIGTSTP from outside: the terminal goes back as found while the viewer is
// stopped, and "fg" (the continue) brings the screen back as it was.
struct SuspendCase {
  const char* name;
  bool controlZ;
};

void PrintTo(const SuspendCase& c, std::ostream* out) { *out << c.name; }

class FoundationSuspend : public ::testing::TestWithParam<SuspendCase> {
 protected:
  TempDir dir_;
};

TEST_P(FoundationSuspend, RestoresTheTerminalAndRedrawsOnContinue) {
  Session viewer(viewing({writeDocument(dir_, "doc.txt", numberedLines(100))}));
  ASSERT_TRUE(viewer.waitForTextAt(25, 1, readout(1)));
  viewer.sendKey(Key::pageDown);
  ASSERT_TRUE(viewer.waitForTextAt(25, 1, readout(21)));
  if (GetParam().controlZ) {
    viewer.send("\x1a");
  } else {
    viewer.signal(SIGTSTP);
  }
  ASSERT_TRUE(viewer.waitForStop());
  ASSERT_TRUE(viewer.waitForScreen(
      [](const Session& s) { return s.cursorVisible() && s.mouseMode() == 0; },
      "cursor shown and mouse reporting off while stopped"));
  EXPECT_EQ(termiosDifference(viewer.termiosBefore(), viewer.termiosNow()), "")
      << "termios as found while stopped";

  // The shell writes over the screen; then "fg".
  viewer.writeToScreen("\x1b[0m\x1b[2J\x1b[H[1]+  Stopped                 lumarex doc.txt\r\n$ fg\r\n");
  viewer.signal(SIGCONT);
  ASSERT_TRUE(viewer.waitForTextAt(25, 1, readout(21)));
  ASSERT_TRUE(viewer.waitForTextAt(3, 2, "Line 21"));
  expectFrameAtTopLeft(viewer);
  EXPECT_NE(termiosDifference(viewer.termiosBefore(), viewer.termiosNow()), "")
      << "raw mode again";
  viewer.sendKey(Key::down);
  ASSERT_TRUE(viewer.waitForTextAt(25, 1, readout(22))) << "keys work again";
  viewer.sendKey(Key::escape);
  EXPECT_TRUE(viewer.exitsWith(ExitStatus::exitCode(0)));
  EXPECT_TRUE(viewer.terminalRestored());
}

// Whether the process is stopped (state T in /proc) within the time.
bool stopsWithin(pid_t process, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (process > 0 && std::chrono::steady_clock::now() < until) {
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t end = line.rfind(')');
    if (end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'T') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// "bg" after Ctrl+Z continues the viewer in the background, where it may not touch the
// terminal; "fg" of a job that runs hands it the terminal without a word. So the viewer
// stops again when continued in the background, and "fg" continues it in the foreground,
// where it takes the terminal back and draws its screen. Played in a real shell.
TEST(FoundationJobControl, ContinuedInTheBackgroundItWaitsForFg) {
  TempDir dir;
  const std::string document = writeDocument(dir, "doc.txt", numberedLines(100));
  Session session(interactiveShell());
  ASSERT_TRUE(session.waitForTextAnywhere("$ "));
  session.send(viewerBinary() + " " + document + "\r");
  ASSERT_TRUE(session.waitForTextAt(25, 1, readout(1)));
  session.sendKey(Key::down);
  ASSERT_TRUE(session.waitForTextAt(25, 1, readout(2)));
  session.send("\x1a");
  ASSERT_TRUE(session.waitForTextAnywhere("Stopped"));
  // Nothing is typed until the viewer has stopped: a key in the terminal's queue would
  // stop a background reader by itself.
  session.send("bg\r");
  EXPECT_TRUE(stopsWithin(onlyChildOf(session.pid()), std::chrono::seconds(2)))
      << "continued in the background, the viewer stops again";
  session.send("clear; fg\r");
  ASSERT_TRUE(session.waitForTextAt(25, 1, readout(2))) << "the screen is drawn again after fg";
  session.sendKey(Key::down);
  ASSERT_TRUE(session.waitForTextAt(25, 1, readout(3))) << "keys reach the viewer in raw mode";
  session.sendKey(Key::escape);
  ASSERT_TRUE(session.waitForTextAnywhere("$ "));
  session.send("exit\r");
  EXPECT_TRUE(session.exitsWith(ExitStatus::exitCode(0)));
}

// Whether the terminal's signal keys work again (the viewer works it without them)
// within the time.
bool signalKeysWithin(Session& session, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    session.running();
    if ((session.termiosNow().c_lflag & ISIG) != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Every child of a process (an interactive shell's pipeline).
std::vector<pid_t> childrenOf(pid_t parent) {
  std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
  std::vector<pid_t> found;
  for (pid_t child = 0; children >> child;) found.push_back(child);
  return found;
}

// "bg" of a stopped pipeline continues every command of it in the background, where the
// viewer may not touch the terminal: it stops the whole job again, so that the shell
// sees it stopped and "fg" continues it (a job with a command still running it would
// only hand the terminal, and the viewer would never hear of it).
TEST(FoundationJobControl, APipelineContinuedInTheBackgroundWaitsForFg) {
  TempDir dir;
  const std::string document = writeDocument(dir, "doc.txt", numberedLines(100));
  Session session(interactiveShell());
  ASSERT_TRUE(session.waitForTextAnywhere("$ "));
  // The shell names the job by the words typed: short ones, so that its line about the
  // job never wraps, whatever folder the build and the document lie in.
  session.send("V='" + viewerBinary() + "' D='" + document + "'\r");
  session.send("\"$V\" \"$D\" | cat\r");
  ASSERT_TRUE(session.waitForTextAt(25, 1, readout(1)));
  session.sendKey(Key::down);
  ASSERT_TRUE(session.waitForTextAt(25, 1, readout(2)));
  session.send("\x1a");
  ASSERT_TRUE(session.waitForTextAnywhere("Stopped"));
  const std::vector<pid_t> job = childrenOf(session.pid());
  ASSERT_EQ(job.size(), 2u) << "the viewer and cat";
  session.send("bg\r");
  ASSERT_TRUE(session.waitForTextAnywhere("\"$V\" \"$D\" | cat &")) << "the shell has continued the job";
  for (const pid_t command : job) {
    EXPECT_TRUE(stopsWithin(command, std::chrono::seconds(2))) << "process " << command << " stops again";
  }
  session.send("clear; fg\r");
  ASSERT_TRUE(session.waitForTextAt(25, 1, readout(2))) << "the screen is drawn again after fg";
  session.sendKey(Key::down);
  ASSERT_TRUE(session.waitForTextAt(25, 1, readout(3))) << "keys reach the viewer in raw mode";
  session.sendKey(Key::escape);
  ASSERT_TRUE(session.waitForTextAnywhere("CHECK IT OUT!"));
  ASSERT_TRUE(signalKeysWithin(session, std::chrono::seconds(10))) << "the terminal given back";
  session.send("exit\r");
  EXPECT_TRUE(session.exitsWith(ExitStatus::exitCode(0))) << session.dump();
}

// Ctrl+Z in a pipeline stops the whole job, as the terminal's own suspend character does
// for any other command (less FILE | cat): the shell then says so and takes the terminal
// back at once, and "fg" brings the viewer back with its screen. With the viewer at
// either end of the pipe, and while a piped document is still awaited.
TEST(FoundationJobControl, CtrlZInAPipelineStopsTheWholeJob) {
  struct PipelineCase {
    const char* name;
    std::string command;    // %V the viewer, %D the document
    bool stopBeforeFrame;   // Ctrl+Z while the document is awaited
    bool sleepsOn;          // the job outlives the viewer
  };
  const PipelineCase cases[] = {
      {"viewer | cat", "%V %D | cat", false, false},
      {"(cat; sleep) | viewer", "(cat %D; sleep 30) | %V -", false, true},
      {"(sleep; cat) | viewer, stopped while awaited", "(sleep 3; cat %D) | %V -", true, false},
  };
  for (const PipelineCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string document = writeDocument(dir, "doc.txt", numberedLines(100));
    std::string command = c.command;
    command.replace(command.find("%V"), 2, viewerBinary());
    command.replace(command.find("%D"), 2, document);
    Session session(interactiveShell());
    ASSERT_TRUE(session.waitForTextAnywhere("$ "));
    session.send(command + "\r");
    if (c.stopBeforeFrame) {
      ASSERT_TRUE(session.waitForTextAnywhere("Running from Command line"));
    } else {
      ASSERT_TRUE(session.waitForTextAt(25, 1, readout(1)));
      session.sendKey(Key::down);
      ASSERT_TRUE(session.waitForTextAt(25, 1, readout(2)));
    }
    session.send("\x1a");
    ASSERT_TRUE(session.waitForTextAnywhere("Stopped")) << "the shell sees the whole job stopped";
    EXPECT_TRUE(session.cursorVisible());
    EXPECT_EQ(session.mouseMode(), 0);
    // The shell has the terminal: what it is given runs at once.
    session.send("echo stopped-$((6 * 7))\r");
    ASSERT_TRUE(session.waitForTextAnywhere("stopped-42"));
    session.send("fg\r");
    const int ynow = c.stopBeforeFrame ? 1 : 2;
    ASSERT_TRUE(session.waitForTextAt(25, 1, readout(ynow))) << "the screen comes back after fg";
    session.sendKey(Key::down);
    ASSERT_TRUE(session.waitForTextAt(25, 1, readout(ynow + 1))) << "keys reach the viewer in raw mode";
    session.sendKey(Key::escape);
    ASSERT_TRUE(session.waitForTextAnywhere("CHECK IT OUT!"));
    // Nothing is typed until the viewer has given the terminal back: it takes what comes
    // before that. What is left of the job (the sleep) then ends with Ctrl+C.
    ASSERT_TRUE(signalKeysWithin(session, std::chrono::seconds(10))) << "the terminal given back";
    if (c.sleepsOn) session.send("\x03");
    session.send("echo ended-$((6 * 7))\r");
    ASSERT_TRUE(session.waitForTextAnywhere("ended-42")) << session.dump();
    session.send("exit\r");
    EXPECT_TRUE(session.exitsWith(ExitStatus::exitCode(0))) << session.dump();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, FoundationSuspend,
    ::testing::Values(SuspendCase{"ControlZ", true}, SuspendCase{"KillTstp", false}),
    [](const ::testing::TestParamInfo<SuspendCase>& one) { return std::string(one.param.name); });

// ---------------------------------------------------------------------------------
// Ctrl+C is Ctrl+Break: "*Break*", then the key wait, then exit status 130.

enum class BreakBy { controlC, interruptSignal };

struct BreakCase {
  const char* name;
  BreakBy by;
  bool duringStartUp;  // during the start-up pause rather than in the viewer
};

void PrintTo(const BreakCase& c, std::ostream* out) { *out << c.name; }

class FoundationBreak : public ::testing::TestWithParam<BreakCase> {
 protected:
  TempDir dir_;
};

TEST_P(FoundationBreak, WritesBreakAndWaitsForAKey) {
  const BreakCase& c = GetParam();
  Session viewer(viewing({writeDocument(dir_, "doc.txt", numberedLines(30))}));
  if (c.duringStartUp) {
    ASSERT_TRUE(viewer.waitForTextAnywhere("Starting Lumarex 1.0..."));
  } else {
    ASSERT_TRUE(viewer.waitForTextAt(25, 1, readout(1)));
  }
  if (c.by == BreakBy::controlC) {
    viewer.send("\x03");
  } else {
    viewer.signal(SIGINT);
  }
  ASSERT_TRUE(viewer.waitForTextAnywhere("Hit any key to return to system"));
  auto broken = viewer.find("*Break*");
  auto prompt = viewer.find("Hit any key to return to system");
  ASSERT_TRUE(broken.has_value()) << viewer.dump();
  // The key wait starts a new line: the next row, or row 24 after a line end on row 25,
  // which scrolls rows 1 to 24 only.
  EXPECT_EQ(prompt->second, 1) << viewer.dump();
  EXPECT_TRUE(prompt->first == broken->first + 1 || (broken->first == 25 && prompt->first == 24))
      << viewer.dump();
  if (!c.duringStartUp) {
    EXPECT_EQ(*broken, (std::pair{25, 10})) << "at the cursor, right after the read-out\n"
                                            << viewer.dump();
  }
  EXPECT_TRUE(viewer.running()) << "the program waits for the key";

  EXPECT_EQ(viewer.pressUntilExit("x"), ExitStatus::exitCode(130)) << viewer.dump();
  EXPECT_TRUE(viewer.find("Hit any key to return to system").has_value())
      << "the last screen stays\n" << viewer.dump();
  EXPECT_FALSE(viewer.find("CHECK IT OUT!").has_value()) << "no credits\n" << viewer.dump();
  EXPECT_TRUE(viewer.terminalRestored());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, FoundationBreak,
    ::testing::Values(BreakCase{"ControlCInTheViewer", BreakBy::controlC, false},
                      BreakCase{"KillIntInTheViewer", BreakBy::interruptSignal, false},
                      BreakCase{"ControlCDuringStartUp", BreakBy::controlC, true}),
    [](const ::testing::TestParamInfo<BreakCase>& one) { return std::string(one.param.name); });

// ---------------------------------------------------------------------------------
// Terminal sizes.

TEST_F(Foundation, ALargerTerminalShowsTheScreenAtTheTopLeftWithTheRestCleared) {
  Launch launch = viewing({document(30)});
  launch.rows = 30;
  launch.columns = 100;
  launch.screenBefore = junkScreen(30, 100);
  Session viewer(launch);
  ASSERT_TRUE(viewer.waitForTextAt(25, 1, readout(1)));
  expectFrameAtTopLeft(viewer);
  EXPECT_EQ(firstCellOutsideTheScreen(viewer), "") << viewer.dump();
  viewer.sendKey(Key::escape);
  ASSERT_TRUE(viewer.exitsWith(ExitStatus::exitCode(0)));
  EXPECT_EQ(trimmed(viewer.rowText(1)), "Lumarex 1.0") << viewer.dump();
  EXPECT_EQ(trimmed(viewer.rowText(7)), "CHECK IT OUT!") << viewer.dump();
  EXPECT_TRUE(viewer.terminalRestored());
}

TEST_F(Foundation, ASmallerTerminalShowsANoticeAndEscStillQuits) {
  Launch launch = viewing({document(30)});
  launch.rows = 20;
  launch.columns = 60;
  Session viewer(launch);
  ASSERT_TRUE(viewer.waitForTextAnywhere("80x23")) << "the notice names the size needed";
  EXPECT_FALSE(viewer.find("\u250c").has_value()) << "no broken frame\n" << viewer.dump();
  EXPECT_FALSE(viewer.find("ynow").has_value()) << viewer.dump();
  viewer.sendKey(Key::escape);
  EXPECT_TRUE(viewer.exitsWith(ExitStatus::exitCode(0)));
  EXPECT_TRUE(viewer.terminalRestored());
}

TEST_F(Foundation, AResizeRedrawsAtOnce) {
  Session viewer(viewing({document(100)}));
  ASSERT_TRUE(viewer.waitForTextAt(25, 1, readout(1)));
  viewer.sendKey(Key::pageDown);
  ASSERT_TRUE(viewer.waitForTextAt(25, 1, readout(21)));

  viewer.resize(20, 60);
  ASSERT_TRUE(viewer.waitForTextAnywhere("80x23")) << "too small: the notice";
  viewer.resize(25, 80);
  ASSERT_TRUE(viewer.waitForTextAt(25, 1, readout(21))) << "large enough again: the same view";
  EXPECT_EQ(viewer.textAt(3, 2, 7), "Line 21") << viewer.dump();
  expectFrameAtTopLeft(viewer);
  // The view stands as it was while the terminal grows: the redraw after the resize
  // leaves the cells beyond it in the terminal's own colours.
  viewer.resize(30, 100);
  ASSERT_TRUE(viewer.waitForScreen([](const Session& s) { return firstCellOutsideTheScreen(s).empty(); },
                                   "nothing outside the screen"));
  EXPECT_EQ(viewer.textAt(25, 1, 10), readout(21)) << viewer.dump();
  expectFrameAtTopLeft(viewer);

  viewer.sendKey(Key::escape);
  EXPECT_TRUE(viewer.exitsWith(ExitStatus::exitCode(0)));
  EXPECT_TRUE(viewer.terminalRestored());
}

// ---------------------------------------------------------------------------------
// Terminal types and locales: each family of terminals gets what it can take.

// Whether the bytes set a scroll region with its two margins (CSI top ; bottom r).
bool setsScrollRegion(const std::string& bytes) {
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
    std::size_t end = at + 2;
    bool semicolon = false;
    while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';')) {
      semicolon = semicolon || bytes[end] == ';';
      ++end;
    }
    if (semicolon && end < bytes.size() && bytes[end] == 'r') return true;
  }
  return false;
}

TEST_F(Foundation, EachTerminalFamilyGetsWhatItCanTake) {
  struct Case {
    const char* type;
    const char* locale;
    bool mouse;
    bool scrollRegions;
    bool utf8;
  };
  const Case cases[] = {
      {"xterm-256color", "C.UTF-8", true, true, true},  {"tmux-256color", "C.UTF-8", true, true, true},
      {"screen.xterm-256color", "en_US.UTF-8", false, true, true}, {"linux", "C.UTF-8", false, true, true},
      {"vt100", "C.UTF-8", false, false, true},          {"xterm", "C", true, true, false},
  };
  const std::string path = document(100);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("TERM=") + c.type + " LANG=" + c.locale);
    Launch launch = viewing({path});
    launch.environment = {{"TERM", c.type}, {"LANG", c.locale}};
    Session viewer(launch);
    ASSERT_TRUE(viewer.waitForTextAt(25, 1, readout(1)));
    for (int ynow = 2; ynow <= 4; ++ynow) {
      viewer.sendKey(Key::down);
      ASSERT_TRUE(viewer.waitForTextAt(25, 1, readout(ynow)));
    }
    viewer.sendKey(Key::pageDown);
    ASSERT_TRUE(viewer.waitForTextAt(25, 1, readout(24)));
    EXPECT_EQ(viewer.textAt(3, 2, 7), "Line 24") << viewer.dump();
    EXPECT_EQ(viewer.mouseMode() != 0, c.mouse) << "mouse reporting";
    EXPECT_EQ(setsScrollRegion(viewer.output()), c.scrollRegions) << "scrolling with a region";
    const bool anyWide = std::any_of(viewer.output().begin(), viewer.output().end(),
                                     [](char b) { return static_cast<unsigned char>(b) >= 0x80; });
    EXPECT_EQ(anyWide, c.utf8) << "glyphs as UTF-8, or their ASCII stand-ins";
    if (c.utf8) {
      EXPECT_EQ(viewer.textAt(2, 1, 1), "\u250c") << viewer.dump();
    }
    viewer.sendKey(Key::escape);
    EXPECT_TRUE(viewer.exitsWith(ExitStatus::exitCode(0)));
    EXPECT_TRUE(viewer.terminalRestored());
  }
}

// ---------------------------------------------------------------------------------
// No controlling terminal at all.

TEST_F(Foundation, WithoutATerminalItSaysSoInOneLineAndFails) {
  PlainRun run = runWithoutTerminal(viewing({document(30)}));
  EXPECT_EQ(run.status, ExitStatus::exitCode(1));
  EXPECT_EQ(run.standardOutput, "");
  const std::string& line = run.standardError;
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line: " << line;
  for (char c : line.substr(0, line.size() - 1)) {
    EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
        << "a control byte in the message: " << line;
  }
}

// TERM unset, empty or "dumb" (an editor's shell buffer, a log): the viewer draws
// nothing, says why in one line and fails; --help and --version still answer.
TEST_F(Foundation, WithoutATerminalTypeItSaysSoInOneLineAndFails) {
  const std::string path = document(30);
  struct Type {
    std::optional<std::string> value;
    const char* named;
  };
  const Type types[] = {{std::nullopt, "TERM is not set"}, {"", "TERM is empty"}, {"dumb", "TERM=dumb"}};
  for (const Type& t : types) {
    SCOPED_TRACE(t.named);
    Launch launch = viewing({path});
    launch.environment = {{"TERM", t.value}};
    Session session(launch);
    ASSERT_TRUE(session.exitsWith(ExitStatus::exitCode(1)));
    const std::string& written = session.output();
    EXPECT_EQ(written.rfind("lumarex: ", 0), 0u) << visibleBytes(written);
    EXPECT_NE(written.find(t.named), std::string::npos) << visibleBytes(written);
    EXPECT_EQ(written.find("\r\n"), written.size() - 2) << "one line: " << visibleBytes(written);
    EXPECT_EQ(written.find('\x1b'), std::string::npos) << "nothing drawn: " << visibleBytes(written);
    EXPECT_TRUE(session.terminalRestored());
    for (const char* option : {"--help", "--version"}) {
      Launch asked = viewing({option});
      asked.environment = {{"TERM", t.value}};
      const PlainRun run = runWithoutTerminal(asked);
      EXPECT_EQ(run.status, ExitStatus::exitCode(0)) << option;
      EXPECT_EQ(run.standardOutput.rfind("lumarex", 0) == 0 || run.standardOutput.rfind("Usage", 0) == 0, true)
          << option << ": " << run.standardOutput;
    }
  }
}

// ---------------------------------------------------------------------------------
// Colours: the console's colour numbers as the terminal's palette shows them.

TEST_F(Foundation, ConsoleColoursShowAsTheirAnsiColours) {
  std::vector<DocumentLine> lines;
  for (int colour = 0; colour < 16; ++colour) lines.push_back({colour, "Colour " + std::to_string(colour)});
  lines.push_back({20, "Blinking red"});  // 16-31: the same colours, blinking
  Session viewer(viewing({writeDocument(dir_, "colours.txt", lines)}));
  ASSERT_TRUE(viewer.waitForTextAt(25, 1, readout(1)));

  // The bars are colour 1 blocks: ANSI blue. The title is colour 15 on 1.
  EXPECT_EQ(blockColour(viewer.cell(1, 1)), ansi::blue) << viewer.describeCell(1, 1);
  EXPECT_EQ(blockColour(viewer.cell(25, 80)), ansi::blue) << viewer.describeCell(25, 80);
  Cell title = viewer.cell(1, 35);
  EXPECT_EQ(title.foreground, brightWhite) << describe(title);
  EXPECT_EQ(title.background, ansi::blue) << describe(title);
  // Colour 4 is red on the console, and ANSI red is 1.
  EXPECT_EQ(viewer.cell(7, 2).foreground, ansi::red) << viewer.describeCell(7, 2);

  for (int colour = 0; colour <= 16; ++colour) {
    int row = 3 + colour;
    SCOPED_TRACE(viewer.describeCell(row, 2) + " for document line " + std::to_string(colour + 1));
    Cell first = viewer.cell(row, 2);
    int shown = colour < 16 ? colour : 4;
    EXPECT_EQ(first.foreground, ansiIndexOfConsoleColour(shown));
    EXPECT_EQ(first.blink, colour == 16);
  }
  viewer.sendKey(Key::escape);
  EXPECT_TRUE(viewer.exitsWith(ExitStatus::exitCode(0)));
}

// ---------------------------------------------------------------------------------
// The scrolling keys, as terminals send them in either form.

TEST_F(Foundation, ScrollingKeysWorkInBothTheirForms) {
  Session viewer(viewing({document(100)}));
  ASSERT_TRUE(viewer.waitForTextAt(25, 1, readout(1)));
  struct Step {
    Key key;
    KeyForm form;
    int ynow;
  };
  // PgUp and PgDn have only the CSI form (ESC [ 5 ~, ESC [ 6 ~).
  for (const Step& step : {Step{Key::pageDown, KeyForm::csi, 21}, Step{Key::down, KeyForm::csi, 22},
                           Step{Key::down, KeyForm::ss3, 23}, Step{Key::up, KeyForm::csi, 22},
                           Step{Key::up, KeyForm::ss3, 21}, Step{Key::pageDown, KeyForm::csi, 41},
                           Step{Key::pageUp, KeyForm::csi, 21}, Step{Key::down, KeyForm::ss3, 22},
                           Step{Key::pageUp, KeyForm::csi, 2}, Step{Key::up, KeyForm::ss3, 1}}) {
    SCOPED_TRACE(keyName(step.key) + " in the " + formName(step.form) + " form to " +
                 std::to_string(step.ynow));
    viewer.sendKey(step.key, step.form);
    ASSERT_TRUE(viewer.waitForTextAt(25, 1, readout(step.ynow)));
    std::string first = "Line " + std::to_string(step.ynow);
    EXPECT_EQ(viewer.textAt(3, 2, static_cast<int>(first.size())), first) << viewer.dump();
  }
  viewer.sendKey(Key::escape);
  EXPECT_TRUE(viewer.exitsWith(ExitStatus::exitCode(0)));
  EXPECT_TRUE(viewer.terminalRestored());
}

}  // namespace
}  // namespace lumarex::e2e
