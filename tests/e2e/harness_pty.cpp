// The program's side of a session: the pseudo-terminal, the child process and the
// shell stand-in that gives it job control, reading and writing the pty, the waits,
// and the plain run of a program that has no terminal at all.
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
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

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

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::string milliseconds(Duration d) { return std::to_string(d.count()) + " ms"; }

// The environment the program gets: the test's own, minus what would make the run
// depend on the machine (locale, terminal type and size), plus the harness's settings
// and the test's.
std::vector<std::string> childEnvironment(const Launch& launch, const std::string& runtimeDirectory) {
  auto dropped = [&](std::string_view name) {
    if (name.starts_with("LC_") || name == "LANG" || name == "LANGUAGE" || name == "TERM" ||
        name == "COLUMNS" || name == "LINES" || name == "TERMCAP" || name == "COLORTERM" ||
        name == "TMUX" || name == "STY") {
      return true;
    }
    if (!runtimeDirectory.empty() && name == "XDG_RUNTIME_DIR") return true;
    return std::any_of(launch.environment.begin(), launch.environment.end(),
                       [&](const auto& setting) { return setting.first == name; });
  };
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    std::string_view name = text.substr(0, text.find('='));
    if (!dropped(name)) environment.emplace_back(text);
  }
  environment.emplace_back("TERM=xterm-256color");
  environment.emplace_back("LANG=C.UTF-8");
  if (!runtimeDirectory.empty()) environment.push_back("XDG_RUNTIME_DIR=" + runtimeDirectory);
  for (const auto& [name, value] : launch.environment) {
    if (name == "TERM" || name == "LANG") {
      std::erase_if(environment, [&](const std::string& e) { return e.starts_with(name + "="); });
    }
    if (value) environment.push_back(name + "=" + *value);
  }
  return environment;
}

bool namesRuntimeDirectory(const Launch& launch) {
  return std::any_of(launch.environment.begin(), launch.environment.end(),
                     [](const auto& setting) { return setting.first == "XDG_RUNTIME_DIR"; });
}

std::string makePrivateRuntimeDirectory(const Launch& launch) {
  if (!launch.privateRuntimeDirectory || namesRuntimeDirectory(launch)) return {};
  std::string pattern = (std::filesystem::temp_directory_path() / "lumarex-e2e-run-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) fail("mkdtemp " + pattern);
  return pattern;  // mkdtemp makes it mode 0700
}

void removeDirectory(const std::string& path) {
  if (path.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

// Everything the child needs, built before fork so the child only makes system calls.
struct ChildPlan {
  std::vector<std::string> argumentTexts;
  std::vector<std::string> environmentTexts;
  std::vector<char*> arguments;
  std::vector<char*> environment;
  std::string program;
  std::string workingDirectory;
  std::optional<std::string> standardInput;
  std::optional<std::string> standardOutput;
  std::optional<std::string> standardError;

  ChildPlan(const Launch& launch, const std::string& runtimeDirectory)
      : environmentTexts(childEnvironment(launch, runtimeDirectory)),
        program(launch.program),
        workingDirectory(launch.workingDirectory),
        standardInput(launch.standardInput),
        standardOutput(launch.standardOutput),
        standardError(launch.standardError) {
    argumentTexts.push_back(launch.program);
    argumentTexts.insert(argumentTexts.end(), launch.arguments.begin(), launch.arguments.end());
    for (auto& a : argumentTexts) arguments.push_back(a.data());
    arguments.push_back(nullptr);
    for (auto& e : environmentTexts) environment.push_back(e.data());
    environment.push_back(nullptr);
  }
};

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
  if (plan.standardError) {
    int fd = open(plan.standardError->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 2) < 0) {
      childMessage("harness: cannot redirect standard error\n");
      _exit(127);
    }
  }
  close_range(3, ~0U, 0);
  // The crash-signal cases would otherwise leave core files behind.
  rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  for (int s = 1; s < NSIG; ++s) std::signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (!plan.workingDirectory.empty() && chdir(plan.workingDirectory.c_str()) != 0) {
    childMessage("harness: cannot change to the working directory\n");
    _exit(127);
  }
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
    close(go[1]);
    char ignored = 0;
    while (read(go[0], &ignored, 1) < 0 && errno == EINTR) {
    }
    close(go[0]);  // the shell has made this group the foreground
    execChild(plan);
  }
  setpgid(program, program);
  shellsJob = program;
  tcsetpgrp(0, program);
  close(go[0]);
  close(go[1]);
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
  _exit(128 + ending);
}

