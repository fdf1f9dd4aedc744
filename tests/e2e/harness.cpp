// The end-to-end harness: the pseudo-terminal, the child process, the libvterm emulator
// that reads the program's output back as a screen, and the waits. What the tests do
// with it lives in the *_test.cpp files; documents and containers in fixtures.cpp.
#include "tests/e2e/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

// Runs a program on a pseudo-terminal and plays the terminal for it. The Session constructor sets
// up the libvterm emulator, then start() opens the pty and forks a child from a ChildPlan built
// beforehand. Output passes from the master through feed() into the raw log, the emulator and the
// private-mode table; the emulator's replies gather in answers_ and flushAnswers() writes them
// back. The waits alternate reap() and pump() until a condition, an exit or the deadline, and an
// exit fixes the terminal state that the restoration checks compare. runWithoutTerminal() shares
// the plan and the exec path but uses pipes instead of a pty.
extern char** environ;

namespace lumarex::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// How long one wait for output lasts before the harness looks at the child's state
// again; it only bounds how late an exit is noticed, never what a test sees.
constexpr Duration pollSlice{20};
// After the program has ended: how long to wait for its last bytes to come through.
constexpr Duration drainTimeout{3000};
// pressUntilExit: how long to give each key press before sending the next.
constexpr Duration keyRepeat{500};

// Turns the current errno into the message, so it has to be called before anything else can
// overwrite that value.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Splits the code point into groups of six bits behind a lead byte that tells the length. U+2588
// takes the three-byte branch: 0x2588 >> 12 is 2, giving E2, the middle six bits are 0x16, giving
// 96, and the low six are 8, giving 88.
std::string toUtf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

int colourIndex(const VTermColor& colour, bool foreground) {
  // libvterm marks a default colour with a flag beside its RGB or indexed type, so the default is
  // tested first; otherwise a cell in the terminal's own colours would come out as an index or as
  // rgbColour.
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return defaultColour;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  return rgbColour;
}

Cell toCell(const VTermScreenCell& raw) {
  Cell cell;
  // A first value of 0 means that nothing is drawn in the cell, and (uint32_t)-1 marks the right
  // half of a double-width character. Both keep the glyph and character of a fresh Cell.
  if (raw.chars[0] != 0 && raw.chars[0] != static_cast<std::uint32_t>(-1)) {
    cell.character = raw.chars[0];
    // Values after the first are combining marks on the same cell; they join the glyph, while
    // character keeps the base code point alone.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i) {
      cell.glyph += toUtf8(raw.chars[i]);
    }
  }
  cell.foreground = colourIndex(raw.fg, true);
  cell.background = colourIndex(raw.bg, false);
  cell.blink = raw.attrs.blink != 0;
  cell.bold = raw.attrs.bold != 0;
  cell.reverse = raw.attrs.reverse != 0;
  cell.underline = raw.attrs.underline != 0;
  return cell;
}

