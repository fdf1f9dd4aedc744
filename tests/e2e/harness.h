// The end-to-end harness: runs a real program (normally the built `lumarex`) in a
// pseudo-terminal of any size, feeds everything it writes into a libvterm terminal
// emulator, and lets a test read the emulated screen, send keys and mouse reports,
// wait for conditions, and check how the terminal was left when the program ended.
// Also a plain runner for a program started with no controlling terminal at all.
// It holds no viewer-specific knowledge beyond the path of the binary.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/visible_bytes.h"

struct VTerm;
struct VTermScreen;

namespace lumarex::e2e {

using Duration = std::chrono::milliseconds;

// Long enough for a sanitizer build that starts slowly on a loaded machine; a wait
// returns as soon as its condition holds, so a passing test never waits this long.
inline constexpr Duration defaultTimeout{15000};

// The viewer that the build made (build/lumarex).
std::string viewerBinary();

// The source tree and the build tree, for tests that need samples or tools.
std::string sourceDirectory();
std::string buildDirectory();

// ---------------------------------------------------------------------------------
// Colours as the emulated terminal holds them.

inline constexpr int defaultColour = -1;  // no SGR colour in force (the terminal's default)
inline constexpr int rgbColour = -2;      // a direct RGB colour: never what the viewer sends

// ANSI palette numbers (SGR 30-37 and 40-47 give 0-7, SGR 90-97 give 8-15).
namespace ansi {
inline constexpr int black = 0, red = 1, green = 2, yellow = 3, blue = 4, magenta = 5,
                     cyan = 6, white = 7, bright = 8;
}

// The ANSI palette number that shows a console colour 0-15: the console orders its
// colour bits blue-green-red, ANSI red-green-blue, so bits 0 and 2 swap.
int ansiIndexOfConsoleColour(int consoleColour);

// ---------------------------------------------------------------------------------
// One cell of the emulated screen.

struct Cell {
  std::string glyph;       // the cell's characters as UTF-8; empty for an erased cell
  char32_t character = 0;  // its first character; 0 for an erased cell
  int foreground = defaultColour;  // palette index 0-255, defaultColour or rgbColour
  int background = defaultColour;
  bool blink = false;
  bool bold = false;
  bool reverse = false;
  bool underline = false;

  bool erased() const { return character == 0; }
  // Shows nothing but its background: erased or a space.
  bool blank() const { return character == 0 || character == U' '; }
};

// The colour a cell that should look like a full block (code 219) appears in: the
// foreground of a drawn block, the background of a blank. -1 for any other glyph.
// The viewer may send such a cell either way; both look the same.
int blockColour(const Cell& cell);

// One line of description for failure messages: glyph, colours, attributes.
std::string describe(const Cell& cell);

// The number of characters in a UTF-8 text: the cells it fills on the screen.
int characterCount(std::string_view utf8);

// Bytes made readable for messages: controls as \e, \r, \n or \xNN.
using testing::visibleBytes;

// ---------------------------------------------------------------------------------
// Keys and mouse reports as an xterm-compatible terminal sends them.

enum class Key {
  up, down, right, left, home, end, pageUp, pageDown, insert, del,
  f1, f2, f3, f4, f5, f6, f7, f8, f9, f10,
  escape, enter, tab, backspace,
};

// Cursor and editing keys come in two forms: CSI (ESC [ A, ESC [ 5 ~), as terminals
// send them normally, and SS3 (ESC O A), as they send them in application cursor mode.
// Keys that are plain bytes (Esc, Enter, Tab, Backspace) are the same in both.
enum class KeyForm { csi, ss3 };

// The bytes of a key in a form; nothing when the key has no such form (PgUp, PgDn,
// Ins and Del have no SS3 form).
std::optional<std::string> keyBytes(Key key, KeyForm form);

std::string keyName(Key key);
std::string formName(KeyForm form);

enum class MouseAction { press, drag, release };
enum class MouseButton { left = 0, middle = 1, right = 2 };

// A mouse report for a cell (1-based row and column) in the SGR form (mode 1006) or the
// original X10 form (ESC [ M and three bytes).
std::string sgrMouseReport(MouseAction action, MouseButton button, int row, int column);
std::string x10MouseReport(MouseAction action, MouseButton button, int row, int column);

// ---------------------------------------------------------------------------------
// How a program ended.

struct ExitStatus {
  bool ended = false;   // false: still running (a wait timed out)
  bool exited = false;  // ended by exit(): `code` is valid; otherwise by `signal`
  int code = 0;
  int signal = 0;