ExitStatus fromWaitStatus(int status) {
  if (WIFEXITED(status)) return ExitStatus::exitCode(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return ExitStatus::killedBy(WTERMSIG(status));
  return ExitStatus::stillRunning();
}

}  // namespace

std::string viewerBinary() {
#ifdef LUMAREX_BINARY
  return LUMAREX_BINARY;
#else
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

std::string ExitStatus::describe() const {
  if (!ended) return "still running";
  if (exited) return "exit status " + std::to_string(code);
  return "killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
}

void PrintTo(const ExitStatus& status, std::ostream* out) { *out << status.describe(); }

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

Launch interactiveShell() {
  Launch shell;
  shell.program = "/bin/bash";
  shell.arguments = {"--norc", "--noprofile", "-i"};
  shell.environment = {{"PS1", "$ "}, {"HISTFILE", "/dev/null"}};
  return shell;
}

pid_t onlyChildOf(pid_t parent) {
  std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
  pid_t child = 0;
  children >> child;
  return child;
}

void Session::start(const Launch& launch) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(columns_);
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) fail("openpty");
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // A terminal emulator in a UTF-8 locale marks its terminal so; otherwise the
  // kernel's defaults, as a shell leaves them.
  termios settings{};
  if (tcgetattr(slave_, &settings) != 0) fail("tcgetattr");
  settings.c_iflag |= IUTF8;
  if (tcsetattr(slave_, TCSANOW, &settings) != 0) fail("tcsetattr");
  if (tcgetattr(slave_, &termiosBefore_) != 0) fail("tcgetattr");

  runtimeDirectory_ = makePrivateRuntimeDirectory(launch);
  ChildPlan plan(launch, runtimeDirectory_);
  int report[2] = {-1, -1};
  if (launch.jobControl && pipe2(report, O_CLOEXEC) != 0) fail("pipe2");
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
  if (leader_ > 0 && !status_.ended) {
    if (pid_ != leader_) kill(pid_, SIGKILL);
    kill(leader_, SIGKILL);
    int ignored = 0;
    waitpid(leader_, &ignored, 0);
  }
  if (marker_ >= 0) close(marker_);
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
  vterm_free(vterm_);  // made with the screen, in harness_screen.cpp
  removeDirectory(runtimeDirectory_);
}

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