// Bytes made readable for messages: controls as \e, \r, \n or \xNN.
std::string visible(std::string_view bytes) {
  std::string out;
  // Reading the bytes as unsigned keeps those from 0x80 up out of the control branch, so UTF-8
  // text passes through as it is.
  for (unsigned char c : bytes) {
    if (c == 0x1B) {
      out += "\\e";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      // The escape takes four characters and the closing null, which fits in eight bytes: 0x07
      // becomes \x07.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string rightTrimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string milliseconds(Duration d) { return std::to_string(d.count()) + " ms"; }

// The environment the program gets: the test's own, minus what would make the run
// depend on the machine (locale, terminal type and size), plus the harness's settings
// and the test's.
std::vector<std::string> childEnvironment(const Launch& launch, const std::string& runtimeDirectory) {
  // Names that the test sets or unsets are dropped too, so an inherited entry cannot stand beside
  // the test's own.
  auto dropped = [&](std::string_view name) {
    if (name.starts_with("LC_") || name == "LANG" || name == "LANGUAGE" || name == "TERM" ||
        name == "COLUMNS" || name == "LINES" || name == "TERMCAP" || name == "COLORTERM") {
      return true;
    }
    if (!runtimeDirectory.empty() && name == "XDG_RUNTIME_DIR") return true;
    return std::any_of(launch.environment.begin(), launch.environment.end(),
                       [&](const auto& setting) { return setting.first == name; });
  };
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    // For an entry without '=', find() gives npos and the whole text counts as the name.
    std::string_view name = text.substr(0, text.find('='));
    if (!dropped(name)) environment.emplace_back(text);
  }
  environment.emplace_back("TERM=xterm-256color");
  environment.emplace_back("LANG=C.UTF-8");
  if (!runtimeDirectory.empty()) environment.push_back("XDG_RUNTIME_DIR=" + runtimeDirectory);
  for (const auto& [name, value] : launch.environment) {
    // The harness has already added its own TERM and LANG above, after the inherited ones were
    // filtered, so they have to go before the test's value is added; otherwise the child would get
    // two entries of that name.
    if (name == "TERM" || name == "LANG") {
      std::erase_if(environment, [&](const std::string& e) { return e.starts_with(name + "="); });
    }
    // A setting without a value means "unset": the variable has been dropped by now and nothing
    // replaces it.
    if (value) environment.push_back(name + "=" + *value);
  }
  return environment;
}

bool namesRuntimeDirectory(const Launch& launch) {
  return std::any_of(launch.environment.begin(), launch.environment.end(),
                     [](const auto& setting) { return setting.first == "XDG_RUNTIME_DIR"; });
}

// Returns an empty path when no private directory is wanted or the test names its own;
// childEnvironment() and removeDirectory() both take the empty path as "none".
std::string makePrivateRuntimeDirectory(const Launch& launch) {
  if (!launch.privateRuntimeDirectory || namesRuntimeDirectory(launch)) return {};
  std::string pattern = (std::filesystem::temp_directory_path() / "lumarex-e2e-run-XXXXXX").string();
  // mkdtemp overwrites the X's inside pattern itself, which is why the same string afterwards
  // names the new directory.
  if (mkdtemp(pattern.data()) == nullptr) fail("mkdtemp " + pattern);
  return pattern;  // mkdtemp makes it mode 0700
}

// Failures to remove are dropped instead of thrown, because the Session destructor calls this.
void removeDirectory(const std::string& path) {
  if (path.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

// Everything the child needs, built before fork so the child only makes system calls.
struct ChildPlan {
  // The pointer vectors below point into these strings, so the strings must not change once the
  // pointers are taken, and a copied plan would still point into the original.
  std::vector<std::string> argumentTexts;
  std::vector<std::string> environmentTexts;
  std::vector<char*> arguments;
  std::vector<char*> environment;
  std::string program;
  std::string workingDirectory;
  // Without a value, the child keeps the stream its caller has set up: the pty in a Session,
  // /dev/null or a pipe in runWithoutTerminal().
  std::optional<std::string> standardInput;
  std::optional<std::string> standardOutput;

  ChildPlan(const Launch& launch, const std::string& runtimeDirectory)
      : environmentTexts(childEnvironment(launch, runtimeDirectory)),
        program(launch.program),
        workingDirectory(launch.workingDirectory),
        standardInput(launch.standardInput),
        standardOutput(launch.standardOutput) {
    argumentTexts.push_back(launch.program);
    argumentTexts.insert(argumentTexts.end(), launch.arguments.begin(), launch.arguments.end());
    for (auto& a : argumentTexts) arguments.push_back(a.data());
    // execve finds the end of both arrays by a null pointer.
    arguments.push_back(nullptr);
    for (auto& e : environmentTexts) environment.push_back(e.data());
    environment.push_back(nullptr);
  }
};

// Writes straight to descriptor 2 without stdio, as fits a freshly forked child; the text lands on
// the pty or in the standard-error pipe, whichever the caller has put there.
void childMessage(const char* text) {
  ssize_t ignored = write(2, text, std::strlen(text));
  (void)ignored;
}

// In the child, after its standard files are in place: a clean process image for the
// program (no inherited descriptors, default signal handling), then exec.
[[noreturn]] void execChild(const ChildPlan& plan) {
  if (plan.standardInput) {
    int fd = open(plan.standardInput->c_str(), O_RDONLY);
    if (fd < 0 || dup2(fd, 0) < 0) {
      childMessage("harness: cannot redirect standard input\n");
      _exit(127);
    }
  }
  if (plan.standardOutput) {
    int fd = open(plan.standardOutput->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 1) < 0) {
      childMessage("harness: cannot redirect standard output\n");
      _exit(127);
    }
  }
  // Runs once 0, 1 and 2 are in place; it also closes the descriptors opened for the redirections
  // above, which dup2 has copied by then.
  close_range(3, ~0U, 0);
  // The crash-signal cases would otherwise leave core files behind.
  rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  // Ignored signals stay ignored across exec, so without this the program would inherit the
  // SIGINT, SIGTSTP and other settings that runAsShell() makes before it forks. For SIGKILL and
  // SIGSTOP the call just fails, which does no harm.
  for (int s = 1; s < NSIG; ++s) std::signal(s, SIG_DFL);
  // The mask of blocked signals survives exec as well, so it is emptied.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // The directory changes after the redirections: relative paths there count from the harness's
  // directory, while a relative program path is looked up from the new one.
  if (!plan.workingDirectory.empty() && chdir(plan.workingDirectory.c_str()) != 0) {
    childMessage("harness: cannot change to the working directory\n");
    _exit(127);
  }
  // execve does not search PATH, and it returns only on failure, so the message below means that
  // the program did not start.
  execve(plan.program.c_str(), plan.arguments.data(), plan.environment.data());
  childMessage("harness: cannot start the program\n");
  _exit(127);
}

// The shell stand-in, in the child that leads the terminal's session: starts the
// program in a process group of its own, makes that the terminal's foreground group,
// tells the harness the program's pid, and ends as the program ends (the same exit
// status, or death by the same signal), so the harness sees the program's ending.
volatile pid_t shellsJob = 0;

// A hang-up reaches the shell, which passes it on to its job (and wakes the job should
// it be stopped), as interactive shells do when their terminal closes.
void shellHangUp(int) {
  if (shellsJob > 0) {
    kill(-shellsJob, SIGHUP);
    kill(-shellsJob, SIGCONT);
  }
}

[[noreturn]] void runAsShell(const ChildPlan& plan, int report) {
  for (int s : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU}) std::signal(s, SIG_IGN);
  std::signal(SIGHUP, shellHangUp);
  int go[2];
  if (pipe(go) != 0) _exit(126);
  pid_t program = fork();
  if (program < 0) _exit(126);
  if (program == 0) {
    close(report);
    setpgid(0, 0);
    // The program has to close its own copy of the write end, or its read would wait for an end of
    // file that it holds back itself.
    close(go[1]);
    char ignored = 0;
    while (read(go[0], &ignored, 1) < 0 && errno == EINTR) {
    }
    close(go[0]);  // the shell has made this group the foreground
    execChild(plan);
  }
  // The child makes the same call. Whichever process runs first, the group exists before
  // tcsetpgrp() names it.
  setpgid(program, program);
  shellsJob = program;
  tcsetpgrp(0, program);
  close(go[0]);
  close(go[1]);
  // Goes out once the program has its group and the foreground, so a Session that has received the
  // pid can already signal it and type to it.
  ssize_t sent = write(report, &program, sizeof program);
  (void)sent;
  close(report);
  close_range(3, ~0U, 0);
  int status = 0;
  while (waitpid(program, &status, 0) < 0) {
    if (errno != EINTR) _exit(126);
  }
  if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
  int ending = WTERMSIG(status);
  rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  std::signal(ending, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, ending);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  kill(getpid(), ending);
  // Reached if the signal did not end the process; the status then follows the shell convention,
  // so signal 2 gives 130.
  _exit(128 + ending);
}

// A status that is neither an exit nor a death by signal comes from a stop or a continuation and
// counts as still running, which reap() relies on.
ExitStatus fromWaitStatus(int status) {
  if (WIFEXITED(status)) return ExitStatus::exitCode(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return ExitStatus::killedBy(WTERMSIG(status));
  return ExitStatus::stillRunning();
}

// DEC private modes and the value a terminal starts with: what a program that ends
// must have left them at.
struct ModeDefault {
  int mode;
  bool on;
  const char* name;
};
// terminalRestored() looks these up in the modes seen in the output. A mode that the program never
// set or reset has no record and passes, whatever its default here.
constexpr std::array modeDefaults{
    ModeDefault{1, false, "application cursor keys"},
    ModeDefault{7, true, "line wrap"},
    ModeDefault{25, true, "cursor visible"},
    ModeDefault{47, false, "alternate screen"},
    ModeDefault{1000, false, "mouse click reporting"},
    ModeDefault{1002, false, "mouse drag reporting"},
    ModeDefault{1003, false, "mouse motion reporting"},
    ModeDefault{1004, false, "focus reporting"},
    ModeDefault{1005, false, "UTF-8 mouse encoding"},
    ModeDefault{1006, false, "SGR mouse encoding"},
    ModeDefault{1015, false, "urxvt mouse encoding"},
    ModeDefault{1047, false, "alternate screen"},
    ModeDefault{1049, false, "alternate screen with saved cursor"},
    ModeDefault{2004, false, "bracketed paste"},
};

}  // namespace

// ---------------------------------------------------------------------------------

std::string viewerBinary() {
#ifdef LUMAREX_BINARY
  return LUMAREX_BINARY;
#else
  // A bare name is looked up in the child's working directory, since execChild() does no PATH
  // search.
  return "lumarex";
#endif
}

std::string sourceDirectory() {
#ifdef LUMAREX_SOURCE_DIR
  return LUMAREX_SOURCE_DIR;
#else
  return ".";
#endif
}

std::string buildDirectory() {
#ifdef LUMAREX_BUILD_DIR
  return LUMAREX_BUILD_DIR;
#else
  return ".";
#endif
}

// Console colours hold blue in bit 0 and red in bit 2, ANSI colours the other way round, so those
// two bits swap while green and the bright bit stay. Console 9 is 8 + 1 and becomes 8 + 4 = 12.
// Applied twice, it gives back the number it started from for 0 to 15.
int ansiIndexOfConsoleColour(int consoleColour) {
  int low = consoleColour & 7;
  int swapped = ((low & 1) << 2) | (low & 2) | ((low & 4) >> 2);
  return swapped | (consoleColour & 8);
}

// The one colour that fills the cell: a full block shows just its foreground, a blank just its
// background. Other glyphs show both, hence -1.
int blockColour(const Cell& cell) {
  if (cell.character == U'\u2588') return cell.foreground;
  if (cell.blank()) return cell.background;
  return -1;
}

std::string describe(const Cell& cell) {
  std::ostringstream out;
  out << (cell.erased() ? std::string("(erased)") : "'" + cell.glyph + "'") << " fg "
      << cell.foreground << " bg " << cell.background;
  if (cell.blink) out << " blink";
  if (cell.bold) out << " bold";
  if (cell.reverse) out << " reverse";
  if (cell.underline) out << " underline";
  return out.str();
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so E2 96 88 counts as one.
// waitForTextAt() takes the result as a number of columns, which holds for text whose characters
// each fill one cell.
int characterCount(std::string_view utf8) {
  return static_cast<int>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Cursor keys and F1 to F4 have both forms. The keys that end in '~' exist in the CSI form alone
// and give nullopt for SS3, which sendKey() reports as a failure. Escape, Enter, Tab and Backspace
// are single bytes and disregard the form.
std::optional<std::string> keyBytes(Key key, KeyForm form) {
  bool ss3 = form == KeyForm::ss3;
  auto cursorKey = [&](char final) {
    return std::string(ss3 ? "\x1bO" : "\x1b[") + final;
  };
  auto tildeKey = [&](int number) -> std::optional<std::string> {
    if (ss3) return std::nullopt;
    return "\x1b[" + std::to_string(number) + "~";
  };
  switch (key) {
    case Key::up: return cursorKey('A');
    case Key::down: return cursorKey('B');
    case Key::right: return cursorKey('C');
    case Key::left: return cursorKey('D');
    case Key::home: return cursorKey('H');
    case Key::end: return cursorKey('F');
    case Key::insert: return tildeKey(2);
    case Key::del: return tildeKey(3);
    case Key::pageUp: return tildeKey(5);
    case Key::pageDown: return tildeKey(6);
    // F1-F4: SS3 P-S as xterm sends them; the CSI form is the VT220 one.
    case Key::f1: return ss3 ? "\x1bOP" : "\x1b[11~";
    case Key::f2: return ss3 ? "\x1bOQ" : "\x1b[12~";
    case Key::f3: return ss3 ? "\x1bOR" : "\x1b[13~";
    case Key::f4: return ss3 ? "\x1bOS" : "\x1b[14~";
    // The numbers are not consecutive: 16 is skipped between F5 and F6, so they cannot be computed
    // from the key's position.
    case Key::f5: return tildeKey(15);
    case Key::f6: return tildeKey(17);
    case Key::f7: return tildeKey(18);
    case Key::f8: return tildeKey(19);
    case Key::f9: return tildeKey(20);
    case Key::f10: return tildeKey(21);
    case Key::escape: return "\x1b";
    case Key::enter: return "\r";
    case Key::tab: return "\t";
    case Key::backspace: return "\x7f";
  }
  return std::nullopt;
}

// The enumerator's value is the index, so the names must stay in the order in which Key declares
// its keys; at() throws for a value past the end.
std::string keyName(Key key) {
  static constexpr std::array names{"Up", "Down", "Right", "Left", "Home", "End",
                                    "PgUp", "PgDn", "Ins", "Del", "F1", "F2",
                                    "F3", "F4", "F5", "F6", "F7", "F8",
                                    "F9", "F10", "Esc", "Enter", "Tab", "Backspace"};
  return names.at(static_cast<std::size_t>(key));
}

std::string formName(KeyForm form) { return form == KeyForm::csi ? "CSI" : "SS3"; }

// Column comes before row, both counted from 1. A drag adds 32 to the button code, and a release
// keeps the button and differs by its final 'm'. With button value 0, a drag at row 5, column 10
// gives ESC [ < 32 ; 10 ; 5 M.
std::string sgrMouseReport(MouseAction action, MouseButton button, int row, int column) {
  int code = static_cast<int>(button) + (action == MouseAction::drag ? 32 : 0);
  char final = action == MouseAction::release ? 'm' : 'M';
  return "\x1b[<" + std::to_string(code) + ";" + std::to_string(column) + ";" +
         std::to_string(row) + final;
}

std::string x10MouseReport(MouseAction action, MouseButton button, int row, int column) {
  // The older encoding has one release code, 3, which does not tell the button.
  int code = action == MouseAction::release ? 3 : static_cast<int>(button);
  if (action == MouseAction::drag) code += 32;
  // Each value travels as one byte offset by 32, so column 10 is sent as 42. The cap at 255 makes
  // columns and rows beyond 223 arrive as 223 instead of wrapping round to a small number.
  auto byte = [](int value) { return static_cast<char>(std::min(value, 255)); };
  return std::string("\x1b[M") + byte(32 + code) + byte(32 + column) + byte(32 + row);
}

std::string ExitStatus::describe() const {
  // exited, code and signal have a meaning only once ended is set, so that is tested first.
  if (!ended) return "still running";
  if (exited) return "exit status " + std::to_string(code);
  return "killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
}

// GoogleTest finds this overload by its name and uses it to print a status in failure messages.
void PrintTo(const ExitStatus& status, std::ostream* out) { *out << status.describe(); }

// Builds one line for each field that differs; an empty result means equal, and the restoration
// checks depend on that.
std::string termiosDifference(const termios& before, const termios& after) {
  std::ostringstream out;
  auto flags = [&](const char* name, tcflag_t a, tcflag_t b) {
    if (a != b) out << name << ": 0x" << std::hex << a << " -> 0x" << b << std::dec << "\n";
  };
  flags("c_iflag", before.c_iflag, after.c_iflag);
  flags("c_oflag", before.c_oflag, after.c_oflag);
  flags("c_cflag", before.c_cflag, after.c_cflag);
  flags("c_lflag", before.c_lflag, after.c_lflag);
  if (before.c_line != after.c_line) out << "c_line differs\n";
  for (std::size_t i = 0; i < NCCS; ++i) {
    if (before.c_cc[i] != after.c_cc[i]) {
      // The conversion to int makes control characters print as numbers; as unsigned char they
      // would go out as raw characters.
      out << "c_cc[" << i << "]: " << int{before.c_cc[i]} << " -> " << int{after.c_cc[i]} << "\n";
    }
  }
  if (cfgetispeed(&before) != cfgetispeed(&after)) out << "input speed differs\n";
  if (cfgetospeed(&before) != cfgetospeed(&after)) out << "output speed differs\n";
  return out.str();
}

Launch viewing(std::vector<std::string> arguments) {
  Launch launch;
  launch.arguments = std::move(arguments);
  return launch;
}

// ---------------------------------------------------------------------------------
// The emulator's callbacks into the session.

struct EmulatorCallbacks {
  // libvterm calls this from inside vterm_input_write() with its replies to queries in the output.
  // They are only collected here; flushAnswers() sends them after the emulator has returned.
  static void output(const char* bytes, std::size_t length, void* user) {
    static_cast<Session*>(user)->answers_.append(bytes, length);
  }

  static int setTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* session = static_cast<Session*>(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE: session->cursorVisible_ = value->boolean != 0; break;
      case VTERM_PROP_ALTSCREEN: session->altScreen_ = value->boolean != 0; break;
      case VTERM_PROP_MOUSE: session->mouseMode_ = value->number; break;
      default: break;
    }
    return 1;  // 0 would make libvterm drop the setting
  }

  // Called for a line that scrolls off the top of the screen; erased cells become blanks and
  // trailing blanks go, so an empty line is kept as an empty string.
  static int pushLine(int columns, const VTermScreenCell* cells, void* user) {
    auto* session = static_cast<Session*>(user);
    std::string text;
    for (int i = 0; i < columns; ++i) {
      Cell cell = toCell(cells[i]);
      text += cell.erased() ? " " : cell.glyph;
    }
    session->scrollback_.push_back(rightTrimmed(std::move(text)));
    return 1;
  }
};

// ---------------------------------------------------------------------------------

Session::Session(Launch launch) : rows_(launch.rows), columns_(launch.columns) {
  vterm_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vterm_, 1);
  vterm_output_set_callback(vterm_, &EmulatorCallbacks::output, this);
  screen_ = vterm_obtain_screen(vterm_);
  // libvterm keeps the pointer to this table, not a copy, so the table has to outlive the
  // constructor; being static and constant, one serves all sessions.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.settermprop = &EmulatorCallbacks::setTermProp;
    c.sb_pushline = &EmulatorCallbacks::pushLine;
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  // Without this libvterm's screen layer has no second buffer, and a program that switches to the
  // alternate screen would draw over the main one.
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  // Contents from before the launch go straight to the emulator, past the output log and the mode
  // scan, so they do not count as the program's output. Replies are discarded because no program
  // asked for them.
  if (!launch.screenBefore.empty()) {
    vterm_input_write(vterm_, launch.screenBefore.data(), launch.screenBefore.size());
    answers_.clear();
  }
  start(launch);
}

void Session::start(const Launch& launch) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(columns_);
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) fail("openpty");
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  // The harness keeps the slave open while the program runs, so that the terminal's settings and
  // file flags can still be read after the exit. Close-on-exec keeps both ends out of other
  // children.
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // Non-blocking mode lets readAvailable() read until nothing is left and lets writeAll() notice a
  // full input queue instead of hanging in write().
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // A terminal emulator in a UTF-8 locale marks its terminal so; otherwise the
  // kernel's defaults, as a shell leaves them.
  termios settings{};
  if (tcgetattr(slave_, &settings) != 0) fail("tcgetattr");
  settings.c_iflag |= IUTF8;
  if (tcsetattr(slave_, TCSANOW, &settings) != 0) fail("tcsetattr");
  // The baseline for the restoration checks is read back after the change, so it holds what the
  // kernel really stored.
  if (tcgetattr(slave_, &termiosBefore_) != 0) fail("tcgetattr");

  runtimeDirectory_ = makePrivateRuntimeDirectory(launch);
  ChildPlan plan(launch, runtimeDirectory_);
  int report[2] = {-1, -1};
  if (launch.jobControl && pipe2(report, O_CLOEXEC) != 0) fail("pipe2");
  // Empties the stdio buffers before the fork, so that the child holds no second copy of pending
  // text.
  std::fflush(nullptr);
  leader_ = fork();
  if (leader_ < 0) fail("fork");
  if (leader_ == 0) {
    // login_tty: a new session with the pty as its controlling terminal and as the
    // standard input, output and error.
    if (login_tty(slave_) != 0) _exit(126);
    if (launch.jobControl) {
      close(report[0]);
      runAsShell(plan, report[1]);
    }
    execChild(plan);
  }
  pid_ = leader_;
  if (launch.jobControl) {
    close(report[1]);
    pollfd fd{report[0], POLLIN, 0};
    pid_t program = -1;
    if (poll(&fd, 1, static_cast<int>(defaultTimeout.count())) == 1 &&
        read(report[0], &program, sizeof program) == static_cast<ssize_t>(sizeof program)) {
      pid_ = program;
    }
    close(report[0]);
    if (pid_ == leader_) ADD_FAILURE() << "the shell stand-in did not start the program";
  }
}

