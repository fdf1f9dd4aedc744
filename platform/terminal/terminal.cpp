// The terminal backend: takes the controlling terminal (raw mode, signal handlers, a
// self-pipe that wakes the input wait), puts the console out on it (line mode, then the
// 80x25 screen through the ANSI writer, at the pace the terminal takes it in), reads and
// decodes its input, and gives it back exactly as found.
#include "platform/terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "base/console_words.h"
#include "platform/screen/terminal_bytes.h"
#include "platform/terminal/console.h"
#include "platform/terminal/frame_pacer.h"
#include "platform/terminal/mouse_driver.h"
#include "platform/terminal/mouse_driver_state.h"
#include "platform/screen/screen_writer.h"
#include "platform/terminal/signals.h"
#include "platform/terminal/terminal_backend.h"
#include "platform/screen/row_window.h"
#include "platform/screen/terminal_traits.h"
#include "base/errors.h"

namespace lumarex {

namespace {

// The sequences the backend sends, from the one vocabulary of terminal bytes; those that
// depend on the terminal are built from its traits.
using terminal_bytes::kHideCursor;
using terminal_bytes::kResetAttributes;
using terminal_bytes::kShowCursor;
using terminal_bytes::kWrapOff;
using terminal_bytes::kWrapOn;
std::string_view mouseOn() { return terminal_bytes::mouseOn(terminalTraits()); }
std::string_view mouseOff() { return terminal_bytes::mouseOff(terminalTraits()); }
std::string_view wholeScrollRegion() { return terminal_bytes::wholeScrollRegion(terminalTraits()); }
// Cancels an escape sequence that an interrupted frame may have left half sent.
constexpr std::string_view kCancelSequence = "\x18";

// Every key the terminal sends is kept until the program takes it, however many come at
// once: pasted text, scripted input and keys queued over a slow link are commands like
// any others. Only a runaway flood meets this bound (a million keys waiting, each at least
// one byte of input, so never less than a megabyte); keys past it are dropped, as a full
// keyboard buffer drops them.
constexpr std::size_t kKeyQueueLimit = std::size_t{1} << 20;
// At the end of the run, a terminal that takes no output for this long is given up on.
constexpr Millis kStalledOutput = 5000;
// At the end of the run, answers still owed are waited for no longer than this: with an
// Esc held back for an owed answer (a lost one's) the run still ends within 2 s of Esc,
// as the owed answers were asked before Esc, and their wait ends with the first.
constexpr Millis kEndWait = 1900;
// How long after a read that emptied the terminal's input it still counts as news: the
// viewer's pass for a key takes well under this.
constexpr Millis kFreshDrain = 1;

struct Terminal {
  bool open = false;
  int fd = -1;
  int fileFlags = 0;
  termios found{};
  termios raw{};
  int wakeRead = -1;
  int wakeWrite = -1;
  // The terminal opened a second time, for reading alone: when nothing but input is
  // awaited, the wait blocks in its read, so that a key's bytes come back with the
  // wake-up itself (see waitInRead); -1 when it could not be opened.
  int reader = -1;
  int readerFlags = 0;
  std::terminate_handler previousTerminate = nullptr;

  ScreenWriter writer{TerminalTraits{}};
  InputParser parser{true};
  MouseButtonTracker buttons;
  std::deque<std::string> keys;
  // What a read's bytes decode to, kept between reads so that a key costs no allocation.
  std::vector<InputEvent> events;
  // What each read of the terminal takes in.
  std::array<char, 4096> input{};
  // When a read last found the terminal's input empty, while it is the latest news.
  std::optional<Millis> drainedAt;
  std::uint64_t breaks = 0;
  bool ended = false;       // no more input will come
  bool outputDead = false;  // writes fail: the terminal is gone

