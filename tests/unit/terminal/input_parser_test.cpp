// Tests of the terminal input parser (bytes and times in, key texts, Ctrl+Break, suspend
// and mouse reports out) and of the mouse button tracker. The terminal itself is not
// involved: every case is a byte string.
#include "platform/terminal/input_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/visible_bytes.h"

namespace lumarex {
namespace {

using Events = std::vector<InputEvent>;

// The kind is left at its default, which has to be the key kind, as describe() and the comparisons
// go by it.
InputEvent key(std::string text) {
  InputEvent event;
  event.key = std::move(text);
  return event;
}
InputEvent key(char c) { return key(std::string(1, c)); }
// An extended key's text is two bytes, a NUL and then the scan code. The string is built from a
// list of characters because a literal handed over as a C string would end at that NUL. The cast
// keeps the byte of codes above 127, such as F11's 133, even where char is signed.
InputEvent extended(int scan) { return key(std::string{'\0', static_cast<char>(scan)}); }
InputEvent ctrlBreak() {
  InputEvent event;
  event.kind = InputEvent::Kind::ctrlBreak;
  return event;
}
InputEvent suspend() {
  InputEvent event;
  event.kind = InputEvent::Kind::suspend;
  return event;
}
InputEvent answer() {
  InputEvent event;
  event.kind = InputEvent::Kind::answer;
  return event;
}
InputEvent attributes() {
  InputEvent event;
  event.kind = InputEvent::Kind::attributes;
  return event;
}
// The code comes first here, as it does in an SGR report, while MouseReport holds column, row,
// code. Mixing up the two orders still compiles, since these are plain numbers.
InputEvent mouse(int code, int column, int row, bool released = false) {
  InputEvent event;
  event.kind = InputEvent::Kind::mouse;
  event.mouse = MouseReport{column, row, code, released};
  return event;
}

// Readable form of events for failure messages.
std::string describe(const Events& events) {
  // Key bytes are shown as numbers because many are NUL or control bytes that would vanish or
  // garble the output. Up, for instance, reads "key(0 72 ) ".
  std::string text;
  for (const InputEvent& event : events) {
    switch (event.kind) {
      case InputEvent::Kind::key:
        text += "key(";
        // Going through unsigned char makes a high byte print as 130 and not as -126 where char is
        // signed.
        for (unsigned char c : event.key) text += std::to_string(c) + " ";
        text += ") ";
        break;
      case InputEvent::Kind::ctrlBreak: text += "break "; break;
      case InputEvent::Kind::suspend: text += "suspend "; break;
      case InputEvent::Kind::answer: text += "answer "; break;
      case InputEvent::Kind::attributes: text += "attributes "; break;
      case InputEvent::Kind::mouse:
        text += "mouse(" + std::to_string(event.mouse.code) + "," + std::to_string(event.mouse.column) +
                "," + std::to_string(event.mouse.row) + (event.mouse.released ? ",up" : "") + ") ";
        break;
    }
  }
  return text;
}

std::string printable(std::string_view bytes) { return testing::visibleBytes(bytes); }

// All bytes at once, then the time runs out so that nothing is left unfinished.
Events parseAtOnce(std::string_view bytes, bool utf8 = true) {
  InputParser parser(utf8);
  Events events;
  parser.feed(bytes, 0, events);
  // Without this last call an Esc or a half sequence at the end of the bytes would stay pending
  // and its key would be missing from the result.
  parser.expire(1000, events);
  return events;
}

// One byte per read, a millisecond apart: well inside every timeout.
Events parseByteByByte(std::string_view bytes, bool utf8 = true) {
  InputParser parser(utf8);
  Events events;
  Millis now = 0;
  // The view points at the loop variable, so it is good only for the length of the call. No
  // expire() runs between the bytes, so the parser sees time pass only through the feed times.
  for (char c : bytes) parser.feed(std::string_view(&c, 1), now++, events);
  parser.expire(now + 1000, events);
  return events;
}

// A std::string made from a plain literal stops at the first NUL. Inputs that contain one
// therefore give their length: 1 for the lone NUL, 6 for the X10 report with a zero byte.
struct Case {
  std::string name;
  std::string bytes;
  Events expected;
};

// These are the second bytes of extended keys. F1 to F10 run on from 59 to 68, so tests write kF1
// + n for them, but F11 and F12 are 133 and 134 and have to be written out.
constexpr int kUp = 72, kDown = 80, kLeft = 75, kRight = 77, kPgUp = 73, kPgDn = 81;
constexpr int kHome = 71, kEnd = 79, kIns = 82, kDel = 83, kF1 = 59;

// Each case runs through two new parsers, once in a single read and once cut after each byte, and
// both must give the same events. A case whose result depends on how the reads fall, or on a
// timeout between them, can't go in such a table and needs a test of its own.
void expectCases(const std::vector<Case>& cases, bool utf8 = true) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + ": " + printable(c.bytes));
    const Events atOnce = parseAtOnce(c.bytes, utf8);
    EXPECT_EQ(atOnce, c.expected) << "got " << describe(atOnce) << " wanted " << describe(c.expected);
    const Events split = parseByteByByte(c.bytes, utf8);
    EXPECT_EQ(split, c.expected) << "split: got " << describe(split);
  }
}