Session::~Session() {
  // Ends a program that is still running when the session goes. Once the end has been noted, the
  // pid has been reaped and may belong to another process, so nothing is signalled then.
  if (leader_ > 0 && !status_.ended) {
    if (pid_ != leader_) kill(pid_, SIGKILL);
    kill(leader_, SIGKILL);
    int ignored = 0;
    waitpid(leader_, &ignored, 0);
  }
  if (marker_ >= 0) close(marker_);
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
  vterm_free(vterm_);
  removeDirectory(runtimeDirectory_);
}

// Takes in waiting output and looks for an exit before it answers, so a call can change the screen
// as well as the status.
bool Session::running() {
  pump(Duration{0});
  reap();
  return !status_.ended;
}

std::size_t Session::readAvailable() {
  // Bounded, so that a program that writes without pause cannot keep a wait from
  // looking at its condition and its clock.
  constexpr std::size_t enoughForOnePass = 1 << 20;
  std::size_t total = 0;
  char buffer[65536];
  // The limit is tested before a read, so one pass can exceed it by less than one buffer.
  while (master_ >= 0 && total < enoughForOnePass) {
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      total += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // EAGAIN: nothing more for now; EIO or 0: no writer is left
  }
  return total;
}

// One step of a wait: blocks for at most the given time, feeds what has come to the emulator and
// sends the emulator's replies. The result tells whether bytes arrived, not whether the program
// lives; that is for reap().
bool Session::pump(Duration wait) {
  if (master_ < 0 || !reading_) {
    // With the master closed or reading paused, the time is still slept through, so that loops
    // around pump() do not spin.
    if (wait.count() > 0) poll(nullptr, 0, static_cast<int>(wait.count()));
    return false;
  }
  pollfd fd{master_, POLLIN, 0};
  int ready = poll(&fd, 1, static_cast<int>(wait.count()));
  std::size_t got = 0;
  if (ready > 0 && (fd.revents & POLLIN) != 0) got = readAvailable();
  if (ready > 0 && (fd.revents & POLLIN) == 0 && wait.count() > 0) {
    // Hung up with nothing to read (no slave left open): do not spin.
    poll(nullptr, 0, static_cast<int>(wait.count()));
  }
  flushAnswers();
  return got > 0;
}