  // Output is never waited for while the program runs: what the terminal has not taken
  // yet waits here, and no new screen is made until it has gone (the screen then made
  // is the newest page against what the terminal was sent, so screens never stack up).
  std::string waiting;
  bool screenWaiting = false;   // `waiting` holds a screen: the pacer hears when it has gone
  bool queryWaiting = false;    // ... followed by the status query
  std::size_t screenBytes = 0;  // ... of this many bytes
  FramePacer pacer;
  bool screenHeld = false;      // a changed page waits for the terminal to take the last
  bool closing = false;         // the last screen goes out: no answer is asked for it

  bool fullScreen = false;      // the screen has taken over from line mode
  bool mouseReporting = false;  // the reporting modes are on
  bool repaint = false;         // everything must be drawn again
  bool resized = true;          // the size must be asked again
  bool remodes = false;         // the modes must be sent again (after a stop)
  int rows = kRows;
  int columns = kColumns;
  SpareRows spareRows;  // the visible page's rows that a short terminal leaves out
  // The page's rows the terminal shows, or nothing when it is too small for the screen.
  std::optional<RowWindow> window = RowWindow{};
  bool noticeShown = false;
  int noticeRows = 0;
  int noticeColumns = 0;
  std::uint64_t shownGeneration = 0;
  pid_t processGroup = 0;
  std::optional<bool> foreground;  // whether the group has the terminal (see inForeground)
};

Terminal terminal;

// The process group is fixed once the program runs (only a process itself, or its
// parent before it starts the program, can move it), so it is asked once. A job in the
// foreground can only be sent to the background after a stop, which the continue tells
// of: a yes is kept until then, so that a key press costs no question to the terminal
// before its screen goes out. A job in the background may be given the terminal without
// being stopped (fg of a running job): a no is asked again every time.
bool inForeground() {
  if (!terminal.foreground.value_or(false)) {
    terminal.foreground = tcgetpgrp(terminal.fd) == terminal.processGroup;
  }
  return *terminal.foreground;
}

// What a signal ending writes: the modes off and the cursor below the screen. The
// normal ending (closeTerminal) leaves the cursor where the console's cursor is instead.
void prepareRestoreString() {
  std::string restore;
  if (terminal.fullScreen) {
    restore += kCancelSequence;
    restore += wholeScrollRegion();
    restore += kResetAttributes;
    if (terminal.mouseReporting) restore += mouseOff();
    restore += kWrapOn;
    restore += kShowCursor;
    restore += terminal_bytes::cursorTo(25, 1) + "\r\n";
  } else {
    restore += kResetAttributes;
  }
  lumarex_signals_set_restore(restore.data(), restore.size());
}

// Forgets the output still waiting, when it no longer matters.
void dropWaiting() {
  terminal.waiting.clear();
  terminal.screenWaiting = false;
  terminal.queryWaiting = false;
  terminal.screenBytes = 0;
}

// The terminal is gone (hung up, revoked): nothing more can be shown or read.
void outputGone() {
  terminal.outputDead = true;
  terminal.ended = true;
  dropWaiting();
}

// Hands the terminal as much of the waiting output as it takes now, never waiting: the
// descriptor is non-blocking. A screen that has gone whole is reported to the pacer.
void writeWaiting() {
  std::size_t done = 0;
  while (done < terminal.waiting.size() && !terminal.outputDead) {
    const ssize_t written = write(terminal.fd, terminal.waiting.data() + done, terminal.waiting.size() - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      terminal.pacer.refused();
      break;
    } else {
      outputGone();
      return;
    }
  }
  terminal.waiting.erase(0, done);
  if (terminal.waiting.empty() && terminal.screenWaiting) {
    terminal.pacer.shown(backend::now(), terminal.queryWaiting, terminal.screenBytes);
    terminal.screenWaiting = false;
    terminal.queryWaiting = false;
    terminal.screenBytes = 0;
  }
}

// Output behind whatever still waits; `screen` when it holds a screen, `queried` when
// the status query follows it.
void putOut(std::string_view bytes, bool screen = false, bool queried = false) {
  if (terminal.outputDead || bytes.empty()) return;
  terminal.waiting += bytes;
  terminal.screenWaiting = terminal.screenWaiting || screen;
  terminal.queryWaiting = terminal.queryWaiting || queried;
  if (screen) terminal.screenBytes += bytes.size();
  writeWaiting();
}

// At the end: waits until the terminal has taken every byte (the descriptor stays
// non-blocking, so a signal's ending is never held up), giving up on a terminal that
// takes nothing for a while.
void drainOutput() {
  Millis lastProgress = backend::now();
  while (!terminal.waiting.empty() && !terminal.outputDead) {
    const std::size_t before = terminal.waiting.size();
    writeWaiting();
    if (terminal.waiting.size() < before) lastProgress = backend::now();
    if (terminal.waiting.empty()) return;
    if (backend::now() - lastProgress > kStalledOutput) {
      dropWaiting();
      return;
    }
    pollfd ready{terminal.fd, POLLOUT, 0};
    poll(&ready, 1, 100);
  }
}

// What the parser is told of the link: the pacer's round trip, and the answer owed.
void tellParserTheLink() {
  terminal.parser.setLink(LinkTiming{terminal.pacer.roundTrip(), terminal.pacer.answerDue()});
}

// At the end: waits a while for the answers to status queries still on their way, so
// that they do not reach the shell as typed text, but never longer than kEndWait: the
// run ends soon after Esc whatever the terminal answers or loses. Another Esc or Ctrl+C
// ends the wait at once; anything else that comes meanwhile is dropped, as the viewer
// has ended.
void awaitOwedAnswer() {
  const std::optional<Millis> owed = terminal.pacer.answerDue();
  if (!owed) return;
  const Millis due = std::min(*owed, backend::now() + kEndWait);
  while (terminal.pacer.answerOwed() && !terminal.ended) {
    // A lone Esc is still held while it may begin the answer, but only as long as a
    // split sequence would be, so that a second Esc acts at once.
    terminal.parser.setLink(LinkTiming{terminal.pacer.roundTrip(), std::nullopt});
    const Millis now = backend::now();
    if (now >= due) return;
    const Millis wake = std::min(due, terminal.parser.deadline().value_or(due));
    pollfd ready{terminal.fd, POLLIN, 0};
    std::vector<InputEvent> events;
    if (poll(&ready, 1, static_cast<int>(std::max<Millis>(wake - now, 0))) > 0) {
      std::array<char, 512> buffer;  // filled by read() before any byte of it is used
      const ssize_t got = read(terminal.fd, buffer.data(), buffer.size());
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) return;
      terminal.parser.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)), backend::now(), events);
    }
    terminal.parser.expire(backend::now(), events);
    for (const InputEvent& event : events) {
      if (event.kind == InputEvent::Kind::answer) terminal.pacer.answered(backend::now());
      if (event.kind == InputEvent::Kind::ctrlBreak) return;
      if (event.kind == InputEvent::Kind::key && event.key == kEscapeKeyText) return;
    }
  }
}