  static ExitStatus exitCode(int code) { return {true, true, code, 0}; }
  static ExitStatus killedBy(int signal) { return {true, false, 0, signal}; }
  static ExitStatus stillRunning() { return {}; }

  std::string describe() const;
  bool operator==(const ExitStatus&) const = default;
};
void PrintTo(const ExitStatus& status, std::ostream* out);

// The fields of two termios that differ, one per line; empty when they are identical.
std::string termiosDifference(const termios& before, const termios& after);

// ---------------------------------------------------------------------------------
// What to run and in what kind of terminal.

struct Launch {
  std::string program = viewerBinary();
  std::vector<std::string> arguments;  // after argv[0]
  std::string workingDirectory;        // empty: the test's own
  // Extra environment: a value sets the variable, nullopt removes it. Applied after the
  // harness's own settings (TERM=xterm-256color, LANG=C.UTF-8, no LC_* variables), so a
  // test can override those too.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  int rows = 25;
  int columns = 80;
  // Bytes the terminal shows before the program starts, as if an earlier program had
  // written them (a shell prompt, or junk that a full-screen program must clear).
  std::string screenBefore;
  // Redirections of the program's standard input, output and error to files (the
  // terminal stays its controlling terminal).
  std::optional<std::string> standardInput;
  std::optional<std::string> standardOutput;
  std::optional<std::string> standardError;
  // Gives the program a fresh private XDG_RUNTIME_DIR (mode 0700, removed afterwards)
  // unless `environment` names one, so runs in parallel never share a staging file.
  bool privateRuntimeDirectory = true;
  // Runs the program as an interactive shell runs a command: a small stand-in for the
  // shell leads the terminal's session and puts the program into a process group of its
  // own in the foreground, so job control works as at a real prompt (SIGTSTP stops
  // it; SIGCONT then continues it in the foreground, as "fg" does). Without it the
  // program leads the session itself, and the kernel discards a SIGTSTP sent to it.
  bool jobControl = true;
  // The terminal answers the program's queries (status, cursor position) as a real one
  // does; without it, it answers none, as some terminals do not.
  bool answersQueries = true;
  // A terminal on a slow or lossy link: each answer comes this long after the query,
  // every `answerLostEvery`-th answer never comes (0: none is lost), and an answer's
  // bytes come this far apart (0: in one piece). The answers keep coming while the
  // program runs, also after a viewer it started has ended, as a real terminal's would.
  Duration answerDelay{0};
  int answerLostEvery = 0;
  Duration answerBytesApart{0};
};

// A Launch of the viewer with these arguments.
Launch viewing(std::vector<std::string> arguments);

// A Launch of an interactive bash with the prompt "$ " and no history or start-up
// files, for job control played as at a real prompt.
Launch interactiveShell();

// The one child of a process (an interactive shell's job), or 0.
pid_t onlyChildOf(pid_t parent);

// ---------------------------------------------------------------------------------
// One program running in a pseudo-terminal, seen through a terminal emulator.
// Rows and columns are counted from 1, as the viewer counts them.

class Session {
 public:
  explicit Session(Launch launch);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The program's process (not the shell stand-in's).
  pid_t pid() const { return pid_; }
  // Takes in what the program wrote so far and tells whether it still runs.
  bool running();
  // Whether the program is stopped (SIGSTOP, SIGTSTP) right now.
  bool stopped() const;
  // The processor time (user and system) the program has used so far.
  Duration processorTime() const;
  // Takes in everything the program has written up to this moment, including bytes
  // still on their way through the pty (the harness sends a marker of its own behind
  // them and reads up to it). For a program that is stopped or idle.
  void settle();