// The numbers before the tilde have gaps: 15 is F5 but 17 is F6, and 21 is F10 but 23 is F11. One
// subtraction can't turn them into function keys, so the cases sit on both sides of the gaps. Home
// and End also arrive under two numbers each, 1 or 7 and 4 or 8.
TEST(InputParser, DecodesEveryExtendedKeyInCsiAndSs3Forms) {
  expectCases({
      {"Up CSI", "\x1b[A", {extended(kUp)}},
      {"Up SS3", "\x1bOA", {extended(kUp)}},
      {"Down CSI", "\x1b[B", {extended(kDown)}},
      {"Down SS3", "\x1bOB", {extended(kDown)}},
      {"Right CSI", "\x1b[C", {extended(kRight)}},
      {"Right SS3", "\x1bOC", {extended(kRight)}},
      {"Left CSI", "\x1b[D", {extended(kLeft)}},
      {"Left SS3", "\x1bOD", {extended(kLeft)}},
      {"Home CSI H", "\x1b[H", {extended(kHome)}},
      {"Home SS3 H", "\x1bOH", {extended(kHome)}},
      {"End CSI F", "\x1b[F", {extended(kEnd)}},
      {"End SS3 F", "\x1bOF", {extended(kEnd)}},
      {"Home 1~", "\x1b[1~", {extended(kHome)}},
      {"Ins 2~", "\x1b[2~", {extended(kIns)}},
      {"Del 3~", "\x1b[3~", {extended(kDel)}},
      {"End 4~", "\x1b[4~", {extended(kEnd)}},
      {"PgUp 5~", "\x1b[5~", {extended(kPgUp)}},
      {"PgDn 6~", "\x1b[6~", {extended(kPgDn)}},
      {"Home 7~ (rxvt)", "\x1b[7~", {extended(kHome)}},
      {"End 8~ (rxvt)", "\x1b[8~", {extended(kEnd)}},
      {"F1 SS3", "\x1bOP", {extended(kF1)}},
      {"F2 SS3", "\x1bOQ", {extended(kF1 + 1)}},
      {"F3 SS3", "\x1bOR", {extended(kF1 + 2)}},
      {"F4 SS3", "\x1bOS", {extended(kF1 + 3)}},
      {"F1 11~", "\x1b[11~", {extended(kF1)}},
      {"F4 14~", "\x1b[14~", {extended(kF1 + 3)}},
      {"F5 15~", "\x1b[15~", {extended(kF1 + 4)}},
      {"F6 17~", "\x1b[17~", {extended(kF1 + 5)}},
      {"F10 21~", "\x1b[21~", {extended(kF1 + 9)}},
      {"F11 23~", "\x1b[23~", {extended(133)}},
      {"F12 24~", "\x1b[24~", {extended(134)}},
      {"F1 Linux console", "\x1b[[A", {extended(kF1)}},
      {"F5 Linux console", "\x1b[[E", {extended(kF1 + 4)}},
      {"Shift+Tab", "\x1b[Z", {extended(15)}},
  });
}

// The modifier is parsed and then dropped, so Ctrl+Down gives the same two bytes as Down. The rxvt
// forms put it in the last byte instead: ^ or $ in place of the tilde, or a small letter after O.
// The $ must end the sequence there, although in standard CSI syntax it is an intermediate byte
// with more to follow.
TEST(InputParser, ModifierFormsGiveTheUnmodifiedKey) {
  expectCases({
      {"Ctrl+Down", "\x1b[1;5B", {extended(kDown)}},
      {"Shift+Up", "\x1b[1;2A", {extended(kUp)}},
      {"Alt+Left", "\x1b[1;3D", {extended(kLeft)}},
      {"Ctrl+PgUp", "\x1b[5;5~", {extended(kPgUp)}},
      {"Shift+PgDn", "\x1b[6;2~", {extended(kPgDn)}},
      {"Ctrl+F1 CSI form", "\x1b[1;5P", {extended(kF1)}},
      {"SS3 with modifier", "\x1bO5A", {extended(kUp)}},
      {"rxvt Ctrl+PgUp", "\x1b[5^", {extended(kPgUp)}},
      {"rxvt Shift+PgDn", "\x1b[6$", {extended(kPgDn)}},
      {"rxvt Ctrl+Down", "\x1bOb", {extended(kDown)}},
      {"kitty-style subparameters", "\x1b[1:5B", {extended(kDown)}},
  });
}

// Capital P is byte 80, the same number as Down's scan code; only the leading NUL tells the two
// apart. The keypad letters after Esc O lie 0x40 above their digits, so w (0x77) is 7 (0x37). DEL
// and BS both come out as 0x08, so whoever reads the keys has one Backspace to handle.
TEST(InputParser, OrdinaryKeysAreTheirCharacterCodes) {
  expectCases({
      {"letter", "a", {key('a')}},
      {"capital P is not Down", "P", {key('P')}},
      {"Enter", "\r", {key('\r')}},
      {"Tab", "\t", {key('\t')}},
      {"Backspace as DEL", "\x7f", {key('\x08')}},
      {"Backspace as BS", "\x08", {key('\x08')}},
      {"Ctrl+A", "\x01", {key('\x01')}},
      {"NUL is the extended key 3", std::string("\0", 1), {extended(3)}},
      {"several keys", "q1 ", {key('q'), key('1'), key(' ')}},
      {"keypad Enter in application mode", "\x1bOM", {key('\r')}},
      {"keypad 7 in application mode", "\x1bOw", {key('7')}},
  });
}

TEST(InputParser, CtrlCIsCtrlBreakAndCtrlZSuspends) {
  // The literal "a\x03" "b" is in two parts because a hex escape takes in as many hex digits as
  // follow, and b is one. In the last case the broken sequence disappears without leaving Esc, [
  // or 1 as keys, but the Ctrl+C that broke it still counts.
  expectCases({
      {"Ctrl+C", "\x03", {ctrlBreak()}},
      {"Ctrl+Z", "\x1a", {suspend()}},
      {"Ctrl+C between keys", "a\x03" "b", {key('a'), ctrlBreak(), key('b')}},
      {"Ctrl+C inside a sequence is kept", "\x1b[1\x03", {ctrlBreak()}},
  });
}