void Session::feed(std::string_view bytes) {
  // The log has to grow before noteModes() runs, because that scans the log and not the new bytes
  // alone.
  output_.append(bytes);
  vterm_input_write(vterm_, bytes.data(), bytes.size());
  noteModes();
}

// Follows CSI ? n ; ... h / l in the output; a sequence cut off at the end of what
// has arrived is looked at again when the rest comes.
void Session::noteModes() {
  std::size_t i = modesScanned_;
  const std::string& out = output_;
  while (i < out.size()) {
    if (out[i] != '\x1b') {
      ++i;
      continue;
    }
    // Three bytes are needed to recognise ESC [ ?. Leaving the loop with i on the ESC makes the
    // next call start there again.
    if (i + 2 >= out.size()) break;
    if (out[i + 1] != '[' || out[i + 2] != '?') {
      ++i;
      continue;
    }
    std::size_t j = i + 3;
    while (j < out.size() && (std::isdigit(static_cast<unsigned char>(out[j])) || out[j] == ';')) ++j;
    if (j >= out.size()) break;
    if (out[j] == 'h' || out[j] == 'l') {
      bool on = out[j] == 'h';
      // The text between '?' and the final letter: ESC [ ? 1002;1006 h gives "1002;1006", and the
      // loop below records both modes as on.
      std::string_view parameters(out.data() + i + 3, j - i - 3);
      while (!parameters.empty()) {
        std::size_t end = parameters.find(';');
        std::string_view one = parameters.substr(0, end);
        // Empty parameters are skipped, and at most six digits keep std::stoi within range.
        if (!one.empty() && one.size() < 7) privateModes_[std::stoi(std::string(one))] = on;
        if (end == std::string_view::npos) break;
        parameters.remove_prefix(end + 1);
      }
    }
    i = j + 1;
  }
  modesScanned_ = i;
}