  // --- the screen -------------------------------------------------------------------
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  Cell cell(int row, int column) const;
  // Every cell of the row as text, an erased cell as a space (so columns line up).
  std::string rowText(int row) const;
  // `length` cells of a row from a column on, as text.
  std::string textAt(int row, int column, int length) const;
  // The first place where a text shows on the screen, as {row, column}.
  std::optional<std::pair<int, int>> find(std::string_view text) const;
  // Rows that scrolled off the top of the screen, oldest first, as text.
  const std::vector<std::string>& scrollback() const { return scrollback_; }
  // The whole screen as numbered rows with the terminal's modes and the program's
  // state: for failure messages.
  std::string dump() const;
  std::string describeCell(int row, int column) const;

  // --- the terminal's modes, as the program set them ------------------------------
  std::pair<int, int> cursor() const;  // {row, column}
  bool cursorVisible() const { return cursorVisible_; }
  bool altScreen() const { return altScreen_; }
  // VTERM_PROP_MOUSE_NONE (0), _CLICK (1000), _DRAG (1002) or _MOVE (1003).
  int mouseMode() const { return mouseMode_; }
  // The last setting of a DEC private mode (CSI ? n h / l) in the output; nothing when
  // the program never set it.
  std::optional<bool> privateMode(int mode) const;

  // --- input ------------------------------------------------------------------------
  void send(std::string_view bytes);
  void sendKey(Key key, KeyForm form = KeyForm::csi);
  // A mouse report in the encoding the program asked for (SGR when it enabled mode
  // 1006, else X10), refused while the program has mouse reporting off (libvterm would
  // otherwise pass on reports no real terminal sends), and a drag refused without
  // button-event tracking.
  ::testing::AssertionResult sendMouse(MouseAction action, MouseButton button, int row,
                                       int column);

  // --- waiting: each returns as soon as its condition holds, or fails when the time is
  // up or the program has ended without it holding; the failure carries a screen dump.
  // On success the wait first takes in the rest of what the program had written by then
  // (settle()), so a frame that arrived in pieces is seen whole.
  ::testing::AssertionResult waitForText(int row, std::string_view text,
                                         Duration timeout = defaultTimeout);
  ::testing::AssertionResult waitForTextAt(int row, int column, std::string_view text,
                                           Duration timeout = defaultTimeout);
  ::testing::AssertionResult waitForTextAnywhere(std::string_view text,
                                                 Duration timeout = defaultTimeout);
  ::testing::AssertionResult waitForScreen(const std::function<bool(const Session&)>& condition,
                                           std::string_view what,
                                           Duration timeout = defaultTimeout);
  // Waits for bytes in the raw output stream.
  ::testing::AssertionResult waitForOutput(std::string_view bytes,
                                           Duration timeout = defaultTimeout);
  ::testing::AssertionResult waitForStop(Duration timeout = defaultTimeout);
  // Waits until the terminal has sent every answer still on its way (a late one); for
  // a check of what reaches the shell after the program.
  ::testing::AssertionResult waitForAnswersSent(Duration timeout = defaultTimeout);
  ExitStatus waitForExit(Duration timeout = defaultTimeout);
  // Succeeds when the program ends as expected within the time.
  ::testing::AssertionResult exitsWith(const ExitStatus& expected,
                                       Duration timeout = defaultTimeout);
  // Sends a key again and again until the program ends: for a key wait that discards
  // the keys already waiting before it starts, so one early key could be lost.
  ExitStatus pressUntilExit(std::string_view key, Duration timeout = defaultTimeout);
  ExitStatus exitStatus() const { return status_; }