TEST(InputParser, EscapeAloneWaitsOutItsShortTimeout) {
  InputParser parser;
  Events events;
  parser.feed("\x1b", 100, events);
  EXPECT_TRUE(events.empty());
  ASSERT_TRUE(parser.deadline().has_value());
  EXPECT_EQ(*parser.deadline(), 100 + InputParser::kEscapeTimeout);
  EXPECT_LE(InputParser::kEscapeTimeout, 50);
  // The deadline is inclusive: one millisecond before it nothing comes out, and at that very
  // moment the Esc does. A caller can thus sleep until deadline() and pass the same value to
  // expire().
  parser.expire(100 + InputParser::kEscapeTimeout - 1, events);
  EXPECT_TRUE(events.empty()) << describe(events);
  parser.expire(100 + InputParser::kEscapeTimeout, events);
  EXPECT_EQ(events, Events{key('\x1b')});
  EXPECT_FALSE(parser.deadline().has_value());
}

// An Esc alone in its read was typed alone: it waits the short time. One that ends a
// longer read may be a sequence the read cut in two: it waits a little longer.
TEST(InputParser, EscapeWaitsLongerWhenItEndedALongerRead) {
  struct Step {
    const char* what;
    std::vector<std::string> reads;  // a millisecond apart, from 100 on
    Millis wait;                     // from the last read to the Esc key
  };
  // What counts is the length of the read that holds the Esc, not what came before it. "ab" and
  // then a lone Esc gets the short wait, while "a" and Esc in one read gets the longer one.
  const std::vector<Step> steps = {
      {"Esc alone", {"\x1b"}, InputParser::kEscapeTimeout},
      {"a key, then Esc in the same read", {"a\x1b"}, InputParser::kEscapeEndingReadTimeout},
      {"Down, then Esc in the same read", {"\x1b[B\x1b"}, InputParser::kEscapeEndingReadTimeout},
      {"Esc Esc in one read", {"\x1b\x1b"}, InputParser::kEscapeEndingReadTimeout},
      {"Esc after a longer read", {"ab", "\x1b"}, InputParser::kEscapeTimeout},
      {"Esc alone breaking off a sequence", {"\x1b[1", "\x1b"}, InputParser::kEscapeTimeout},
  };
  // If the two waits were equal, the table below could not tell which one the parser had chosen.
  EXPECT_LT(InputParser::kEscapeTimeout, InputParser::kEscapeEndingReadTimeout);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    InputParser parser;
    Events events;
    Millis now = 100;
    for (const std::string& read : step.reads) parser.feed(read, now++, events);
    // The loop leaves the clock one past the last read, so with two reads, at 100 and 101, this
    // gives 101.
    const Millis last = now - 1;
    // Drops the events of the earlier bytes, such as the a, the Down or the first of two Escs, so
    // that only the pending Esc is left to check.
    events.clear();
    ASSERT_TRUE(parser.deadline().has_value());
    EXPECT_EQ(*parser.deadline(), last + step.wait);
    parser.expire(last + step.wait - 1, events);
    EXPECT_TRUE(events.empty()) << describe(events);
    parser.expire(last + step.wait, events);
    EXPECT_EQ(events, Events{key('\x1b')}) << describe(events);
  }
}

TEST(InputParser, SequenceSplitAcrossReadsWithinTheTimeoutIsOneKey) {
  InputParser parser;
  Events events;
  parser.feed("\x1b", 0, events);
  // The [ arrives one millisecond before the lone Esc would be let go. The timers are served
  // first, as a caller would do on waking, and must leave the Esc pending.
  parser.expire(InputParser::kEscapeTimeout - 1, events);
  parser.feed("[", InputParser::kEscapeTimeout - 1, events);
  // Once the sequence has begun, its rest may take longer than a lone Esc's timeout.
  parser.expire(InputParser::kEscapeTimeout + 30, events);
  parser.feed("6~", InputParser::kEscapeTimeout + 30, events);
  EXPECT_EQ(events, Events{extended(kPgDn)}) << describe(events);
}

// Timed reads: bytes fed at their times, the parser's deadlines served between them
// (as the backend does) and at the end, with the link as the backend would tell it.
struct TimedRead {
  Millis at;
  std::string bytes;
};

// Deadlines up to and including the moment of a read are served before its bytes go in. An Esc
// that is due exactly then comes out as a key and can't join the new bytes into a sequence. The
// parser is the caller's, so its link settings and clock carry over from one call to the next, and
// later calls must use later times.
Events feedTimed(InputParser& parser, const std::vector<TimedRead>& reads) {
  Events events;
  for (const TimedRead& read : reads) {
    while (parser.deadline() && *parser.deadline() <= read.at) parser.expire(*parser.deadline(), events);
    // The bytes may set a new deadline or clear the old one, so the loop above asks for it afresh
    // before the next read.
    parser.feed(read.bytes, read.at, events);
  }
  while (parser.deadline()) parser.expire(*parser.deadline(), events);
  return events;
}