void Session::flushAnswers() {
  if (flushing_) return;
  flushing_ = true;
  while (!answers_.empty()) {
    std::string pending;
    // While writeAll() waits for room it may read more output, and the emulator may answer that as
    // well. The swap leaves answers_ free to collect those replies, and the loop then sends them.
    pending.swap(answers_);
    if (!status_.ended) writeAll(pending);
  }
  flushing_ = false;
}

void Session::writeAll(std::string_view bytes) {
  // Counted from the start of the call, not from the last progress, and looked at only when the
  // queue is full. When it passes, the test fails with the number of bytes left, and those are
  // dropped.
  auto deadline = Clock::now() + defaultTimeout;
  while (!bytes.empty() && master_ >= 0) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return;  // the terminal is gone
    if (Clock::now() > deadline) {
      ADD_FAILURE() << "the program stopped reading its input; " << bytes.size()
                    << " bytes not sent\n" << dump();
      return;
    }
    // The input queue is full: keep taking the program's output meanwhile, so that a
    // program blocked on writing can go on to read.
    pollfd fd{master_, static_cast<short>(reading_ ? POLLIN | POLLOUT : POLLOUT), 0};
    if (poll(&fd, 1, static_cast<int>(pollSlice.count())) > 0 && (fd.revents & POLLIN) != 0) {
      readAvailable();
    }
  }
}

void Session::reap() {
  // After the end has been recorded the pid must not be waited for again, and the status stays as
  // it is.
  if (status_.ended || leader_ <= 0) return;
  int raw = 0;
  // WNOHANG makes this a mere look: 0 comes back while the child has nothing to report.
  pid_t result = waitpid(leader_, &raw, WNOHANG);
  if (result != leader_) return;
  ExitStatus status = fromWaitStatus(raw);
  if (!status.ended) return;  // stopped or continued: still there
  status_ = status;
  drainAfterExit();
}