  // --- how the terminal was left --------------------------------------------------
  const termios& termiosBefore() const { return termiosBefore_; }
  // The pty's termios now; after the program has ended, as it was left.
  termios termiosNow() const;
  // After the end: termios identical to what the program found.
  ::testing::AssertionResult termiosRestored() const;
  // After the end: termios identical, cursor visible, mouse reporting off, alternate
  // screen left, line wrap and other DEC modes back at their defaults, colours and
  // attributes reset, no O_NONBLOCK left on the terminal.
  ::testing::AssertionResult terminalRestored() const;

  // Everything the program wrote, byte for byte.
  const std::string& output() const { return output_; }

  // --- acting on the terminal -----------------------------------------------------
  // Resizes the terminal as a window resize does: the emulator and the pty (the kernel
  // sends SIGWINCH to the program).
  void resize(int rows, int columns);
  void signal(int signalNumber);
  // Writes onto the emulated screen as another program would (the shell reporting a
  // stopped job, say), without passing anything to the program.
  void writeToScreen(std::string_view bytes);
  // Stops taking in the program's output, as a terminal that has stopped reading: once
  // the pty's buffer is full the program's writes block. Waits then only watch for the
  // program's end. resumeReading() takes the output in again.
  void stopReading() { reading_ = false; }
  void resumeReading() { reading_ = true; }
  // Waits until the program has read every byte sent to it (the terminal's input queue
  // is empty) and sleeps, waiting for more: it has done all it can with its input,
  // whether or not its output is being taken in meanwhile.
  ::testing::AssertionResult waitForInputHandled(Duration timeout = defaultTimeout);
  // Closes the terminal's master side, as closing the terminal window does (the kernel
  // hangs the terminal up). The screen then stays as it was.
  void closeMaster();

 private:
  friend struct EmulatorCallbacks;
  void start(const Launch& launch);
  bool pump(Duration wait);
  void feed(std::string_view bytes);
  void noteModes();
  std::size_t readAvailable();
  void flushAnswers();
  void reap();
  void drainAfterExit();
  void writeAll(std::string_view bytes);
  ::testing::AssertionResult waitUntil(const std::function<bool()>& condition,
                                       std::string_view what, Duration timeout);
  std::string state() const;

  int rows_ = 25;
  int columns_ = 80;
  pid_t pid_ = -1;
  pid_t leader_ = -1;  // the child the harness waits for: the shell stand-in or the program
  int master_ = -1;
  int slave_ = -1;
  int marker_ = -1;  // a descriptor of the slave side of its own, for settle()
  int markers_ = 0;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  termios termiosBefore_{};
  termios termiosAtExit_{};
  int fileFlagsAtExit_ = 0;
  bool cursorVisible_ = true;
  bool altScreen_ = false;
  int mouseMode_ = 0;
  std::map<int, bool> privateModes_;
  std::size_t modesScanned_ = 0;
  std::string output_;
  std::string answers_;  // the emulator's replies to the program's queries, not yet sent
  bool flushing_ = false;
  bool reading_ = true;
  bool answersQueries_ = true;
  Duration answerDelay_{0};
  int answerLostEvery_ = 0;
  Duration answerBytesApart_{0};
  int answersGiven_ = 0;
  // Answers on their way: when each piece is due, oldest first.
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> lateAnswers_;
  std::vector<std::string> scrollback_;
  ExitStatus status_;
  std::string runtimeDirectory_;
};

// ---------------------------------------------------------------------------------
// A program run with no controlling terminal: a new session, standard input from
// /dev/null, standard output and error into pipes.

struct PlainRun {
  ExitStatus status;
  std::string standardOutput;
  std::string standardError;
};
PlainRun runWithoutTerminal(const Launch& launch, Duration timeout = defaultTimeout);

}  // namespace lumarex::e2e