// The lone Esc's wait follows the link's round trip: short on a local terminal, long
// enough over a slow link for the rest of a sequence split on the way, and bounded.
TEST(InputParser, TheLoneEscapeWaitFollowsTheRoundTrip) {
  struct Wait {
    Millis roundTrip, wait;
  };
  // The waits follow 10 + 2 x the round trip, with 250 as the ceiling: 5 gives 20 and 50 gives
  // 110. A round trip of 120 reaches 250 exactly, and 5000 would give 10010 but is cut to 250.
  const Wait cases[] = {{0, 10}, {1, 12}, {5, 20}, {50, 110}, {120, 250}, {5000, 250}};
  for (const Wait& c : cases) {
    SCOPED_TRACE("round trip " + std::to_string(c.roundTrip));
    InputParser parser;
    parser.setLink({c.roundTrip, std::nullopt});
    EXPECT_EQ(parser.escapeWait(), c.wait);
    Events events;
    parser.feed("\x1b", 1000, events);
    EXPECT_EQ(parser.deadline(), 1000 + c.wait);
  }
  // Takes 10 ms as the longest round trip of a local terminal, which leaves 10 ms at most for
  // kEscapeTimeout itself.
  EXPECT_LE(InputParser::kEscapeTimeout + 2 * 10, 30) << "a local terminal's Esc acts within 30 ms";
}

TEST(InputParser, OverASlowLinkASequenceSplitAfterItsEscapeIsStillTheKey) {
  // With a round trip of 50 a lone Esc waits 110 ms, so even the gap of 100 stays inside it.
  for (const Millis gap : {12, 50, 100}) {
    SCOPED_TRACE("gap " + std::to_string(gap));
    InputParser parser;
    parser.setLink({50, std::nullopt});
    EXPECT_EQ(feedTimed(parser, {{0, "\x1b"}, {gap, "[B"}}), Events{extended(kDown)});
    EXPECT_EQ(feedTimed(parser, {{1000, "\x1b"}, {1000 + gap, "[6~"}}), Events{extended(kPgDn)});
    // Here both gaps are stretched: the O comes after the Esc's wait has run for one gap, and the
    // A comes another gap later, under the timeout of a sequence already begun.
    EXPECT_EQ(feedTimed(parser, {{2000, "\x1b"}, {2000 + gap, "O"}, {2000 + 2 * gap, "A"}}), Events{extended(kUp)});
  }
  InputParser local;
  // With no link set the Esc is let go long before 100 ms, so the [ and B that follow are ordinary
  // characters and must not be joined to it afterwards.
  EXPECT_EQ(feedTimed(local, {{0, "\x1b"}, {100, "[B"}}), (Events{key('\x1b'), key('['), key('B')}))
      << "on a local terminal an Esc 100 ms before more was typed alone";
}

// While an answer is owed, an Esc that may begin it waits for the rest: answers cut
// into bytes, however far apart, flooded, repeated or malformed, never become keys.
TEST(InputParser, WhileAnAnswerIsOwedItsPiecesAreNeverKeys) {
  struct Timed {
    const char* what;
    std::vector<TimedRead> reads;
    Events expected;
  };
  std::string flood;
  // The same four bytes a thousand times over, fed further down as a single read of 4000 bytes
  // that must give exactly a thousand answers.
  for (int i = 0; i < 1000; ++i) flood += "\x1b[0n";
  // An Esc [ left without its rest gives nothing here, while with no answer owed the same bytes
  // become two keys, as IntroducerLeftAloneBecomesTheKeysTyped shows. A lone Esc still comes out
  // as a key in the end, and a second Esc releases the first at once, since no sequence goes on
  // with an Esc.
  const std::vector<Timed> cases = {
      {"byte by byte, 15 ms apart", {{0, "\x1b"}, {15, "["}, {30, "0"}, {45, "n"}}, {answer()}},
      {"byte by byte, 150 ms apart", {{0, "\x1b"}, {150, "["}, {300, "0"}, {450, "n"}}, {answer()}},
      {"Esc, then the rest 300 ms later", {{0, "\x1b"}, {300, "[0n"}}, {answer()}},
      {"Esc [ and the rest 350 ms later", {{0, "\x1b["}, {350, "0n"}}, {answer()}},
      {"repeated", {{0, "\x1b[0n\x1b[0n\x1b"}, {40, "[0n"}}, {answer(), answer(), answer()}},
      {"a key then the answer split", {{0, "\x1b[B\x1b"}, {60, "[0"}, {120, "n"}}, {extended(kDown), answer()}},
      {"malformed: no final byte, Esc [ left", {{0, "\x1b["}}, {}},
      {"malformed: a private marker", {{0, "\x1b[?0"}, {100, "n"}}, {}},
      {"the user's Esc, then the answer", {{0, "\x1b"}, {200, "\x1b[0n"}}, {key('\x1b'), answer()}},
      {"the user's Esc, the answer lost", {{0, "\x1b"}}, {key('\x1b')}},
  };
  for (const Timed& c : cases) {
    SCOPED_TRACE(c.what);
    InputParser parser;
    // The round trip of 0 means a wait of only 10 ms for a lone Esc, so even the 15 ms gaps would
    // break the answer up if it were not owed. It is due at 1500, later than the last byte of any
    // case.
    parser.setLink({0, Millis{1500}});
    EXPECT_EQ(feedTimed(parser, c.reads), c.expected) << describe(feedTimed(parser, c.reads));
  }
  InputParser parser;
  parser.setLink({0, Millis{1500}});
  Events events;
  parser.feed(flood, 0, events);
  EXPECT_EQ(events, Events(1000, answer())) << "a flood";
}