// The program is gone: note how it left the terminal, then close the harness's own
// slave descriptor so that the master reports the end of the data once the last
// bytes the program wrote have been read.
void Session::drainAfterExit() {
  if (slave_ >= 0) {
    tcgetattr(slave_, &termiosAtExit_);
    // login_tty() gave the program duplicates of this descriptor, which share one set of file
    // flags with it, so an O_NONBLOCK that the program set shows here.
    fileFlagsAtExit_ = fcntl(slave_, F_GETFL);
    close(slave_);
    slave_ = -1;
  }
  // The settle() marker descriptor is a slave too and would keep the master from reporting the
  // end.
  if (marker_ >= 0) {
    close(marker_);
    marker_ = -1;
  }
  answers_.clear();
  // The limit matters when a process that the program left behind still holds the terminal open,
  // since the master then reports no end. The loop reads even while reading is paused.
  auto deadline = Clock::now() + drainTimeout;
  while (master_ >= 0 && Clock::now() < deadline) {
    pollfd fd{master_, POLLIN, 0};
    int ready = poll(&fd, 1, static_cast<int>(pollSlice.count()));
    if (ready <= 0) continue;
    char buffer[65536];
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      answers_.clear();
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    break;  // EIO: everything has been read
  }
}

// --- the screen --------------------------------------------------------------------

Cell Session::cell(int row, int column) const {
  // Rows and columns count from 1. A position off the screen fails the test and gives a default
  // cell, without asking the emulator.
  if (row < 1 || row > rows_ || column < 1 || column > columns_) {
    ADD_FAILURE() << "cell (" << row << "," << column << ") is off the " << rows_ << "x"
                  << columns_ << " screen";
    return {};
  }
  VTermScreenCell raw{};
  // libvterm counts from 0, so cell (1,1) is position {0,0}.
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw);
  return toCell(raw);
}

// The length counts columns, not bytes, and the text stops at the right edge. Erased cells read as
// blanks, so a comparison of text cannot tell the two apart.
std::string Session::textAt(int row, int column, int length) const {
  std::string text;
  for (int c = column; c < column + length && c <= columns_; ++c) {
    Cell one = cell(row, c);
    text += one.erased() ? " " : one.glyph;
  }
  return text;
}

std::string Session::rowText(int row) const { return textAt(row, 1, columns_); }

std::optional<std::pair<int, int>> Session::find(std::string_view text) const {
  for (int row = 1; row <= rows_; ++row) {
    std::string line;
    std::vector<std::size_t> starts;  // byte offset of each column
    for (int column = 1; column <= columns_; ++column) {
      starts.push_back(line.size());
      Cell one = cell(row, column);
      line += one.erased() ? " " : one.glyph;
    }
    std::size_t at = line.find(text);
    if (at == std::string::npos) continue;
    // The first column that starts beyond the match has a zero-based index equal to the one-based
    // number of the column that holds it. With a block glyph of three bytes before "ab", the
    // starts are 0, 3, 4; "a" is found at byte 3, the index is 2, and so the column is 2.
    auto column = std::upper_bound(starts.begin(), starts.end(), at) - starts.begin();
    return std::pair{row, static_cast<int>(column)};
  }
  return std::nullopt;
}

std::pair<int, int> Session::cursor() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return {position.row + 1, position.col + 1};
}

// nullopt means that the output has not named the mode so far, which is not the same as having
// switched it off.
std::optional<bool> Session::privateMode(int mode) const {
  auto found = privateModes_.find(mode);
  if (found == privateModes_.end()) return std::nullopt;
  return found->second;
}

std::string Session::describeCell(int row, int column) const {
  return "cell (" + std::to_string(row) + "," + std::to_string(column) + "): " +
         describe(cell(row, column));
}

std::string Session::state() const {
  auto [row, column] = cursor();
  std::ostringstream out;
  out << rows_ << "x" << columns_ << " terminal, cursor at (" << row << "," << column << ") "
      << (cursorVisible_ ? "shown" : "hidden") << ", mouse mode " << mouseMode_
      << ", alternate screen " << (altScreen_ ? "on" : "off") << "; program "
      << status_.describe();
  return out.str();
}

std::string Session::dump() const {
  std::ostringstream out;
  out << "--- " << state() << "\n";
  for (int row = 1; row <= rows_; ++row) {
    char number[16];
    std::snprintf(number, sizeof number, "%2d|", row);
    out << number << rightTrimmed(rowText(row)) << "\n";
  }
  // Failure messages carry just the end of the log, which may begin in the middle of an escape
  // sequence.
  constexpr std::size_t tail = 600;
  std::string_view last(output_);
  if (last.size() > tail) last = last.substr(last.size() - tail);
  out << "--- last output bytes (" << output_.size() << " in all): " << visible(last) << "\n";
  return out.str();
}

// --- input -------------------------------------------------------------------------

void Session::send(std::string_view bytes) {
  // Input for a program that has ended is dropped without a failure.
  if (status_.ended) return;
  writeAll(bytes);
}

void Session::sendKey(Key key, KeyForm form) {
  auto bytes = keyBytes(key, form);
  if (!bytes) {
    ADD_FAILURE() << keyName(key) << " has no " << formName(form) << " form";
    return;
  }
  send(*bytes);
}

::testing::AssertionResult Session::sendMouse(MouseAction action, MouseButton button, int row,
                                              int column) {
  // Takes in the newest mode settings first, since they decide below whether a report may be sent
  // and in which encoding.
  pump(Duration{0});
  if (mouseMode_ == VTERM_PROP_MOUSE_NONE) {
    return ::testing::AssertionFailure() << "the program has mouse reporting off\n" << dump();
  }
  // libvterm numbers its mouse modes upwards from none through click and drag to move, so a
  // smaller value means clicks only.
  if (action == MouseAction::drag && mouseMode_ < VTERM_PROP_MOUSE_DRAG) {
    return ::testing::AssertionFailure() << "the program takes no drag reports\n" << dump();
  }
  bool sgr = privateMode(1006).value_or(false);
  send(sgr ? sgrMouseReport(action, button, row, column)
           : x10MouseReport(action, button, row, column));
  return ::testing::AssertionSuccess();
}

// --- waiting -----------------------------------------------------------------------

::testing::AssertionResult Session::waitUntil(const std::function<bool()>& condition,
                                              std::string_view what, Duration timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    // Reaping comes before the condition: an exit drains the last output, so text written just
    // before the program ended still satisfies the wait, and the ending counts as a failure only
    // after that.
    reap();
    if (condition()) {
      // The rest of whatever write made it hold (a frame may arrive in pieces): the
      // screen a test looks at next is never half drawn.
      if (reading_) settle();
      return ::testing::AssertionSuccess();
    }
    if (status_.ended) {
      return ::testing::AssertionFailure()
             << "the program ended (" << status_.describe() << ") without " << what << "\n"
             << dump();
    }
    auto left = std::chrono::duration_cast<Duration>(deadline - Clock::now());
    if (left.count() <= 0) {
      return ::testing::AssertionFailure()
             << "no " << what << " after " << milliseconds(timeout) << "\n" << dump();
    }
    // Waits in short slices, so that an exit is noticed soon even when no output comes.
    pump(std::min(left, pollSlice));
  }
}

