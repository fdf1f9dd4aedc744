// The terminal input parser: raw bytes from the terminal, with the time they arrived,
// turned into the console's key texts, Ctrl+Break, suspend requests, mouse reports and
// the terminal's answers to status queries.
// It is pure (no I/O, no clock of its own); the terminal backend reads the bytes and
// feeds them in. Also here: the tracker that turns xterm mouse reports into the set of
// buttons held, as the mouse driver reports them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumarex {

// One mouse report as the terminal sent it: the cell (1-based, terminal coordinates) and
// xterm's button code (low two bits 0 left, 1 middle, 2 right, 3 none; +4/+8/+16
// modifiers; +32 motion; +64 wheel). `released` is the SGR form's release (final "m").
struct MouseReport {
  int column = 0;
  int row = 0;
  int code = 0;
  bool released = false;
  friend bool operator==(const MouseReport&, const MouseReport&) = default;
};

struct InputEvent {
  enum class Kind {
    key,        // `key` holds the console key text: one character, or code 0 and a scan code
    ctrlBreak,  // Ctrl+C: the program's Ctrl+Break
    suspend,    // Ctrl+Z: stop the program as the shell's job control would
    mouse,      // `mouse` holds the report
    answer,     // the terminal's answer to a status query: it took in all sent before
    attributes, // the terminal's answer to a device attributes query
  };
  Kind kind = Kind::key;
  std::string key;
  MouseReport mouse;
  friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

// Times are milliseconds on any steady clock.
using Millis = std::int64_t;

// What the parser is told of the terminal's link, by the backend that measures it: how
// long the terminal takes to answer a status query, and whether an answer is on its way.
struct LinkTiming {
  Millis roundTrip = 0;             // the link's measured round trip; 0 until measured
  std::optional<Millis> answerDue;  // an answer is owed, and may still come until then
  friend bool operator==(const LinkTiming&, const LinkTiming&) = default;
};

class InputParser {
 public:
  // How long an Esc that came alone in its read waits for more on a local terminal: a
  // terminal sends a key's whole sequence in one write, so the rest of a sequence split
  // on the way comes within this time or not at all. Short, so that Esc acts at once.
  static constexpr Millis kEscapeTimeout = 10;
  // How long an Esc that ended a longer read waits: the read may have cut a sequence in
  // two, and its rest may be a little behind.
  static constexpr Millis kEscapeEndingReadTimeout = 20;
  // Over a link with a round trip, the pieces of a sequence split on the way may lie
  // apart by as much as the link's delays vary: the Esc waits this many round trips
  // more, but never longer than kLongestEscapeWait, so that Esc still acts soon.
  static constexpr Millis kRoundTripsWaited = 2;
  static constexpr Millis kLongestEscapeWait = 250;
  // How long a sequence already begun (Esc [, Esc O, a mouse report, a UTF-8 character)
  // may pause between its bytes before it is given up.
  static constexpr Millis kSequenceTimeout = 200;
  // While an answer is owed, an Esc (or Esc [ and digits) may be its beginning: it waits
  // for the rest until the answer is no longer expected, but at most this long after its
  // latest byte, as the answer may have been lost and the Esc may be the user's.
  static constexpr Millis kOwedAnswerHold = 400;

  // utf8: bytes from 128 up are UTF-8; otherwise each is one Latin-1 character.
  explicit InputParser(bool utf8 = true) : utf8_(utf8) {}

  // Decodes the bytes of one read, which arrived at time `now`, appending what they
  // complete to `events`. A sequence left unfinished waits for more bytes or for its
  // deadline; an Esc waits the shorter time when it was the read's only byte.
  void feed(std::string_view bytes, Millis now, std::vector<InputEvent>& events);

  // Tells the parser that time `now` has come with no more bytes: an unfinished sequence
  // whose deadline has passed is settled (a lone Esc becomes the Esc key).
  void expire(Millis now, std::vector<InputEvent>& events);

  // When expire must next be called, or nothing while no sequence is unfinished.
  std::optional<Millis> deadline() const;

  // Forgets any unfinished sequence.
  void reset();

  // What the link is like from now on: its waits follow the round trip, and while an
  // answer is owed an Esc that may begin it waits for the rest.
  void setLink(const LinkTiming& link) { link_ = link; }
  const LinkTiming& link() const { return link_; }

  // How long a lone Esc waits for more over the link as it is now.
  Millis escapeWait() const;

 private:
  enum class State { ground, escape, csi, csiLinux, ss3, x10Mouse, utf8 };
  static constexpr int kMaxParameters = 8;
  static constexpr int kParameterLimit = 65535;  // larger values saturate here

  void ground(std::uint8_t byte, std::vector<InputEvent>& events);
  void escape(std::uint8_t byte, std::vector<InputEvent>& events);
  void csi(std::uint8_t byte, std::vector<InputEvent>& events);
  void csiLinux(std::uint8_t byte, std::vector<InputEvent>& events);
  void ss3(std::uint8_t byte, std::vector<InputEvent>& events);
  void x10Mouse(std::uint8_t byte, std::vector<InputEvent>& events);
  void utf8(std::uint8_t byte, std::vector<InputEvent>& events);
  void startSequence(State state);
  void addDigit(std::uint8_t digit);
  void nextParameter();
  int parameter(int index, int fallback) const;
  void finishCsi(std::uint8_t final, std::vector<InputEvent>& events);
  void finishSs3(std::uint8_t final, std::vector<InputEvent>& events);
  void deliverCharacter(char32_t character, std::vector<InputEvent>& events);

  // The unfinished sequence may be the beginning of a status answer.
  bool mayBeginAnswer() const;

  bool utf8_;
  LinkTiming link_;
  State state_ = State::ground;
  Millis started_ = 0;  // when the unfinished sequence's latest byte came
  bool escapeAlone_ = false;  // the Esc waiting came alone in its read
  bool introducerOnly_ = false;  // Esc [ or Esc O with nothing after it yet
  std::array<int, kMaxParameters> parameters_{};
  int parameterCount_ = 0;  // parameters begun so far (at most kMaxParameters)
  bool digitsSeen_ = false;
  std::uint8_t privateMarker_ = 0;   // "<", "?", ... in front of the parameters
  std::uint8_t intermediate_ = 0;    // a byte 0x20-0x2F before the final byte
  std::array<std::uint8_t, 3> mouseBytes_{};
  int mouseBytesSeen_ = 0;
  char32_t character_ = 0;  // UTF-8 character under way
  int continuationsLeft_ = 0;
  char32_t characterMinimum_ = 0;
};

// A notch of the mouse wheel scrolls as this many presses of Down or Up would. While the
// program takes the mouse reports, the terminal no longer scrolls its own history with
// the wheel, so the wheel scrolls the program's view instead.
inline constexpr int kWheelKeys = 3;

// The key a wheel report stands for, kWheelKeys times over: Down for a notch down
// (button 65), Up for a notch up (64), with or without Shift, Alt or Ctrl held; nothing
// for any other report (the sideways wheel, a button, motion).
std::optional<std::string> wheelKey(const MouseReport& report);

// Which buttons are held, followed through press, drag and release reports.
// Buttons come out in the mouse driver's bits: 1 left, 2 right, 4 middle.
class MouseButtonTracker {
 public:
  static constexpr int kLeft = 1;
  static constexpr int kRight = 2;
  static constexpr int kMiddle = 4;

  // Applies a report; the buttons held after it, or nothing for a wheel report,
  // which neither moves the pointer nor changes a button.
  std::optional<int> apply(const MouseReport& report);
  int held() const { return held_; }

 private:
  int held_ = 0;
};

}  // namespace lumarex