// The wait for an owed answer's rest ends when the answer is no longer expected, and
// never lasts longer than the hold after the Esc, which may be the user's.
TEST(InputParser, AnEscapeHeldForAnOwedAnswerIsHeldOnlySoLong) {
  // The deadline is worked out from the link as it stands when asked, not fixed when the Esc
  // arrives. Each setLink() below therefore moves the deadline of an Esc that is already held,
  // always counted from its arrival at 100.
  InputParser parser;
  Events events;
  parser.setLink({1, Millis{150}});
  // With a round trip of 1 the Esc alone would be due at 112; the answer expected at 150 holds it
  // until then.
  parser.feed("\x1b", 100, events);
  EXPECT_EQ(parser.deadline(), 150) << "until the answer is due";
  parser.setLink({1, Millis{5000}});
  EXPECT_EQ(parser.deadline(), 100 + InputParser::kOwedAnswerHold) << "never longer than the hold";
  parser.setLink({1, std::nullopt});
  EXPECT_EQ(parser.deadline(), 100 + parser.escapeWait()) << "the answer came, or is given up";
  // With no answer owed the deadline falls back to 112, already past at 200, so the Esc comes out
  // at once.
  parser.expire(200, events);
  EXPECT_EQ(events, Events{key('\x1b')});
}

// The first Esc is let go as soon as the next byte shows that it starts no sequence, without
// waiting for a timeout, and that next byte is then decoded from scratch. A space after Esc is two
// keys, unlike a letter or digit, which makes an Alt key.
TEST(InputParser, EscapeFollowedQuicklyBySequencesOrKeys) {
  expectCases({
      {"Esc then Down", "\x1b\x1b[B", {key('\x1b'), extended(kDown)}},
      {"Esc then Esc", "\x1b\x1b", {key('\x1b'), key('\x1b')}},
      {"Esc then a space", "\x1b ", {key('\x1b'), key(' ')}},
      {"Esc then Ctrl+C", "\x1b\x03", {key('\x1b'), ctrlBreak()}},
      {"Up then Esc", "\x1b[A\x1b", {extended(kUp), key('\x1b')}},
  });
}

// The codes follow the rows of the keyboard, not the alphabet: Q to P are 16 to 25, A to L are 30
// to 38, Z to M are 44 to 50. The cases take both ends of each row. Digits run from 120 for 1 up
// to 129 for 0, which comes last, after 9. Small and capital letters give the same key.
TEST(InputParser, EscapeWithALetterOrDigitIsAltAndTheKey) {
  expectCases({
      {"Alt+X", "\x1bx", {extended(45)}},
      {"Alt+Shift+X", "\x1bX", {extended(45)}},
      {"Alt+Q", "\x1bq", {extended(16)}},
      {"Alt+P", "\x1bp", {extended(25)}},
      {"Alt+A", "\x1b" "a", {extended(30)}},
      {"Alt+L", "\x1bl", {extended(38)}},
      {"Alt+Z", "\x1bz", {extended(44)}},
      {"Alt+M", "\x1bm", {extended(50)}},
      {"Alt+1", "\x1b" "1", {extended(120)}},
      {"Alt+0", "\x1b" "0", {extended(129)}},
  });
}

// Esc and [ with nothing after them can be two keys typed by hand, so both are given back. Once a
// parameter has followed, the bytes can only be a broken sequence and are dropped, as the next
// test shows.
TEST(InputParser, IntroducerLeftAloneBecomesTheKeysTyped) {
  InputParser parser;
  Events events;
  parser.feed("\x1b[", 0, events);
  parser.expire(InputParser::kSequenceTimeout - 1, events);
  EXPECT_TRUE(events.empty());
  parser.expire(InputParser::kSequenceTimeout, events);
  EXPECT_EQ(events, (Events{key('\x1b'), key('[')})) << describe(events);
}

TEST(InputParser, SequenceCutShortIsDroppedWhole) {
  InputParser parser;
  Events events;
  parser.feed("\x1b[1;5", 0, events);
  parser.expire(InputParser::kSequenceTimeout, events);
  EXPECT_TRUE(events.empty()) << describe(events);
  // The dropped sequence must leave no state behind: an x taken as its final byte would be
  // swallowed with it.
  parser.feed("x", InputParser::kSequenceTimeout + 1, events);
  EXPECT_EQ(events, Events{key('x')});
}

// The marker after the [ decides. A report ending in n is an answer only without one, whatever its
// number, and one ending in c gives attributes only with a question mark. The other two reports
// end without an event, since their characters must not reach the program as typed text.
TEST(InputParser, StatusAnswersAreNeverKeys) {
  expectCases({
      {"ready", "\x1b[0n", {answer()}},
      {"malfunction", "\x1b[3n", {answer()}},
      {"between keys", "a\x1b[0n\x1b[B", {key('a'), answer(), extended(kDown)}},
      {"two in a row", "\x1b[0n\x1b[0n", {answer(), answer()}},
      {"a private report is no answer", "\x1b[?50n" "b", {key('b')}},
      {"device attributes", "\x1b[?1;2c", {attributes()}},
      {"device attributes after an Esc let go", "\x1b\x1b[?64;1;2;6;22c", {key('\x1b'), attributes()}},
      {"secondary attributes are dropped", "\x1b[>0;276;0c", {}},
  });
}

// Most cases put a key right after the sequence, which shows that the parser stops at the final
// byte: stopping early would leak extra characters and stopping late would eat the key. A new Esc
// or a control byte ends the unfinished sequence and is itself still decoded.
TEST(InputParser, UnknownSequencesAreSwallowedWhole) {
  expectCases({
      {"device attributes answer", "\x1b[?1;2c" "a", {attributes(), key('a')}},
      {"focus in", "\x1b[I" "b", {key('b')}},
      {"bracketed paste mark", "\x1b[200~" "c", {key('c')}},
      {"unknown tilde number", "\x1b[99~" "d", {key('d')}},
      {"many parameters", "\x1b[1;2;3;4;5;6;7;8;9;10;11X" "e", {key('e')}},
      {"intermediate byte", "\x1b[1 q" "f", {key('f')}},
      {"unknown SS3", "\x1bOz" "g", {key('g')}},
      {"Linux introducer with no function key", "\x1b[[Z" "h", {key('h')}},
      {"sequence broken by a new one", "\x1b[12\x1b[B", {extended(kDown)}},
      {"control byte breaks a sequence", "\x1b[5\x01", {key('\x01')}},
      {"incomplete SGR mouse report", "\x1b[<0;5M" "i", {key('i')}},
  });
}