::testing::AssertionResult Session::waitForText(int row, std::string_view text, Duration timeout) {
  return waitUntil([&] { return rowText(row).find(text) != std::string::npos; },
                   "\"" + std::string(text) + "\" on row " + std::to_string(row), timeout);
}

::testing::AssertionResult Session::waitForTextAt(int row, int column, std::string_view text,
                                                  Duration timeout) {
  int cells = characterCount(text);
  return waitUntil([&] { return textAt(row, column, cells) == text; },
                   "\"" + std::string(text) + "\" at row " + std::to_string(row) + ", column " +
                       std::to_string(column),
                   timeout);
}

::testing::AssertionResult Session::waitForTextAnywhere(std::string_view text, Duration timeout) {
  return waitUntil([&] { return find(text).has_value(); },
                   "\"" + std::string(text) + "\" on the screen", timeout);
}

::testing::AssertionResult Session::waitForScreen(
    const std::function<bool(const Session&)>& condition, std::string_view what,
    Duration timeout) {
  return waitUntil([&] { return condition(*this); }, what, timeout);
}

::testing::AssertionResult Session::waitForOutput(std::string_view bytes, Duration timeout) {
  // Searches the whole log since the launch, so bytes that arrived before this call count too.
  return waitUntil([&] { return output_.find(bytes) != std::string::npos; },
                   "output bytes \"" + visible(bytes) + "\"", timeout);
}

::testing::AssertionResult Session::waitForStop(Duration timeout) {
  // Once it holds, the wait takes in what the program wrote before it stopped.
  return waitUntil([&] { return stopped(); }, "stop of the program", timeout);
}

// Writes a numbered marker into the terminal through a slave descriptor and reads until it comes
// back. Whatever the program had written before the marker has then arrived and reaches the
// emulator in one go. The marker's number keeps it distinct from earlier ones.
void Session::settle() {
  pump(Duration{0});
  reap();
  if (status_.ended || master_ < 0) return;
  if (marker_ < 0) {
    // Opened at the first use and kept. O_NOCTTY keeps the terminal from becoming the harness's
    // controlling terminal, and O_NONBLOCK keeps a full output queue from blocking the marker's
    // write.
    marker_ = open(ptsname(master_), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (marker_ < 0) return;
  }
  // The marker goes through the same output queue as the program's bytes, behind them.
  const std::string marker = "\x1b_LUMAREX-HARNESS-" + std::to_string(++markers_) + "\x1b\\";
  std::size_t written = 0;
  std::string arrived;
  auto deadline = Clock::now() + defaultTimeout;
  while (Clock::now() < deadline) {
    // A full queue may take the marker only in part, so writing alternates with the reading that
    // makes room.
    if (written < marker.size()) {
      ssize_t n = write(marker_, marker.data() + written, marker.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
    }
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(pollSlice.count())) > 0 && (fd.revents & POLLIN) != 0) {
      char buffer[65536];
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) arrived.append(buffer, static_cast<std::size_t>(n));
    }
    // The search covers everything gathered so far, since the marker may be split between two
    // reads.
    std::size_t at = arrived.find(marker);
    if (at != std::string::npos) {
      // Removed before feed(), so that neither the log nor the emulator sees it; bytes that follow
      // it are kept.
      arrived.erase(at, marker.size());
      break;
    }
  }
  feed(arrived);
  flushAnswers();
}

// On timeout the status returned still says that the program runs. Pumping goes on during the
// wait, because a program blocked on writing its output could not end.
ExitStatus Session::waitForExit(Duration timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    reap();
    if (status_.ended) return status_;
    auto left = std::chrono::duration_cast<Duration>(deadline - Clock::now());
    if (left.count() <= 0) return status_;
    pump(std::min(left, pollSlice));
  }
}

::testing::AssertionResult Session::exitsWith(const ExitStatus& expected, Duration timeout) {
  ExitStatus status = waitForExit(timeout);
  if (status == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected the program to end with "
                                       << expected.describe() << ", but it is "
                                       << status.describe() << "\n" << dump();
}

ExitStatus Session::pressUntilExit(std::string_view key, Duration timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    send(key);
    auto left = std::chrono::duration_cast<Duration>(deadline - Clock::now());
    // One press gets 500 ms, or what is left of the timeout if that is less; a timeout of 1200 ms
    // gives waits of about 500, 500 and 200 ms. The key goes out at least once, and the lower
    // bound of 0 covers a deadline already past.
    ExitStatus status = waitForExit(std::max(Duration{0}, std::min(left, keyRepeat)));
    if (status.ended || Clock::now() >= deadline) return status;
  }
}

// --- how the terminal was left -----------------------------------------------------

termios Session::termiosNow() const {
  // The slave is closed once the program has ended, so the settings saved at that time are
  // returned.
  if (status_.ended) return termiosAtExit_;
  termios now{};
  if (slave_ >= 0) tcgetattr(slave_, &now);
  return now;
}

