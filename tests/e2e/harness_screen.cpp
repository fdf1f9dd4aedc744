// The terminal's side of a session: the libvterm emulator that reads the program's
// output back as a screen (cells, colours, modes, dumps), the keys and mouse reports a
// terminal sends, and whether the program left the terminal as it found it.
#include "tests/e2e/harness.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

namespace lumarex::e2e {

namespace {

// Encodes one code point in one to four bytes, the length being chosen by its range. U+2588 falls
// in the three-byte range: 0x2588 >> 12 is 2, giving E2, and the two lower groups of six bits give
// 96 and 88.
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

// The default test has to come first: libvterm marks a default colour by a flag kept beside the
// colour's type, so a default one can also look indexed or RGB. RGB values are not told apart;
// they all come back as rgbColour.
int colourIndex(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return defaultColour;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  return rgbColour;
}

Cell toCell(const VTermScreenCell& raw) {
  Cell cell;
  // In libvterm a first character of 0 means nothing is written in the cell, and -1 marks the
  // right half of a double-width character. Both leave character and glyph as Cell starts them.
  if (raw.chars[0] != 0 && raw.chars[0] != static_cast<std::uint32_t>(-1)) {
    cell.character = raw.chars[0];
    // The list ends at a 0 unless it is full, hence both bounds. Combining marks follow the base
    // character, so glyph may hold several code points while character holds only the base.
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

std::string rightTrimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// DEC private modes and the value a terminal starts with: what a program that ends
// must have left them at.
struct ModeDefault {
  int mode;
  bool on;
  const char* name;
};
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

// Swaps bits 0 and 2, because the console palette has blue in bit 0 and red in bit 2 while ANSI
// has them the other way round. The brightness bit 3 stays: console 1 (blue) becomes 4, and 12
// (bright red) becomes 9. Bits above 3 are dropped.
int ansiIndexOfConsoleColour(int consoleColour) {
  int low = consoleColour & 7;
  int swapped = ((low & 1) << 2) | (low & 2) | ((low & 4) >> 2);
  return swapped | (consoleColour & 8);
}

// The colour that fills the whole cell: a full block shows only its foreground, a blank only its
// background. Any other character shows both, so there is no single answer and the result is -1.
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

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte letter such as
// é counts once. waitForTextAt uses the result as a number of cells, which fits text whose code
// points take one cell each.
int characterCount(std::string_view utf8) {
  return static_cast<int>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Returns nothing when the key does not exist in the form asked for, which sendKey turns into a
// test failure. Escape, Enter, Tab and Backspace are the same bytes in both forms.
std::optional<std::string> keyBytes(Key key, KeyForm form) {
  bool ss3 = form == KeyForm::ss3;
  auto cursorKey = [&](char final) {
    return std::string(ss3 ? "\x1bO" : "\x1b[") + final;
  };
  auto tildeKey = [&](int number) -> std::optional<std::string> {
    // Keys told apart by a number and a tilde exist only in the CSI form.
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

// The names are looked up by the enumerator's value, so their order must follow the declaration of
// Key; a value past the end makes at() throw.
std::string keyName(Key key) {
  static constexpr std::array names{"Up", "Down", "Right", "Left", "Home", "End",
                                    "PgUp", "PgDn", "Ins", "Del", "F1", "F2",
                                    "F3", "F4", "F5", "F6", "F7", "F8",
                                    "F9", "F10", "Esc", "Enter", "Tab", "Backspace"};
  return names.at(static_cast<std::size_t>(key));
}

std::string formName(KeyForm form) { return form == KeyForm::csi ? "CSI" : "SS3"; }

// Column comes before row, both counted from 1. A drag adds 32 to the button, and a release keeps
// the button's number and differs only in the final letter: button value 0 dragged at row 5,
// column 10 is Esc [ < 32 ; 10 ; 5 M.
std::string sgrMouseReport(MouseAction action, MouseButton button, int row, int column) {
  int code = static_cast<int>(button) + (action == MouseAction::drag ? 32 : 0);
  char final = action == MouseAction::release ? 'm' : 'M';
  return "\x1b[<" + std::to_string(code) + ";" + std::to_string(column) + ";" +
         std::to_string(row) + final;
}

// The older form has one byte per value, each raised by 32 to stay clear of the control
// characters: button value 0 pressed at row 5, column 10 sends bytes 32, 42 and 37. A release is
// always code 3, so it does not say which button. Values are capped at 255, so columns and rows
// beyond 223 can no longer be told apart.
std::string x10MouseReport(MouseAction action, MouseButton button, int row, int column) {
  int code = action == MouseAction::release ? 3 : static_cast<int>(button);
  if (action == MouseAction::drag) code += 32;
  auto byte = [](int value) { return static_cast<char>(std::min(value, 255)); };
  return std::string("\x1b[M") + byte(32 + code) + byte(32 + column) + byte(32 + row);
}

// ---------------------------------------------------------------------------------
// The emulator's callbacks into the session.

struct EmulatorCallbacks {
  // Only queues the emulator's replies to queries; flushAnswers sends them later. This runs inside
  // vterm_input_write, and writing from here could enter it again through writeAll, readAvailable
  // and feed.
  static void output(const char* bytes, std::size_t length, void* user) {
    static_cast<Session*>(user)->answers_.append(bytes, length);
  }

  static int setTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* session = static_cast<Session*>(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE: session->cursorVisible_ = value->boolean != 0; break;
      case VTERM_PROP_ALTSCREEN: session->altScreen_ = value->boolean != 0; break;
      // The number is one of libvterm's VTERM_PROP_MOUSE values, which rise from none through
      // click and drag to move; sendMouse relies on that order.
      case VTERM_PROP_MOUSE: session->mouseMode_ = value->number; break;
      default: break;
    }
    return 1;  // 0 would make libvterm drop the setting
  }

  // Takes a line as it scrolls off the top of the screen. Erased cells become spaces so that the
  // text after them keeps its column, and trailing blanks are then cut.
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

Session::Session(Launch launch)
    : rows_(launch.rows),
      columns_(launch.columns),
      answersQueries_(launch.answersQueries),
      answerDelay_(launch.answerDelay),
      answerLostEvery_(launch.answerLostEvery),
      answerBytesApart_(launch.answerBytesApart) {
  vterm_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vterm_, 1);
  vterm_output_set_callback(vterm_, &EmulatorCallbacks::output, this);
  screen_ = vterm_obtain_screen(vterm_);
  // libvterm keeps the pointer to this table and does not copy it, so the table has to outlive the
  // sessions. They can share it because the user pointer says which session a call is for.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.settermprop = &EmulatorCallbacks::setTermProp;
    c.sb_pushline = &EmulatorCallbacks::pushLine;
    return c;
  }();
  // Set before the reset below, so that the starting values the reset reports reach this session.
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  // Without this libvterm has no second buffer and refuses a program's switch to the alternate
  // screen.
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  // What stood on the screen before the program goes straight to the emulator, not through feed,
  // so it counts neither as the program's output nor as modes the program set. Replies it provokes
  // are dropped, as the program asked for none.
  if (!launch.screenBefore.empty()) {
    vterm_input_write(vterm_, launch.screenBefore.data(), launch.screenBefore.size());
    answers_.clear();
  }
  start(launch);
}

// The path for what the program writes: kept raw in output_, drawn by the emulator, then scanned
// for modes. The append must come before noteModes, which reads output_. Replies to queries are
// left in answers_ for the caller to send or drop.
void Session::feed(std::string_view bytes) {
  output_.append(bytes);
  vterm_input_write(vterm_, bytes.data(), bytes.size());
  noteModes();
}

// Follows CSI ? n ; ... h / l in the output; a sequence cut off at the end of what
// has arrived is looked at again when the rest comes.
void Session::noteModes() {
  // Scanning resumes at the first byte not yet settled. If Esc [ ? 10 arrives alone, the index
  // stays on the Esc; once 06h follows, the whole is read as mode 1006 switched on.
  std::size_t i = modesScanned_;
  const std::string& out = output_;
  while (i < out.size()) {
    if (out[i] != '\x1b') {
      ++i;
      continue;
    }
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
      std::string_view parameters(out.data() + i + 3, j - i - 3);
      while (!parameters.empty()) {
        std::size_t end = parameters.find(';');
        std::string_view one = parameters.substr(0, end);
        // The length limit keeps std::stoi within range, and empty parameters are passed over. One
        // sequence may set several modes: 1000;1006 makes two entries.
        if (!one.empty() && one.size() < 7) privateModes_[std::stoi(std::string(one))] = on;
        if (end == std::string_view::npos) break;
        parameters.remove_prefix(end + 1);
      }
    }
    i = j + 1;
  }
  modesScanned_ = i;
}

// --- the screen --------------------------------------------------------------------

Cell Session::cell(int row, int column) const {
  // Rows and columns count from 1 here and from 0 in libvterm. A position off the screen fails the
  // test without stopping it, and the caller gets a default Cell.
  if (row < 1 || row > rows_ || column < 1 || column > columns_) {
    ADD_FAILURE() << "cell (" << row << "," << column << ") is off the " << rows_ << "x"
                  << columns_ << " screen";
    return {};
  }
  VTermScreenCell raw{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw);
  return toCell(raw);
}

// The length is in cells, not bytes, and reading stops at the right edge, so the result may cover
// fewer cells than asked.
std::string Session::textAt(int row, int column, int length) const {
  std::string text;
  for (int c = column; c < column + length && c <= columns_; ++c) {
    Cell one = cell(row, c);
    text += one.erased() ? " " : one.glyph;
  }
  return text;
}

std::string Session::rowText(int row) const { return textAt(row, 1, columns_); }

// Finds the topmost match, and the leftmost on that row. Rows are searched one at a time, so text
// that wraps onto the next row is not found.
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
    // Turns the byte offset into a column counted from 1: the number of cells that start at or
    // before it. For a row "é x" the starts are 0, 2 and 3; x is found at byte 3, so the column is
    // 3.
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

// No value means the program's output has never set or reset the mode, which is not the same as
// off: terminalRestored skips such a mode, while sendMouse takes it as off.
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
  constexpr std::size_t tail = 600;
  std::string_view last(output_);
  if (last.size() > tail) last = last.substr(last.size() - tail);
  out << "--- last output bytes (" << output_.size() << " in all): " << visibleBytes(last) << "\n";
  return out.str();
}

// --- input -------------------------------------------------------------------------

void Session::send(std::string_view bytes) {
  // Input for a program known to have ended is dropped silently, which lets pressUntilExit and
  // tests send without checking first.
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
  // Takes in output that has already arrived, so that a mode the program has just switched is
  // known before it is tested.
  pump(Duration{0});
  if (mouseMode_ == VTERM_PROP_MOUSE_NONE) {
    return ::testing::AssertionFailure() << "the program has mouse reporting off\n" << dump();
  }
  if (action == MouseAction::drag && mouseMode_ < VTERM_PROP_MOUSE_DRAG) {
    return ::testing::AssertionFailure() << "the program takes no drag reports\n" << dump();
  }
  // The report has to be in the encoding the program chose; without mode 1006 it expects the older
  // byte form.
  bool sgr = privateMode(1006).value_or(false);
  send(sgr ? sgrMouseReport(action, button, row, column)
           : x10MouseReport(action, button, row, column));
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Session::terminalRestored() const {
  // The settings compared below are recorded when the program's end is noticed, so there is
  // nothing to judge before that. After this the faults are gathered, not returned one by one, so
  // a single failure names them all.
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
  VTermState* state = vterm_obtain_state(vterm_);
  VTermValue value{};
  // The pen is what the next text would be drawn with; a colour or attribute still set here would
  // carry over into the shell's prompt.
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
  // The flag belongs to the open file description, which the program's standard files share with
  // the harness's slave descriptor, so a change made by the program shows there. A value of -1 is
  // fcntl's failure and would seem to have every flag set, so it is ruled out first.
  if (fileFlagsAtExit_ != -1 && (fileFlagsAtExit_ & O_NONBLOCK) != 0) {
    faults << "O_NONBLOCK left on the terminal\n";
  }
  std::string found = faults.str();
  if (found.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "terminal not restored:\n" << found << dump();
}

void Session::resize(int rows, int columns) {
  // Output written for the old size is drawn before the size changes. The emulator is resized
  // ahead of the pty, whose change makes the kernel send SIGWINCH, so the program's redraw meets a
  // screen that already has the new size.
  pump(Duration{0});
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vterm_, rows, columns);
  if (master_ >= 0) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &size);
  }
}

// Draws on the emulator alone, as if another program had written to the terminal: output_ and the
// modes noted from it stay as they were, but cursor, screen and mouse state change through the
// callbacks.
void Session::writeToScreen(std::string_view bytes) {
  pump(Duration{0});
  vterm_input_write(vterm_, bytes.data(), bytes.size());
  answers_.clear();  // the program asked nothing
}

}  // namespace lumarex::e2e