// Numbers are capped while the digits are read, as the mouse column of 65535 shows; left to grow,
// they would overflow and might wrap round to a valid key number. A capped modifier is dropped
// like any other, and a capped key number matches no key.
TEST(InputParser, ParameterThousandsOfDigitsLongNeitherOverflowsNorLeaks) {
  const std::string digits(5000, '9');
  expectCases({
      {"huge modifier", "\x1b[1;" + digits + "A", {extended(kUp)}},
      {"huge key number", "\x1b[" + digits + "~" "q", {key('q')}},
      {"huge mouse column", "\x1b[<0;" + digits + ";3M", {mouse(0, 65535, 3)}},
      {"many separators", "\x1b[" + std::string(3000, ';') + "B", {extended(kDown)}},
  });
}

TEST(InputParser, MouseReportsAreNeverKeys) {
  // An X10 report is three raw bytes, each 32 above its value: 0x20 0x70 0x37 is code 0, column
  // 80, row 23. A byte below 32 can't be a coordinate, so that report is dropped whole. The bytes
  // may be 0x80 and up, and must then not be taken for UTF-8. The urxvt form adds 32 to the code
  // alone. X10 has no final m for a release, so it sends code 3, which does not say which button.
  expectCases({
      {"SGR left press", "\x1b[<0;80;23M", {mouse(0, 80, 23)}},
      {"SGR left drag", "\x1b[<32;80;22M", {mouse(32, 80, 22)}},
      {"SGR left release", "\x1b[<0;80;23m", {mouse(0, 80, 23, true)}},
      {"SGR middle press", "\x1b[<1;10;5M", {mouse(1, 10, 5)}},
      {"SGR middle release", "\x1b[<1;10;5m", {mouse(1, 10, 5, true)}},
      {"SGR right press", "\x1b[<2;1;1M", {mouse(2, 1, 1)}},
      {"SGR right drag", "\x1b[<34;2;1M", {mouse(34, 2, 1)}},
      {"SGR right release", "\x1b[<2;2;1m", {mouse(2, 2, 1, true)}},
      {"SGR wheel", "\x1b[<64;40;12M", {mouse(64, 40, 12)}},
      {"SGR wheel down", "\x1b[<65;40;12M", {mouse(65, 40, 12)}},
      {"X10 wheel up", "\x1b[M\x60\x48\x2c", {mouse(64, 40, 12)}},
      {"X10 wheel down", "\x1b[M\x61\x48\x2c", {mouse(65, 40, 12)}},
      {"SGR beyond column 223", "\x1b[<0;300;40M", {mouse(0, 300, 40)}},
      {"X10 left press", "\x1b[M\x20\x70\x37", {mouse(0, 80, 23)}},
      {"X10 left drag", "\x1b[M\x40\x70\x36", {mouse(32, 80, 22)}},
      {"X10 middle press", "\x1b[M\x21\x2a\x25", {mouse(1, 10, 5)}},
      {"X10 right press", "\x1b[M\x22\x21\x21", {mouse(2, 1, 1)}},
      {"X10 release", "\x1b[M\x23\x70\x37", {mouse(3, 80, 23)}},
      {"X10 coordinates past 95 (high bytes)", "\x1b[M\x20\xff\xf8", {mouse(0, 223, 216)}},
      {"X10 coordinate out of reach", std::string("\x1b[M\x20\x00\x21", 6), {}},
      {"urxvt press", "\x1b[32;80;23M", {mouse(0, 80, 23)}},
      {"report then key", "\x1b[<0;1;1Mz", {mouse(0, 1, 1), key('z')}},
  });
}

// The third read ends one report and begins another, so what is left after a finished sequence has
// to be kept for the next read. The X10 report is then cut inside its three raw bytes, where no
// final byte marks the end and the parser has to count.
TEST(InputParser, MouseReportSplitAcrossReads) {
  InputParser parser;
  Events events;
  parser.feed("\x1b[<0;8", 0, events);
  parser.feed("0;23", 30, events);
  parser.feed("M\x1b[M", 60, events);
  parser.feed("\x20\x70", 90, events);
  parser.feed("\x37", 120, events);
  EXPECT_EQ(events, (Events{mouse(0, 80, 23), mouse(0, 80, 23)})) << describe(events);
}

// Characters are turned into the single bytes of the code page: U+00E9 becomes 0x82. The left
// arrow has a glyph there, but in the slot of a control code, and would act as that control key,
// so it gives nothing. The overlong form must not decode to the slash it spells, and malformed
// bytes must not take the following a with them.
TEST(InputParser, Utf8CharactersBecomeCodePageKeysOrNothing) {
  expectCases({
      {"e acute", "\xc3\xa9", {key('\x82')}},
      {"pound sign", "\xc2\xa3", {key('\x9c')}},
      {"full block", "\xe2\x96\x88", {key('\xdb')}},
      {"not in the code page", "\xe2\x82\xac", {}},
      {"control-range glyph is no key", "\xe2\x86\x90", {}},
      {"four-byte character", "\xf0\x9f\x98\x80" "a", {key('a')}},
      {"stray continuation byte", "\x80" "a", {key('a')}},
      {"invalid lead byte", "\xff" "a", {key('a')}},
      {"overlong form", "\xc0\xaf" "a", {key('a')}},
      {"surrogate", "\xed\xa0\x80" "a", {key('a')}},
      {"broken off by a key", "\xc3" "a", {key('a')}},
      {"broken off by Esc", "\xe2\x96\x1b[A", {extended(kUp)}},
  });
}

