// The terminal input parser: ECMA-48 sequences (CSI, SS3), the xterm and rxvt key forms,
// the Linux console's function keys, SGR, X10 and urxvt mouse reports, and UTF-8
// characters, decoded into the console's key texts. Nothing here reads a terminal.
#include "platform/terminal/input_parser.h"

#include <algorithm>

#include "base/console_words.h"
#include "platform/screen/glyphs.h"

namespace lumarex {

namespace {

constexpr std::uint8_t kEscape = 27;
constexpr std::uint8_t kCtrlC = 3;
constexpr std::uint8_t kCtrlZ = 26;
constexpr std::uint8_t kDelete = 127;
constexpr std::uint8_t kBackspace = 8;

InputEvent keyEvent(std::string text) {
  InputEvent event;
  event.kind = InputEvent::Kind::key;
  event.key = std::move(text);
  return event;
}

InputEvent extendedKey(int scan) { return keyEvent(std::string{'\0', static_cast<char>(scan)}); }

InputEvent ordinaryKey(std::uint8_t code) { return keyEvent(std::string(1, static_cast<char>(code))); }

InputEvent signalEvent(InputEvent::Kind kind) {
  InputEvent event;
  event.kind = kind;
  return event;
}

InputEvent mouseEvent(int code, int column, int row, bool released) {
  InputEvent event;
  event.kind = InputEvent::Kind::mouse;
  event.mouse = MouseReport{column, row, code, released};
  return event;
}

// The final byte of a cursor-key sequence (CSI or SS3, any modifiers) as a scan code.
std::optional<int> cursorKeyScan(std::uint8_t final) {
  switch (final) {
    case 'A': return kScanUp;
    case 'B': return kScanDown;
    case 'C': return kScanRight;
    case 'D': return kScanLeft;
    case 'H': return kScanHome;
    case 'F': return kScanEnd;
    case 'P': return kScanF1;
    case 'Q': return kScanF1 + 1;
    case 'R': return kScanF1 + 2;
    case 'S': return kScanF1 + 3;
    default: return std::nullopt;
  }
}

// The number of a "CSI n ~" key (also rxvt's "^", "$" and "@" endings) as a scan code.
std::optional<int> numberedKeyScan(int number) {
  switch (number) {
    case 1: case 7: return kScanHome;
    case 2: return kScanInsert;
    case 3: return kScanDelete;
    case 4: case 8: return kScanEnd;
    case 5: return kScanPageUp;
    case 6: return kScanPageDown;
    case 11: case 12: case 13: case 14: case 15: return kScanF1 + (number - 11);
    case 17: case 18: case 19: case 20: case 21: return kScanF1 + 5 + (number - 17);
    case 23: return kScanF11;
    case 24: return kScanF12;
    default: return std::nullopt;
  }
}

bool isFinalByte(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

// Alt with a letter or digit, which terminals send as Esc and the character: the PC
// keyboard's extended code for it (Alt+Q 16 ... Alt+M 50, Alt+1 120 ... Alt+0 129).
std::optional<int> altKeyScan(std::uint8_t byte) {
  static constexpr std::string_view letterRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr int rowStarts[] = {16, 30, 44};
  const auto lower = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
  for (std::size_t row = 0; row < std::size(letterRows); ++row) {
    const std::size_t at = letterRows[row].find(lower);
    if (at != std::string_view::npos) return rowStarts[row] + static_cast<int>(at);
  }
  if (byte >= '1' && byte <= '9') return 120 + (byte - '1');
  if (byte == '0') return 129;
  return std::nullopt;
}

}  // namespace

void InputParser::feed(std::string_view bytes, Millis now, std::vector<InputEvent>& events) {
  for (char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    switch (state_) {
      case State::ground: ground(byte, events); break;
      case State::escape: escape(byte, events); break;
      case State::csi: csi(byte, events); break;
      case State::csiLinux: csiLinux(byte, events); break;
      case State::ss3: ss3(byte, events); break;
      case State::x10Mouse: x10Mouse(byte, events); break;
      case State::utf8: utf8(byte, events); break;
    }
  }
  if (state_ != State::ground) {
    started_ = now;
    escapeAlone_ = state_ == State::escape && bytes.size() == 1;
  }
}

Millis InputParser::escapeWait() const {
  return std::min(kEscapeTimeout + kRoundTripsWaited * std::max<Millis>(link_.roundTrip, 0), kLongestEscapeWait);
}

bool InputParser::mayBeginAnswer() const {
  // An answer is Esc [, parameters and a final byte (a "?" before them for the device
  // attributes): Esc alone, or a CSI begun.
  if (state_ == State::escape) return true;
  return state_ == State::csi && intermediate_ == 0;
}

std::optional<Millis> InputParser::deadline() const {
  if (state_ == State::ground) return std::nullopt;
  Millis due = started_ + kSequenceTimeout;
  if (state_ == State::escape) {
    due = started_ + (escapeAlone_ ? escapeWait() : std::max(kEscapeEndingReadTimeout, escapeWait()));
  }
  if (link_.answerDue && mayBeginAnswer()) {
    due = std::max(due, std::min(*link_.answerDue, started_ + kOwedAnswerHold));
  }
  return due;
}

void InputParser::expire(Millis now, std::vector<InputEvent>& events) {
  const std::optional<Millis> due = deadline();
  if (!due || now < *due) return;
  // Esc alone, or Esc with "[" or "O" and nothing after, was typed as keys; anything
  // longer was a sequence cut short, and none of it is a key. While an answer is owed,
  // Esc [ alone is taken for its broken beginning.
  if (state_ == State::escape) {
    events.push_back(ordinaryKey(kEscape));
  } else if ((state_ == State::csi || state_ == State::ss3) && introducerOnly_ &&
             !(state_ == State::csi && link_.answerDue)) {
    events.push_back(ordinaryKey(kEscape));
    events.push_back(ordinaryKey(state_ == State::csi ? '[' : 'O'));
  }
  reset();
}

void InputParser::reset() { state_ = State::ground; }

void InputParser::ground(std::uint8_t byte, std::vector<InputEvent>& events) {
  if (byte == kEscape) {
    startSequence(State::escape);
  } else if (byte == kCtrlC) {
    events.push_back(signalEvent(InputEvent::Kind::ctrlBreak));
  } else if (byte == kCtrlZ) {
    events.push_back(signalEvent(InputEvent::Kind::suspend));
  } else if (byte == 0) {
    events.push_back(extendedKey(kScanNul));
  } else if (byte == kDelete) {
    events.push_back(ordinaryKey(kBackspace));  // the PC keyboard's Backspace gives 8
  } else if (byte < 0x80) {
    events.push_back(ordinaryKey(byte));
  } else if (!utf8_) {
    deliverCharacter(byte, events);
  } else if (byte >= 0xC2 && byte <= 0xDF) {
    character_ = byte & 0x1Fu;
    continuationsLeft_ = 1;
    characterMinimum_ = 0x80;
    startSequence(State::utf8);
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    character_ = byte & 0x0Fu;
    continuationsLeft_ = 2;
    characterMinimum_ = 0x800;
    startSequence(State::utf8);
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    character_ = byte & 0x07u;
    continuationsLeft_ = 3;
    characterMinimum_ = 0x10000;
    startSequence(State::utf8);
  }
  // Any other byte from 128 up cannot start a UTF-8 character and is dropped.
}

void InputParser::escape(std::uint8_t byte, std::vector<InputEvent>& events) {
  if (byte == '[') {
    startSequence(State::csi);
  } else if (byte == 'O') {
    startSequence(State::ss3);
  } else if (byte == kEscape) {
    // Esc, then a new sequence (or another Esc) hard on its heels.
    events.push_back(ordinaryKey(kEscape));
    startSequence(State::escape);
  } else if (const auto alt = altKeyScan(byte)) {
    // Esc and a letter in one breath is Alt and the letter, not Esc (which would quit).
    events.push_back(extendedKey(*alt));
    state_ = State::ground;
  } else {
    events.push_back(ordinaryKey(kEscape));
    state_ = State::ground;
    ground(byte, events);
  }
}

void InputParser::startSequence(State state) {
  state_ = state;
  introducerOnly_ = state == State::csi || state == State::ss3;
  parameters_.fill(0);
  parameterCount_ = 0;
  digitsSeen_ = false;
  privateMarker_ = 0;
  intermediate_ = 0;
  mouseBytesSeen_ = 0;
}

void InputParser::addDigit(std::uint8_t digit) {
  if (parameterCount_ == 0) parameterCount_ = 1;
  digitsSeen_ = true;
  // Parameters past the last kept one are read but not stored; values saturate, so a
  // parameter of any length costs nothing and never overflows.
  if (parameterCount_ > kMaxParameters) return;
  int& value = parameters_[static_cast<std::size_t>(parameterCount_ - 1)];
  value = std::min(value * 10 + (digit - '0'), kParameterLimit);
}

void InputParser::nextParameter() {
  if (parameterCount_ == 0) parameterCount_ = 1;
  if (parameterCount_ <= kMaxParameters) ++parameterCount_;
  digitsSeen_ = true;
}

int InputParser::parameter(int index, int fallback) const {
  if (index >= std::min(parameterCount_, kMaxParameters)) return fallback;
  return parameters_[static_cast<std::size_t>(index)];
}

void InputParser::csi(std::uint8_t byte, std::vector<InputEvent>& events) {
  const bool first = introducerOnly_;
  introducerOnly_ = false;
  if (byte == '[' && first) {
    state_ = State::csiLinux;
  } else if (byte >= '0' && byte <= '9') {
    addDigit(byte);
  } else if (byte == ';' || byte == ':') {
    nextParameter();
  } else if (byte >= 0x3C && byte <= 0x3F) {
    privateMarker_ = byte;
  } else if (byte == '$' && digitsSeen_ && privateMarker_ == 0 && intermediate_ == 0) {
    finishCsi(byte, events);  // rxvt's Shift forms end in "$" ("CSI 6 $": Shift+PgDn)
  } else if (byte >= 0x20 && byte <= 0x2F) {
    intermediate_ = byte;
  } else if (isFinalByte(byte)) {
    finishCsi(byte, events);
  } else if (byte == kEscape) {
    startSequence(State::escape);  // the broken sequence is dropped whole
  } else {
    // A control or non-ASCII byte cannot be part of the sequence: the sequence is
    // dropped and the byte counts for itself (so a Ctrl+C inside is not lost).
    state_ = State::ground;
    ground(byte, events);
  }
}

void InputParser::finishCsi(std::uint8_t final, std::vector<InputEvent>& events) {
  state_ = State::ground;
  const int count = std::min(parameterCount_, kMaxParameters);
  if (privateMarker_ == '<') {
    // SGR mouse report: button code; column; row, "M" for press or motion, "m" release.
    if ((final == 'M' || final == 'm') && count >= 3 && intermediate_ == 0) {
      events.push_back(mouseEvent(parameter(0, 0), parameter(1, 0), parameter(2, 0), final == 'm'));
    }
    return;
  }
  if (privateMarker_ == '?' && final == 'c' && intermediate_ == 0) {
    // The device attributes: the answer to the query that lets an Esc held back go.
    events.push_back(signalEvent(InputEvent::Kind::attributes));
    return;
  }
  if (privateMarker_ != 0 || intermediate_ != 0) return;
  if (final == 'M') {
    if (!digitsSeen_) {
      // X10 report: three raw bytes follow.
      startSequence(State::x10Mouse);
    } else if (count >= 3 && parameter(0, 0) >= 32) {
      // urxvt report: the X10 button code in decimal, then column and row.
      events.push_back(mouseEvent(parameter(0, 0) - 32, parameter(1, 0), parameter(2, 0), false));
    }
    return;
  }
  if (final == 'Z') {
    events.push_back(extendedKey(kScanShiftTab));
    return;
  }
  if (final == 'n') {
    // A device status report: the answer to the status query sent behind a screen.
    events.push_back(signalEvent(InputEvent::Kind::answer));
    return;
  }
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    if (const auto scan = numberedKeyScan(parameter(0, 1))) events.push_back(extendedKey(*scan));
    return;
  }
  if (const auto scan = cursorKeyScan(final)) events.push_back(extendedKey(*scan));
  // Every other sequence (focus reports, answers to queries nobody asked) is dropped.
}

void InputParser::csiLinux(std::uint8_t byte, std::vector<InputEvent>& events) {
  state_ = State::ground;
  if (byte >= 'A' && byte <= 'E') {
    events.push_back(extendedKey(kScanF1 + (byte - 'A')));
  } else if (byte == kEscape) {
    startSequence(State::escape);
  } else if (byte < 0x20 || byte >= 0x7F) {
    ground(byte, events);
  }
}

void InputParser::ss3(std::uint8_t byte, std::vector<InputEvent>& events) {
  introducerOnly_ = false;
  if (byte >= '0' && byte <= '9') {
    addDigit(byte);
  } else if (byte == ';') {
    nextParameter();
  } else if (isFinalByte(byte)) {
    finishSs3(byte, events);
  } else if (byte == kEscape) {
    startSequence(State::escape);
  } else {
    state_ = State::ground;
    ground(byte, events);
  }
}

void InputParser::finishSs3(std::uint8_t final, std::vector<InputEvent>& events) {
  state_ = State::ground;
  // The keypad in application mode sends its keys as SS3 p-y (digits), j-o, X and M.
  static constexpr std::string_view keypad = "*+,-./0123456789";
  if (final >= 'j' && final <= 'y') {
    events.push_back(ordinaryKey(static_cast<std::uint8_t>(keypad[final - 'j'])));
  } else if (final == 'M') {
    events.push_back(ordinaryKey('\r'));
  } else if (final == 'X') {
    events.push_back(ordinaryKey('='));
  } else if (final >= 'a' && final <= 'd') {
    // rxvt's Ctrl+arrows.
    events.push_back(extendedKey(*cursorKeyScan(static_cast<std::uint8_t>(final - 'a' + 'A'))));
  } else if (const auto scan = cursorKeyScan(final)) {
    events.push_back(extendedKey(*scan));
  }
}

void InputParser::x10Mouse(std::uint8_t byte, std::vector<InputEvent>& events) {
  mouseBytes_[static_cast<std::size_t>(mouseBytesSeen_++)] = byte;
  if (mouseBytesSeen_ < 3) return;
  state_ = State::ground;
  const int code = mouseBytes_[0] - 32;
  const int column = mouseBytes_[1] - 32;
  const int row = mouseBytes_[2] - 32;
  // A position beyond the form's reach comes as a byte below 33: nothing to report.
  if (code >= 0 && column >= 1 && row >= 1) events.push_back(mouseEvent(code, column, row, false));
}

void InputParser::utf8(std::uint8_t byte, std::vector<InputEvent>& events) {
  if (byte < 0x80 || byte > 0xBF) {
    // The character broke off: what came of it is dropped, the byte counts for itself.
    state_ = State::ground;
    ground(byte, events);
    return;
  }
  character_ = (character_ << 6) | (byte & 0x3Fu);
  if (--continuationsLeft_ > 0) return;
  state_ = State::ground;
  const bool surrogate = character_ >= 0xD800 && character_ <= 0xDFFF;
  if (character_ >= characterMinimum_ && character_ <= 0x10FFFF && !surrogate) {
    deliverCharacter(character_, events);
  }
}

void InputParser::deliverCharacter(char32_t character, std::vector<InputEvent>& events) {
  // A character the code page has is its key; glyphs of the control range are not keys
  // (typing an arrow symbol must not act as Esc or Ctrl+C).
  const int code = codeForUnicode(character);
  if (code >= 128 && code <= 255) events.push_back(ordinaryKey(static_cast<std::uint8_t>(code)));
}

std::optional<std::string> wheelKey(const MouseReport& report) {
  constexpr int kModifiers = 4 | 8 | 16;  // Shift, Alt, Ctrl
  constexpr int kWheelUp = 64;
  constexpr int kWheelDown = 65;
  if (report.released) return std::nullopt;
  const int button = report.code & ~kModifiers;
  if (button == kWheelUp) return extendedKey(kScanUp).key;
  if (button == kWheelDown) return extendedKey(kScanDown).key;
  return std::nullopt;
}

std::optional<int> MouseButtonTracker::apply(const MouseReport& report) {
  if (report.code & (64 | 128)) return std::nullopt;  // wheel and buttons 4 and up
  const int button = report.code & 3;
  const int bit = button == 0 ? kLeft : button == 1 ? kMiddle : button == 2 ? kRight : 0;
  if (button == 3) {
    held_ = 0;  // X10's release, or motion with no button held: none is down
  } else if (report.released) {
    held_ &= ~bit;
  } else {
    held_ |= bit;  // a press, or a drag with the button down
  }
  return held_;
}

}  // namespace lumarex
