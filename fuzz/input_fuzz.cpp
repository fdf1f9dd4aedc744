// Fuzz target: the terminal input parser, with the mouse button tracker behind it. The
// input is a series of reads as the terminal might deliver them: each record is a length
// byte, a time step in milliseconds and that many bytes (a length of 255 stands for an
// Esc [ with a parameter 3,000 digits long, twice at most). Checks:
// - fed in those pieces at one moment, the events are exactly those of all the bytes fed
//   at once: where a read ends never matters (but for how long a waiting Esc waits);
// - fed with time advancing and the deadlines served between reads, over a link of some
//   round trip and with an answer owed or not, every event is well formed, the parser never owes an expiry it has not announced, and once time moves
//   far enough past the last byte nothing is left unfinished.
// A crash, a sanitizer report or a hang is a finding. Not here: reading a real terminal.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/terminal/input_parser.h"

namespace {

using namespace lumarex;

using fuzzing::finding;

struct Read {
  std::string bytes;
  Millis step = 0;
};

std::vector<Read> readsOf(const std::uint8_t* data, std::size_t size) {
  std::vector<Read> reads;
  std::size_t at = 0;
  int longOnes = 0;  // two are as telling as twenty, and far cheaper
  while (at + 2 <= size) {
    const std::uint8_t length = data[at];
    Read read;
    read.step = data[at + 1];
    at += 2;
    if (length == 255 && longOnes++ < 2) {
      read.bytes = "\x1b[" + std::string(3000, '7');
    } else if (length == 255) {
      read.bytes = "\x1b[7";
    } else {
      const std::size_t n = std::min<std::size_t>(length, size - at);
      read.bytes.assign(reinterpret_cast<const char*>(data + at), n);
      at += n;
    }
    reads.push_back(std::move(read));
  }
  return reads;
}

void checkEvent(const InputEvent& event, MouseButtonTracker& buttons) {
  switch (event.kind) {
    case InputEvent::Kind::key:
      if (event.key.size() == 1) break;
      if (event.key.size() == 2 && event.key[0] == '\0') break;
      finding("a key text that is neither one character nor code 0 and a scan code");
    case InputEvent::Kind::ctrlBreak:
    case InputEvent::Kind::suspend:
    case InputEvent::Kind::answer:
    case InputEvent::Kind::attributes:
      if (!event.key.empty()) finding("a signal event with a key text");
      break;
    case InputEvent::Kind::mouse: {
      const MouseReport& m = event.mouse;
      if (m.column < 0 || m.row < 0 || m.column > 65535 || m.row > 65535 || m.code < 0 || m.code > 65535)
        finding("a mouse report out of any terminal's range");
      if (const std::optional<int> held = buttons.apply(m)) {
        if (*held < 0 || *held > 7) finding("buttons held outside the driver's three bits");
      }
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool utf8 = (data[0] & 1) != 0;
  const std::vector<Read> reads = readsOf(data + 1, size - 1);

  // At one moment: the pieces against the whole.
  std::string all;
  for (const Read& read : reads) all += read.bytes;
  std::vector<InputEvent> whole, pieces;
  InputParser once(utf8), split(utf8);
  once.feed(all, 0, whole);
  for (const Read& read : reads) split.feed(read.bytes, 0, pieces);
  if (whole != pieces) finding("the events depend on where the reads end");
  // Only a waiting Esc may wait differently: shorter when it came alone in its read.
  const auto escapeWait = [](std::optional<Millis> due) {
    return due == InputParser::kEscapeTimeout || due == InputParser::kEscapeEndingReadTimeout;
  };
  if (once.deadline() != split.deadline() && !(escapeWait(once.deadline()) && escapeWait(split.deadline())))
    finding("the deadline depends on where the reads end");

  // With time advancing, as the backend serves the parser, over a link the input's first
  // byte picks: its round trip, and whether an answer is owed (until a time near the
  // first reads, so that the owed answer is waited for and then given up).
  InputParser parser(utf8);
  const Millis roundTrip = (data[0] >> 1 & 7) * 40;
  if ((data[0] & 16) != 0) parser.setLink({roundTrip, Millis{1000 + (data[0] >> 5) * 100}});
  else parser.setLink({roundTrip, std::nullopt});
  const Millis longestWait = std::max(InputParser::kSequenceTimeout, InputParser::kOwedAnswerHold);
  MouseButtonTracker buttons;
  std::vector<InputEvent> events;
  Millis now = 1000;
  std::size_t fed = 0;
  for (const Read& read : reads) {
    now += read.step;
    parser.expire(now, events);
    if (const std::optional<Millis> due = parser.deadline(); due && *due <= now)
      finding("a sequence outlived its deadline");
    parser.feed(read.bytes, now, events);
    fed += read.bytes.size();
    if (const std::optional<Millis> due = parser.deadline();
        due && (*due < now || *due > now + longestWait))
      finding("a deadline outside the longest wait");
  }
  parser.expire(now + longestWait, events);
  if (parser.deadline()) finding("something left unfinished after every timeout");
  if (events.size() > 2 * fed + 2) finding("more events than the bytes can make");
  for (const InputEvent& event : events) checkEvent(event, buttons);
  return 0;
}