// The pauses of 50 ms are longer than a lone Esc's wait, so a half character needs a patience of
// its own.
TEST(InputParser, Utf8CharacterSplitAcrossReads) {
  InputParser parser;
  Events events;
  parser.feed("\xe2", 0, events);
  parser.feed("\x96", 50, events);
  parser.feed("\x88", 100, events);
  EXPECT_EQ(events, Events{key('\xdb')}) << describe(events);
}

// The byte is not passed through as it is: 0xe9 is read as U+00E9 and then goes to 0x82, the same
// key its UTF-8 form gives. 0x80 is a control code in Latin-1, so it has no glyph to map.
TEST(InputParser, WithoutUtf8EachHighByteIsALatin1Character) {
  expectCases({
      {"e acute", "\xe9", {key('\x82')}},
      {"euro sign slot has no glyph", "\x80", {}},
      {"pound sign", "\xa3", {key('\x9c')}},
  }, false);
}

TEST(InputParser, ResetForgetsAHalfReceivedSequence) {
  InputParser parser;
  Events events;
  parser.feed("\x1b[", 0, events);
  // Unlike a timeout, reset() gives back no Esc or [ keys. The A after it would have been Up if
  // the introducer had been remembered.
  parser.reset();
  EXPECT_FALSE(parser.deadline().has_value());
  parser.feed("A", 1, events);
  EXPECT_EQ(events, Events{key('A')});
}

// Every kind of input in one stretch: CSI and SS3 keys with and without modifiers,
// rxvt, Linux console and keypad forms, mouse reports in SGR, X10 and urxvt forms,
// UTF-8 and plain characters, Alt with a letter, Esc hard before a sequence, Ctrl+C,
// answers to queries (the device attributes and the status).
struct Stretch {
  std::string bytes;
  Events events;
};
// The stretch is 94 bytes long and gives 20 events; the bracketed paste mark gives none. It ends
// with a finished sequence, so copies can be joined without one running into the next. Whoever
// changes the bytes must change the list of events in step.
Stretch everyKind() {
  return {
      "\x1b[B\x1bOA\x1b[6~\x1b[1;5B\x1b[5^\x1b[[Ca\x1bOp"
      "\x1b[<0;80;23M\x1b[<0;80;23m\x1b[M\x20\x70\x37\x1b[32;80;23M"
      "\xc3\xa9z\x1bx\x1b\x1b[A\x03\x1b[?1;2c\x1b[200~\x1b[0n",
      {extended(kDown), extended(kUp), extended(kPgDn), extended(kDown), extended(kPgUp), extended(kF1 + 2), key('a'),
       key('0'), mouse(0, 80, 23), mouse(0, 80, 23, true), mouse(0, 80, 23), mouse(0, 80, 23), key('\x82'), key('z'),
       extended(45), key('\x1b'), extended(kUp), ctrlBreak(), attributes(), answer()},
  };
}

// Feeds the bytes in pieces of a size, each piece a read of its own at its own moment,
// a millisecond after the one before.
Events parseInPieces(std::string_view bytes, std::size_t pieceSize) {
  InputParser parser;
  Events events;
  Millis now = 0;
  // The last piece may be shorter, as substr() stops at the end. Timers are not served between the
  // pieces, so an Esc at the end of one is still pending when the next arrives.
  for (std::size_t at = 0; at < bytes.size(); at += pieceSize) parser.feed(bytes.substr(at, pieceSize), now++, events);
  parser.expire(now + 1000, events);
  return events;
}

TEST(InputParser, EveryKindOfInputIsDecodedWholeInOneStretch) {
  const Stretch stretch = everyKind();
  expectCases({{"every kind", stretch.bytes, stretch.events}});
}

TEST(InputParser, AHugeBurstLosesNothingWhateverTheReadsCutItInto) {
  // Far more than any read brings in one piece: a long paste, a flood of repeats.
  constexpr int repeats = 20000;
  // The burst comes to 1,880,000 bytes and 400,000 events.
  const Stretch stretch = everyKind();
  std::string burst;
  Events expected;
  for (int i = 0; i < repeats; ++i) {
    burst += stretch.bytes;
    expected.insert(expected.end(), stretch.events.begin(), stretch.events.end());
  }
  // The odd sizes above 1 share no factor with the stretch's 94 bytes, so over the repeats their
  // cuts fall at each possible place in it. The even sizes cut only at even offsets.
  for (std::size_t pieceSize : {burst.size(), std::size_t{65536}, std::size_t{4096}, std::size_t{4095},
                                std::size_t{97}, std::size_t{7}, std::size_t{3}, std::size_t{2}, std::size_t{1}}) {
    SCOPED_TRACE("reads of " + std::to_string(pieceSize) + " bytes");
    const Events events = parseInPieces(burst, pieceSize);
    // The sizes are compared first, as the loop uses one index for both lists. The loop then stops
    // at the first difference, since one lost byte could otherwise report hundreds of thousands of
    // failures.
    ASSERT_EQ(events.size(), expected.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
      ASSERT_EQ(events[i], expected[i]) << "event " << i << ": got " << describe({events[i]}) << " wanted "
                                        << describe({expected[i]});
    }
  }
}