// The rows of the page that fit the terminal: all of them from 25 rows, all but the
// page's spare rows on a terminal a row or two short.
void placeWindow() {
  terminal.window = terminal.columns >= kColumns ? RowWindow::forTerminal(terminal.rows, terminal.spareRows)
                                                 : std::nullopt;
  if (terminal.window) terminal.writer.setRowWindow(*terminal.window);
}

void askSize() {
  winsize size{};
  if (ioctl(terminal.fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    terminal.rows = size.ws_row;
    terminal.columns = size.ws_col;
  } else {
    terminal.rows = kRows;
    terminal.columns = kColumns;
  }
  terminal.writer.setTerminalSize(terminal.rows, terminal.columns);
  placeWindow();
  terminal.resized = false;
}

bool screenFits() { return terminal.window.has_value(); }

// The terminal row where a row of the page stands: a row left out shows as the next row
// shown, or the last.
int terminalRowOf(int pageRow) {
  if (!terminal.window) return 1;
  for (int row = 1; row <= terminal.window->rows(); ++row) {
    if (terminal.window->pageRow(row) >= pageRow) return row;
  }
  return terminal.window->rows();
}

// The one-line notice of a terminal too small for the screen, fitted to its width.
std::string smallTerminalNotice() {
  const std::string size = std::to_string(terminal.columns) + "x" + std::to_string(terminal.rows);
  const std::string needed = std::to_string(kColumns) + "x" + std::to_string(kFewestRows);
  const std::string texts[] = {
      "Lumarex needs an " + needed + " terminal; this one is " + size + ". Enlarge it, or press Esc to quit.",
      "Lumarex needs " + needed + "; this is " + size + ". Enlarge it or press Esc.",
      "Needs " + needed + ", is " + size + ". Esc quits.",
      "Needs " + needed,
  };
  std::string text = texts[std::size(texts) - 1];
  for (const std::string& candidate : texts) {
    if (candidate.size() <= static_cast<std::size_t>(terminal.columns)) {
      text = candidate;
      break;
    }
  }
  text.resize(std::min(text.size(), static_cast<std::size_t>(terminal.columns)));
  std::string out(kResetAttributes);
  out += terminal_bytes::kCursorHome;
  out += terminal_bytes::kEraseScreen;
  out += text;
  return out;
}

std::string fullScreenModes() {
  std::string modes(kHideCursor);
  modes += kWrapOff;
  if (terminal.mouseReporting) modes += mouseOn();
  return modes;
}

void showLineMode(TextConsole& screen) {
  const std::vector<TranscriptPiece> pieces = screen.takeTranscript();
  if (!pieces.empty()) putOut(terminal.writer.lineOutput(pieces));
}

// A screen's bytes, followed by the status query when the pacer wants its answer.
void putScreen(std::string out) {
  const bool queried = !out.empty() && !terminal.closing && terminal.pacer.wantsQuery(backend::now());
  if (queried) out += FramePacer::kStatusQuery;
  putOut(out, true, queried);
}

// Whether the terminal is yet to be sent something of the full screen: a new page, the
// modes, a redrawing.
bool screenChanged(const TextConsole& screen) {
  return !terminal.fullScreen || terminal.remodes || terminal.repaint || terminal.resized ||
         (mouseReportingTaken() && !terminal.mouseReporting) ||
         screen.visibleGeneration() != terminal.shownGeneration;
}

// Puts the full screen out. Unless `atOnce`, a changed page waits while the terminal has
// not taken in the last one (output still waiting, or over a slow link the answer about
// it still to come); it goes out, as the newest page, once the terminal has.
void showFullScreen(TextConsole& screen, bool atOnce) {
  if (!screenChanged(screen)) return;
  terminal.screenHeld = !atOnce && (!terminal.waiting.empty() || !terminal.pacer.mayShow(backend::now()));
  if (terminal.screenHeld) return;
  std::string out;
  bool modesChanged = false;
  if (!terminal.fullScreen) {
    // The lines written since the last look stood on the screen until the first full
    // screen covered them: they go out first, and stay in the terminal's history.
    const std::vector<TranscriptPiece> pieces = screen.takeTranscript();
    if (!pieces.empty()) out += terminal.writer.lineOutput(pieces);
    terminal.fullScreen = true;
    terminal.remodes = true;
    terminal.repaint = true;
    terminal.resized = true;
    modesChanged = true;
  }
  // The driver's reset asks for reporting; it goes out with the next screen output.
  const bool mouseNow = mouseReportingTaken() && !terminal.mouseReporting;
  if (mouseNow) {
    terminal.mouseReporting = true;
    modesChanged = true;
  }
  if (terminal.remodes) {
    out += fullScreenModes();
    terminal.remodes = false;
  } else if (mouseNow) {
    out += mouseOn();
  }
  if (modesChanged) prepareRestoreString();
  if (terminal.resized) {
    askSize();
    terminal.repaint = true;
  }
  if (!screenFits()) {
    const bool sameNotice = terminal.noticeShown && terminal.noticeRows == terminal.rows &&
                            terminal.noticeColumns == terminal.columns;
    if (terminal.repaint || !sameNotice) {
      out += smallTerminalNotice();
      // A button held as the screen went away is let go: the view stays as it was.
      if (!terminal.noticeShown) releaseMouseButtons();
      terminal.noticeShown = true;
      terminal.noticeRows = terminal.rows;
      terminal.noticeColumns = terminal.columns;
    }
    terminal.repaint = false;
    putScreen(std::move(out));
    return;
  }
  if (terminal.noticeShown) {
    terminal.noticeShown = false;
    terminal.repaint = true;
  }
  if (terminal.repaint) terminal.writer.invalidate();
  if (terminal.repaint || screen.visibleGeneration() != terminal.shownGeneration) {
    std::string page = terminal.writer.update(screen.page(screen.visiblePage()));
    // Mostly nothing comes before the page's bytes: they are taken as they are.
    if (out.empty()) {
      out = std::move(page);
    } else {
      out += page;
    }
  }
  terminal.repaint = false;
  terminal.shownGeneration = screen.visibleGeneration();
  putScreen(std::move(out));
}

void noteSignals(backend::Activity& activity) {
  if (lumarex_signals_take_interrupt()) {
    noteBreak();
    ++terminal.breaks;
    activity.ctrlBreak = true;
  }
  if (lumarex_signals_take_resize()) {
    terminal.resized = true;
    activity.signal = true;
  }
  if (lumarex_signals_take_continue()) {
    // A stop may have come with the terminal in any state: modes and screen again, and
    // the job may have been moved to or from the background.
    terminal.foreground.reset();
    // What was still to go out of the screen before the stop is drawn over whole.
    if (terminal.fullScreen) dropWaiting();
    terminal.remodes = true;
    terminal.repaint = true;
    terminal.resized = true;
    activity.signal = true;
  }
}

// Whether the terminal, as large as it is now, takes the screen: asked afresh, for a
// resize that the screen has not followed yet.
bool screenFitsNow() {
  winsize size{};
  if (ioctl(terminal.fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return true;
  return size.ws_col >= kColumns && RowWindow::forTerminal(size.ws_row, terminal.spareRows).has_value();
}

// While the notice stands in place of the screen, only Esc acts: no other key may move
// a view the user cannot see. A key that comes after the terminal was enlarged again
// acts, though the screen may not be back yet.
bool noticeStands() {
  return terminal.fullScreen && terminal.noticeShown && (!terminal.resized || !screenFitsNow());
}

// Ctrl+Z, as the terminal's own suspend character does it in cooked mode: the whole job
// in the foreground stops (the other commands of a pipeline with the viewer), so that
// the shell sees it stopped and takes the terminal back; the viewer's handler gives the
// terminal back as found before it stops. A continue ("fg") brings it all back.
void stopJob() {
  const pid_t job = tcgetpgrp(terminal.fd);
  if (job <= 0 || kill(-job, SIGTSTP) != 0) std::raise(SIGTSTP);
}

void queueKey(const std::string& key, backend::Activity& activity) {
  if (noticeStands() && key != kEscapeKeyText) return;
  if (terminal.keys.size() < kKeyQueueLimit) terminal.keys.push_back(key);
  activity.keys = true;
}

void handle(const std::vector<InputEvent>& events, backend::Activity& activity) {
  for (const InputEvent& event : events) {
    switch (event.kind) {
      case InputEvent::Kind::key:
        queueKey(event.key, activity);
        break;
      case InputEvent::Kind::ctrlBreak:
        noteBreak();
        ++terminal.breaks;
        activity.ctrlBreak = true;
        break;
      case InputEvent::Kind::suspend:
        stopJob();
        break;
      case InputEvent::Kind::answer:
        terminal.pacer.answered(backend::now());
        break;
      case InputEvent::Kind::attributes:
        break;  // the device attributes: asked by nobody here, dropped
      case InputEvent::Kind::mouse:
        if (const std::optional<std::string> key = wheelKey(event.mouse)) {
          for (int i = 0; i < kWheelKeys; ++i) queueKey(*key, activity);
        } else if (const std::optional<int> held = terminal.buttons.apply(event.mouse); held && !noticeStands()) {
          // The screen sits at the terminal's top-left corner: columns are the same, and
          // rows those of the page that the row window shows there.
          noteMouseReport(event.mouse.column, terminal.window ? terminal.window->pageRow(event.mouse.row) : event.mouse.row,
                          *held);
          activity.mouse = true;
        }
        break;
    }
  }
}

// End of input or a read error: the terminal has been closed.
void endOfInput(backend::Activity& activity) {
  terminal.ended = true;
  activity.ended = true;
}

// The bytes of one read to the parser; true when the read took in all there was.
bool feedInput(std::size_t got, std::vector<InputEvent>& events) {
  const Millis at = backend::now();
  terminal.parser.feed(std::string_view(terminal.input.data(), got), at, events);
  if (got == terminal.input.size()) return false;
  terminal.drainedAt = at;
  return true;
}

// Takes in what the terminal has sent, after the `already` bytes a read has just put in
// terminal.input.
void readInput(backend::Activity& activity, std::size_t already = 0) {
  std::vector<InputEvent>& events = terminal.events;
  events.clear();
  tellParserTheLink();
  if (already > 0 && feedInput(already, events)) {
    handle(events, activity);
    return;
  }
  // Bounded, so that a flood of input cannot keep the program from showing the screen.
  for (int reads = 0; reads < 16; ++reads) {
    const ssize_t got = read(terminal.fd, terminal.input.data(), terminal.input.size());
    if (got > 0) {
      if (feedInput(static_cast<std::size_t>(got), events)) break;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      terminal.drainedAt = backend::now();
      break;
    }
    endOfInput(activity);
    break;
  }
  handle(events, activity);
}

void drainWakePipe() {
  std::array<char, 64> buffer{};
  while (read(terminal.wakeRead, buffer.data(), buffer.size()) > 0) {
  }
}

// Waits for input, output still to go or the moment `due`, whichever comes first, with
// a look at the terminal and at the signals' wake-up pipe; then takes in what came.
void waitInPoll(backend::Activity& activity, std::optional<Millis> due) {
  int timeout = -1;
  if (due) timeout = static_cast<int>(std::clamp<Millis>(*due - backend::now(), 0, 60000));
  // Output still waiting goes on while the input is waited for.
  const short events = terminal.waiting.empty() ? POLLIN : POLLIN | POLLOUT;
  std::array<pollfd, 2> watched{pollfd{terminal.fd, events, 0}, pollfd{terminal.wakeRead, POLLIN, 0}};
  const int ready = poll(watched.data(), watched.size(), timeout);
  if (ready > 0 && (watched[1].revents & POLLIN)) drainWakePipe();
  if (ready > 0 && (watched[0].revents & POLLOUT)) writeWaiting();
  noteSignals(activity);
  if (ready > 0 && (watched[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) readInput(activity);
}

// Waits for input alone, in the read of the terminal itself: a key's bytes come back
// with the wake-up, one call sooner than after a look. A signal's handler makes the
// reader non-blocking, so that the read returns at once whenever the signal comes (still
// to begin, or restarted after the handler); it is made blocking again before the signals
// are looked at, so that none slips in between.
void waitInRead(backend::Activity& activity) {
  if (lumarex_signals_take_reader_woken()) fcntl(terminal.reader, F_SETFL, terminal.readerFlags);
  noteSignals(activity);
  if (activity.ctrlBreak || activity.signal) return;
  const ssize_t got = read(terminal.reader, terminal.input.data(), terminal.input.size());
  const int readError = got < 0 ? errno : 0;
  // A signal that came with the bytes is taken first, as after a look: a key that comes
  // after a resize acts on the new size.
  noteSignals(activity);
  if (got > 0) {
    readInput(activity, static_cast<std::size_t>(got));
  } else if (got < 0 && (readError == EINTR || readError == EAGAIN || readError == EWOULDBLOCK)) {
    drainWakePipe();
  } else {
    endOfInput(activity);
  }
}

void giveBackTerminal() {
  lumarex_signals_uninstall();
  lumarex_signals_set_wake(-1);
  lumarex_signals_set_reader(-1);
  lumarex_signals_set_terminal(-1, nullptr, nullptr);
  std::set_terminate(terminal.previousTerminate);
  tcsetattr(terminal.fd, TCSANOW, &terminal.found);
  fcntl(terminal.fd, F_SETFL, terminal.fileFlags);
  close(terminal.fd);
  close(terminal.wakeRead);
  close(terminal.wakeWrite);
  if (terminal.reader >= 0) close(terminal.reader);
  terminal = Terminal{};
}

termios rawMode(termios mode) {
  // No echo, no line editing, no signal keys (Ctrl+C arrives as byte 3 and is the
  // program's Ctrl+Break), no flow control, no output processing (line ends go out as
  // CR LF), 8-bit bytes one at a time.
  mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  mode.c_cflag |= CS8;
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return mode;
}

// What keeps the terminal from being taken, with the system's reason.
std::string notTaken(std::string_view what, int systemError) {
  return "the terminal " + std::string(what) + " (" + std::strerror(systemError) + ")";
}

[[noreturn]] void restoreAndAbort() {
  lumarex_restore_terminal();
  std::abort();
}

}  // namespace

bool openTerminal(std::string& failure) {
  if (terminal.open) return true;
  // A terminal that takes no cursor positions would show the screen's bytes as text.
  if (const std::optional<std::string> unfit = unfitTerminal()) {
    failure = *unfit;
    return false;
  }
  const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // Only a process without a controlling terminal is refused with ENXIO.
    failure = errno == ENXIO ? "needs a terminal to show documents on, and there is none"
                             : notTaken("could not be opened", errno);
    return false;
  }
  termios found{};
  int pipeEnds[2] = {-1, -1};
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || tcgetattr(fd, &found) != 0) failure = notTaken("gave no settings", errno);
  if (failure.empty() && pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
    failure = notTaken("could not be opened: no pipe for its input wait", errno);
  if (!failure.empty()) {
    close(fd);
    return false;
  }
  terminal = Terminal{};
  terminal.fd = fd;
  terminal.fileFlags = flags;
  terminal.found = found;
  terminal.raw = rawMode(found);
  terminal.wakeRead = pipeEnds[0];
  terminal.wakeWrite = pipeEnds[1];
  // Blocking: the wait that reads it is woken by the signal handlers (signals.c).
  terminal.reader = ::open("/dev/tty", O_RDONLY | O_CLOEXEC | O_NOCTTY);
  terminal.readerFlags = terminal.reader >= 0 ? fcntl(terminal.reader, F_GETFL) : -1;
  if (terminal.readerFlags < 0 || (terminal.readerFlags & O_NONBLOCK) != 0) {
    if (terminal.reader >= 0) close(terminal.reader);
    terminal.reader = -1;
  }
  terminal.processGroup = getpgrp();
  terminal.writer = ScreenWriter(terminalTraits());
  terminal.parser = InputParser(terminalTraits().utf8);
  resetMouseDriver(terminalTraits());
  terminal.shownGeneration = console().visibleGeneration();

  // The handlers know what to restore before the terminal is changed at all.
  lumarex_signals_set_terminal(fd, &terminal.found, &terminal.raw);
  lumarex_signals_set_wake(terminal.wakeWrite);
  lumarex_signals_set_reader(terminal.reader);
  prepareRestoreString();
  lumarex_signals_install();
  terminal.previousTerminate = std::set_terminate(restoreAndAbort);
  // The descriptor is ours alone: non-blocking here changes no one else's.
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  // TCSANOW keeps keys typed ahead: a key pressed before start ends the start-up pause.
  tcsetattr(fd, TCSANOW, &terminal.raw);
  terminal.open = true;
  return true;
}

void closeTerminal() {
  if (!terminal.open) return;
  terminal.closing = true;
  backend::showAtOnce();
  TextConsole& screen = console();
  std::string out;
  if (terminal.fullScreen) {
    out += wholeScrollRegion();
    out += terminal.writer.resetAttributes();
    if (terminal.mouseReporting) out += mouseOff();
    if (terminal.noticeShown) {
      out += terminal_bytes::cursorTo(2, 1);
    } else {
      // The shell's prompt comes where the program's cursor stands: after the credits,
      // the line below them.
      // A cursor below the rows shown (a terminal shorter than the credits) goes below
      // the last of them.
      const int column = screen.cursorColumn();
      const bool below = terminal.window && screen.cursorRow() > terminal.window->pageRow(terminal.window->rows());
      out += terminal_bytes::cursorTo(terminalRowOf(screen.cursorRow()), below ? 1 : std::min(column, kColumns));
      if (column > kColumns || below) out += "\r\n";
    }
    out += kWrapOn;
    out += kShowCursor;
  } else {
    out += terminal.writer.resetAttributes();
    if (screen.cursorColumn() != 1) out += "\r\n";
  }
  putOut(out);
  drainOutput();
  awaitOwedAnswer();
  // Reports the terminal sent before it read the modes off would be echoed at the prompt.
  if (terminal.mouseReporting) tcflush(terminal.fd, TCIFLUSH);
  giveBackTerminal();
}

namespace backend {

Millis now() {
  timespec time{};
  clock_gettime(CLOCK_MONOTONIC, &time);
  return static_cast<Millis>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

bool isOpen() { return terminal.open; }

void setSpareRows(SpareRows spare) {
  if (spare == terminal.spareRows) return;
  terminal.spareRows = spare;
  // Until the size is asked again the window waits for it.
  if (!terminal.open || terminal.resized) return;
  const std::optional<RowWindow> before = terminal.window;
  placeWindow();
  if (terminal.window != before) terminal.repaint = true;
}

namespace {

void showConsole(bool atOnce) {
  if (!terminal.open || terminal.outputDead) return;
  Activity ignored;
  noteSignals(ignored);
  // A job put in the background keeps its screen for when it comes back.
  if (!inForeground()) {
    terminal.repaint = true;
    return;
  }
  TextConsole& screen = console();
  if (screen.fullScreen()) {
    showFullScreen(screen, atOnce);
  } else {
    showLineMode(screen);
  }
}

}  // namespace

void show() { showConsole(false); }

void showAtOnce() { showConsole(true); }

Activity waitForInput(std::optional<Millis> until) {
  Activity activity;
  if (!terminal.open) {
    if (until) {
      const Millis left = *until - now();
      if (left > 0) {
        timespec pause{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000};
        nanosleep(&pause, nullptr);
      }
    }
    activity.ended = true;
    return activity;
  }
  noteSignals(activity);
  if (terminal.ended) activity.ended = true;
  if (activity.ctrlBreak || activity.signal || activity.ended) return activity;

  tellParserTheLink();
  std::optional<Millis> due = until;
  for (const std::optional<Millis> also :
       {terminal.parser.deadline(),
        terminal.screenHeld && terminal.waiting.empty() ? terminal.pacer.deadline() : std::nullopt}) {
    if (also) due = due ? std::min(*due, *also) : *also;
  }
  if (!due && terminal.waiting.empty() && terminal.reader >= 0 && inForeground()) {
    waitInRead(activity);
  } else {
    waitInPoll(activity, due);
  }
  std::vector<InputEvent> settled;
  tellParserTheLink();
  terminal.parser.expire(now(), settled);
  handle(settled, activity);
  return activity;
}

bool keyWaiting() { return !terminal.keys.empty(); }

bool inputJustDrained() {
  return terminal.drainedAt && now() - *terminal.drainedAt <= kFreshDrain;
}

std::string takeKey() {
  if (terminal.keys.empty()) return {};
  std::string key = std::move(terminal.keys.front());
  terminal.keys.pop_front();
  return key;
}

void discardKeys() {
  terminal.keys.clear();
  terminal.parser.reset();
}

std::uint64_t breaksSeen() { return terminal.breaks; }

bool inputEnded() { return terminal.ended; }

}  // namespace backend

}  // namespace lumarex