bool Session::pump(Duration wait) {
  if (master_ < 0 || !reading_) {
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

void Session::flushAnswers() {
  if (!answersQueries_) answers_.clear();
  if (flushing_) return;
  flushing_ = true;
  const bool onALink = answerDelay_.count() > 0 || answerLostEvery_ > 0 || answerBytesApart_.count() > 0;
  while (!answers_.empty()) {
    std::string pending;
    pending.swap(answers_);
    if (status_.ended) continue;
    if (!onALink) {
      writeAll(pending);
      continue;
    }
    // Each answer (it begins with Esc) on its way: late, lost or in pieces.
    for (std::size_t at = 0; at < pending.size();) {
      const std::size_t next = std::min(pending.find('\x1b', at + 1), pending.size());
      const std::string answer = pending.substr(at, next - at);
      at = next;
      if (answerLostEvery_ > 0 && ++answersGiven_ % answerLostEvery_ == 0) continue;
      const auto due = Clock::now() + answerDelay_;
      if (answerBytesApart_.count() == 0) {
        lateAnswers_.emplace_back(due, answer);
        continue;
      }
      for (std::size_t i = 0; i < answer.size(); ++i) {
        lateAnswers_.emplace_back(due + answerBytesApart_ * static_cast<int>(i), answer.substr(i, 1));
      }
    }
  }
  // The answers whose time has come, in order.
  std::size_t sent = 0;
  while (sent < lateAnswers_.size() && lateAnswers_[sent].first <= Clock::now() && !status_.ended) {
    writeAll(lateAnswers_[sent].second);
    ++sent;
  }
  lateAnswers_.erase(lateAnswers_.begin(), lateAnswers_.begin() + static_cast<std::ptrdiff_t>(sent));
  flushing_ = false;
}

::testing::AssertionResult Session::waitForAnswersSent(Duration timeout) {
  return waitUntil([&] { return lateAnswers_.empty(); }, "every answer sent", timeout);
}

void Session::writeAll(std::string_view bytes) {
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
  if (status_.ended || leader_ <= 0) return;
  int raw = 0;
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
    fileFlagsAtExit_ = fcntl(slave_, F_GETFL);
    close(slave_);
    slave_ = -1;
  }
  if (marker_ >= 0) {
    close(marker_);
    marker_ = -1;
  }
  answers_.clear();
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

// --- waiting -----------------------------------------------------------------------

::testing::AssertionResult Session::waitUntil(const std::function<bool()>& condition,
                                              std::string_view what, Duration timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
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
  return waitUntil([&] { return output_.find(bytes) != std::string::npos; },
                   "output bytes \"" + visibleBytes(bytes) + "\"", timeout);
}

::testing::AssertionResult Session::waitForStop(Duration timeout) {
  // Once it holds, the wait takes in what the program wrote before it stopped.
  return waitUntil([&] { return stopped(); }, "stop of the program", timeout);
}

void Session::settle() {
  pump(Duration{0});
  reap();
  if (status_.ended || master_ < 0) return;
  if (marker_ < 0) {
    marker_ = open(ptsname(master_), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (marker_ < 0) return;
  }
  // The marker goes through the same output queue as the program's bytes, behind them.
  const std::string marker = "\x1b_LUMAREX-HARNESS-" + std::to_string(++markers_) + "\x1b\\";
  std::size_t written = 0;
  std::string arrived;
  auto deadline = Clock::now() + defaultTimeout;
  while (Clock::now() < deadline) {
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
    std::size_t at = arrived.find(marker);
    if (at != std::string::npos) {
      arrived.erase(at, marker.size());
      break;
    }
  }
  feed(arrived);
  flushAnswers();
}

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
    ExitStatus status = waitForExit(std::max(Duration{0}, std::min(left, keyRepeat)));
    if (status.ended || Clock::now() >= deadline) return status;
  }
}

// --- how the terminal was left -----------------------------------------------------

termios Session::termiosNow() const {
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

void Session::signal(int signalNumber) {
  if (pid_ > 0 && !status_.ended) kill(pid_, signalNumber);
}

namespace {

// The fields of /proc/<pid>/stat after the process name (which may hold blanks and
// parentheses): field 3 (the state) first.
std::vector<std::string> processFields(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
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
  return !fields.empty() && (fields[0] == "T" || fields[0] == "t");
}

Duration Session::processorTime() const {
  std::vector<std::string> fields = processFields(pid_);
  if (fields.size() < 13) return Duration{0};
  // utime and stime, fields 14 and 15, in clock ticks
  long ticks = std::stol(fields[11]) + std::stol(fields[12]);
  return Duration{ticks * 1000 / sysconf(_SC_CLK_TCK)};
}

void Session::closeMaster() {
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
    if (none < 0 || dup2(none, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) _exit(126);
    execChild(plan);
  }
  close(out[1]);
  close(err[1]);
  PlainRun run;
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
    kill(pid, SIGKILL);
    waitpid(pid, &raw, 0);
  }
  removeDirectory(runtimeDirectory);
  return run;
}

// --- the program's reading ---------------------------------------------------------

::testing::AssertionResult Session::waitForInputHandled(Duration timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    reap();
    int unread = 0;
    // Read to the end, and then asleep: its reads come only once it has dealt with the
    // input before, so it is waiting again, not between a read and its work.
    if (slave_ >= 0 && ioctl(slave_, FIONREAD, &unread) == 0 && unread == 0) {
      const std::vector<std::string> fields = processFields(pid_);
      if (!fields.empty() && fields[0] == "S") return ::testing::AssertionSuccess();
    }
    if (status_.ended) {
      return ::testing::AssertionFailure() << "the program ended (" << status_.describe()
                                           << ") with input unread\n" << dump();
    }
    if (Clock::now() >= deadline) {
      return ::testing::AssertionFailure() << unread << " bytes of input still unread after "
                                           << milliseconds(timeout) << "\n" << dump();
    }
    pump(Duration{1});  // a read of the program's comes soon: look again shortly
  }
}

}  // namespace lumarex::e2e