TEST(InputParser, ASequenceCutAtAnyByteBetweenTwoReadsIsStillOneKey) {
  const Stretch stretch = everyKind();
  // Starting at 1 and stopping before the size keeps both reads non-empty, 93 cuts in all.
  for (std::size_t cut = 1; cut < stretch.bytes.size(); ++cut) {
    SCOPED_TRACE("cut after byte " + std::to_string(cut) + ": " + printable(stretch.bytes.substr(0, cut)) + " | " +
                 printable(stretch.bytes.substr(cut)));
    InputParser parser;
    Events events;
    parser.feed(std::string_view(stretch.bytes).substr(0, cut), 0, events);
    // Serving the timers between the reads, one millisecond on, must release nothing, even when
    // the cut falls right after an Esc.
    parser.expire(1, events);
    parser.feed(std::string_view(stretch.bytes).substr(cut), 1, events);
    parser.expire(1000, events);
    EXPECT_EQ(events, stretch.events) << "got " << describe(events);
  }
}

TEST(WheelKey, ANotchStandsForDownOrUpAndNothingElseDoes) {
  const std::string down = std::string{'\0', static_cast<char>(kDown)};
  const std::string up = std::string{'\0', static_cast<char>(kUp)};
  struct Notch {
    const char* what;
    MouseReport report;
    std::optional<std::string> key;
  };
  // Reports are written as column, row, code, released. In the code, 64 marks the wheel and the
  // low two bits its direction: 0 up, 1 down, 2 and 3 sideways. Shift adds 4, Alt 8 and Ctrl 16,
  // so 64 + 28 is a notch up with all three. Code 35 is 32 for motion plus 3 for no button.
  const std::vector<Notch> cases = {
      {"notch down", {40, 12, 65, false}, down},
      {"notch up", {40, 12, 64, false}, up},
      {"notch down with Shift", {40, 12, 65 + 4, false}, down},
      {"notch up with Alt", {40, 12, 64 + 8, false}, up},
      {"notch down with Ctrl", {1, 1, 65 + 16, false}, down},
      {"notch up with Shift, Alt and Ctrl", {300, 90, 64 + 28, false}, up},
      {"sideways wheel", {40, 12, 66, false}, std::nullopt},
      {"sideways wheel the other way", {40, 12, 67, false}, std::nullopt},
      {"a release form of the wheel", {40, 12, 65, true}, std::nullopt},
      {"left press", {80, 23, 0, false}, std::nullopt},
      {"middle press", {80, 23, 1, false}, std::nullopt},
      {"right press", {80, 23, 2, false}, std::nullopt},
      {"X10 release", {80, 23, 3, false}, std::nullopt},
      {"left drag", {80, 23, 32, false}, std::nullopt},
      {"motion with no button", {80, 23, 35, false}, std::nullopt},
      {"button 8", {80, 23, 128, false}, std::nullopt},
  };
  for (const Notch& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(wheelKey(c.report), c.key);
  }
}

// The held value is the set of button bits after the report, 0 when none is down. An empty value
// is different: the report says nothing about the buttons.
struct TrackerStep {
  MouseReport report;
  std::optional<int> held;
};

void expectTracking(const std::string& name, const std::vector<TrackerStep>& steps) {
  // One tracker goes through all the steps, so each expected value depends on the reports before
  // it.
  MouseButtonTracker tracker;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(name + ", step " + std::to_string(i + 1));
    EXPECT_EQ(tracker.apply(steps[i].report), steps[i].held);
  }
}

TEST(MouseButtonTracker, FollowsPressDragAndRelease) {
  constexpr int left = MouseButtonTracker::kLeft;
  constexpr int right = MouseButtonTracker::kRight;
  constexpr int middle = MouseButtonTracker::kMiddle;
  expectTracking("left press, drag, release", {
      {{80, 23, 0, false}, left},
      {{80, 22, 32, false}, left},
      {{80, 22, 0, true}, 0},
  });
  // The bits add up as buttons go down, and a release that names its button takes away only that
  // one: letting go of the middle one leaves right | left. The report codes are not the bits: code
  // 1 is the middle button and 2 the right one.
  expectTracking("each button's bit", {
      {{1, 1, 2, false}, right},
      {{1, 1, 1, false}, right | middle},
      {{1, 1, 0, false}, right | middle | left},
      {{1, 1, 1, true}, right | left},
      {{1, 1, 2, true}, left},
  });
  expectTracking("X10 release lets every button go", {
      {{5, 5, 0, false}, left},
      {{5, 5, 2, false}, left | right},
      {{5, 5, 3, false}, 0},
  });
  // Code 34 is motion (32) with the right button (2). The drag alone proves that the button is
  // down, so it counts even though no press was seen.
  expectTracking("drag with a missed press", {
      {{5, 5, 34, false}, right},
  });
  // Code 20 is Shift (4) and Ctrl (16) on the left button, 8 is Alt on the same one. If the
  // modifier bits were not masked off, this release would not match its press.
  expectTracking("modifier keys do not change the button", {
      {{5, 5, 4 + 16, false}, left},
      {{5, 5, 8, true}, 0},
  });
  // Motion with no button clears the left one although no release came, so a lost release can't
  // leave a button stuck down.
  expectTracking("motion with no button", {
      {{5, 5, 0, false}, left},
      {{6, 5, 35, false}, 0},
  });
  // The wheel codes and 128 give an empty value rather than 0, so a notch turned during a drag is
  // not taken for letting the button go.
  expectTracking("wheel is ignored", {
      {{5, 5, 0, false}, left},
      {{5, 5, 64, false}, std::nullopt},
      {{5, 5, 65, false}, std::nullopt},
      {{5, 5, 128, false}, std::nullopt},
      {{5, 5, 0, true}, 0},
  });
}

}  // namespace
}  // namespace lumarex