::testing::AssertionResult Session::termiosRestored() const {
  if (!status_.ended) return ::testing::AssertionFailure() << "the program still runs";
  std::string difference = termiosDifference(termiosBefore_, termiosAtExit_);
  if (difference.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "termios left changed:\n" << difference;
}

::testing::AssertionResult Session::terminalRestored() const {
  if (!status_.ended) return ::testing::AssertionFailure() << "the program still runs";
  std::ostringstream faults;
  faults << termiosDifference(termiosBefore_, termiosAtExit_);
  if (!cursorVisible_) faults << "cursor left hidden\n";
  if (mouseMode_ != VTERM_PROP_MOUSE_NONE) faults << "mouse reporting left on\n";
  if (altScreen_) faults << "alternate screen left on\n";
  for (const ModeDefault& mode : modeDefaults) {
    auto setting = privateMode(mode.mode);
    if (setting && *setting != mode.on) {
      faults << "mode " << mode.mode << " (" << mode.name << ") left " << (*setting ? "on" : "off")
             << "\n";
    }
  }
  // The emulator's pen holds the attributes that the next text would get, so a colour or attribute
  // left on shows here even when no cell carries it.
  VTermState* state = vterm_obtain_state(vterm_);
  VTermValue value{};
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &value);
  if (!VTERM_COLOR_IS_DEFAULT_FG(&value.color)) faults << "foreground colour left set\n";
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &value);
  if (!VTERM_COLOR_IS_DEFAULT_BG(&value.color)) faults << "background colour left set\n";
  for (auto [attribute, name] : {std::pair{VTERM_ATTR_BLINK, "blink"},
                                 std::pair{VTERM_ATTR_BOLD, "bold"},
                                 std::pair{VTERM_ATTR_REVERSE, "reverse"}}) {
    vterm_state_get_penattr(state, attribute, &value);
    if (value.boolean != 0) faults << name << " left on\n";
  }
  // fcntl reports failure as -1, whose bits are all set; without the first test that would look
  // like O_NONBLOCK.
  if (fileFlagsAtExit_ != -1 && (fileFlagsAtExit_ & O_NONBLOCK) != 0) {
    faults << "O_NONBLOCK left on the terminal\n";
  }
  std::string found = faults.str();
  if (found.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "terminal not restored:\n" << found << dump();
}

// --- acting on the terminal --------------------------------------------------------

void Session::resize(int rows, int columns) {
  // Output already waiting was drawn for the old size, so it goes in before the emulator changes.
  pump(Duration{0});
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vterm_, rows, columns);
  if (master_ >= 0) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    // The kernel sends SIGWINCH to the terminal's foreground process group when the size changes,
    // which is how the program learns of it.
    ioctl(master_, TIOCSWINSZ, &size);
  }
}

void Session::signal(int signalNumber) {
  if (pid_ > 0 && !status_.ended) kill(pid_, signalNumber);
}

void Session::writeToScreen(std::string_view bytes) {
  // The program's earlier output has to land first. The bytes then go to the emulator alone and
  // enter neither the log nor the mode table.
  pump(Duration{0});
  vterm_input_write(vterm_, bytes.data(), bytes.size());
  answers_.clear();  // the program asked nothing
}

namespace {

// The fields of /proc/<pid>/stat after the process name (which may hold blanks and
// parentheses): field 3 (the state) first.
std::vector<std::string> processFields(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The last ')' ends the name even if the name contains one: "12 (a) b) S 1" leaves "S" and "1".
  // A process that is gone gives no text, hence an empty list.
  std::size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) return {};
  std::istringstream rest(stat.substr(nameEnd + 1));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

}  // namespace

bool Session::stopped() const {
  if (status_.ended || pid_ <= 0) return false;
  std::vector<std::string> fields = processFields(pid_);
  // The kernel reports T for a process stopped by a signal and t for one stopped by a tracer.
  return !fields.empty() && (fields[0] == "T" || fields[0] == "t");
}

Duration Session::processorTime() const {
  std::vector<std::string> fields = processFields(pid_);
  // The list starts at field 3, so field n sits at index n - 3; utime and stime are at 11 and 12,
  // and 13 entries are needed. A process that is gone counts as zero time.
  if (fields.size() < 13) return Duration{0};
  // utime and stime, fields 14 and 15, in clock ticks
  long ticks = std::stol(fields[11]) + std::stol(fields[12]);
  // Multiplying first keeps the fractions of a second: at 100 ticks a second, 25 ticks give 250
  // ms.
  return Duration{ticks * 1000 / sysconf(_SC_CLK_TCK)};
}

void Session::closeMaster() {
  // Keeps the output that has arrived so far. The -1 set below then tells the other methods that
  // there is no terminal left to read or write.
  pump(Duration{0});
  if (master_ >= 0) close(master_);
  master_ = -1;
}

// ---------------------------------------------------------------------------------

PlainRun runWithoutTerminal(const Launch& launch, Duration timeout) {
  std::string runtimeDirectory = makePrivateRuntimeDirectory(launch);
  ChildPlan plan(launch, runtimeDirectory);
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) fail("pipe2");
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    // A session of its own that has no terminal: /dev/tty cannot be opened.
    setsid();
    int none = open("/dev/null", O_RDONLY);
    // The duplicates made by dup2 lack the close-on-exec flag, so they stay open in the program
    // while the pipe ends themselves are closed.
    if (none < 0 || dup2(none, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) _exit(126);
    execChild(plan);
  }
  // With its own write ends closed, the harness gets end of file as soon as the last writer on the
  // other side is gone.
  close(out[1]);
  close(err[1]);
  PlainRun run;
  // Both pipes are polled together: reading one to its end first could leave the program blocked
  // on the other once that is full.
  std::array<pollfd, 2> pipes{pollfd{out[0], POLLIN, 0}, pollfd{err[0], POLLIN, 0}};
  std::array<std::string*, 2> into{&run.standardOutput, &run.standardError};
  auto deadline = Clock::now() + timeout;
  int openPipes = 2;
  while (openPipes > 0 && Clock::now() < deadline) {
    if (poll(pipes.data(), pipes.size(), static_cast<int>(pollSlice.count())) <= 0) continue;
    for (std::size_t i = 0; i < pipes.size(); ++i) {
      if (pipes[i].fd < 0 || pipes[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(pipes[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(pipes[i].fd);
        // poll() passes over negative descriptors, so a finished pipe stays in the array without
        // waking it again.
        pipes[i].fd = -1;
        --openPipes;
      }
    }
  }
  for (auto& p : pipes) {
    if (p.fd >= 0) close(p.fd);
  }
  int raw = 0;
  bool reaped = false;
  // A program may close its outputs before it ends, so its exit is awaited separately, up to the
  // same deadline. At least one look is taken even if that has passed.
  for (;;) {
    if (waitpid(pid, &raw, WNOHANG) == pid) {
      reaped = true;
      break;
    }
    if (Clock::now() >= deadline) break;
    poll(nullptr, 0, static_cast<int>(pollSlice.count()));
  }
  if (reaped) {
    run.status = fromWaitStatus(raw);
  } else {
    // Out of time: the program is killed and reaped, and run.status keeps its initial value, so
    // the forced ending is not reported as the program's own.
    kill(pid, SIGKILL);
    waitpid(pid, &raw, 0);
  }
  // Comes after the program has been reaped, so that it is no longer using the directory.
  removeDirectory(runtimeDirectory);
  return run;
}

}  // namespace lumarex::e2e
