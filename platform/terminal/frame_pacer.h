// The pace of screens over the terminal's link: whether a new screen may go out now, and
// whether it asks the terminal to tell when it has taken the screen in. Over a fast link
// screens go out as they come. Over a slow one (a serial line, a remote link, a reader
// that pauses) one screen at a time is on its way: the next waits until the terminal
// has answered for the last, and then the newest page goes out, so screens never queue
// up behind each other. Pure: times and answers in, decisions out; the terminal backend
// writes the screens and reads the answers.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string_view>

#include "platform/terminal/input_parser.h"
#include "platform/screen/terminal_bytes.h"

namespace lumarex {

class FramePacer {
 public:
  // The status query (DSR 5) put behind a screen: the terminal answers it (CSI 0 n) once
  // it has taken in every byte before it, so its answer tells that the screen arrived.
  static constexpr std::string_view kStatusQuery = terminal_bytes::kStatusQuery;
  // An answer later than this after its screen went out tells of a link slower than the
  // screens: a local terminal answers within a millisecond or two.
  static constexpr Millis kSlowAnswer = 10;
  // Over a fast link a screen asks again now and then, as the terminal's buffers would
  // hide a link that is slow: the second of the screens that follow each other quickly
  // after a quiet spell (a key held, or keys in a burst, after a pause), and then once
  // this many bytes have gone out since the last answer, or this long has passed. A
  // screen that asks is waited for, so that no more than that is on its way before a
  // slow link is found out. What piles up behind a link gone slow is screens that come
  // faster than it takes them: a key pressed on its own after a pause does not ask, as
  // its one screen cannot queue behind itself, and answers are not free: each wakes the
  // program again, and the system may run it elsewhere after one. (With a question on
  // the first screen after every pause, keys pressed one by one came back about a
  // twentieth later.) The bytes bring the question on; the time is only for screens too
  // small to reach them. The second screen of a quick succession asks even right after
  // an answer: it is what finds a link that went slow while no key came, before
  // kAskAfterBytes have piled up behind it (without it, Down held at 9,600 baud ended
  // 1.6 s later). Screens closer than kQuickSuccession come faster than keys pressed one
  // by one: a held key's repeats, a burst, a paste.
  static constexpr Millis kQuietSpell = 100;
  static constexpr Millis kQuickSuccession = 50;
  static constexpr Millis kAskAgain = 5000;
  static constexpr std::size_t kAskAfterBytes = 4096;
  // A screen waits no longer than this for the answer about the one before, which may
  // have been lost; it then goes out all the same.
  static constexpr Millis kAnswerOverdue = 2000;

  // Whether a new screen may go out at `now`: not while a terminal known to answer has
  // yet to answer about the last screen asked (until the answer is overdue).
  bool mayShow(Millis now) const;

  // Whether the screen about to go out at `now` is to be followed by the status query:
  // the first screen (to learn whether the terminal answers, and how fast); over a slow
  // link every screen; over a fast one a screen now and then.
  bool wantsQuery(Millis now) const;

  // A screen of `bytes` bytes (followed by the query when `queried`) has been handed
  // whole to the terminal at `now`.
  void shown(Millis now, bool queried, std::size_t bytes);

  // The terminal answered a status query at `now`.
  void answered(Millis now);

  // The terminal took no more output for the moment: its link is slower than the screens.
  void refused();

  // When a screen held back by mayShow may go out without the answer, or nothing when
  // no screen would be held back.
  std::optional<Millis> deadline() const;

  // A terminal not yet known to answer may be one that never does, or one whose first
  // answer is still on its way (a slow link, a key queued during the start-up pause):
  // that answer is expected for this long after its query, no longer, so that a silent
  // terminal costs little, and only right after its first screen.
  static constexpr Millis kFirstAnswerWait = 2000;
  // A terminal known to answer may still answer this late after a query (a link that
  // stalls for a moment, 1.5 s and some to spare); an answer later than that is lost.
  static constexpr Millis kLateAnswer = 1800;

  // Whether the terminal may still owe an answer: at the end of the run it is waited for
  // until answerDue, so that it does not reach the shell as typed text.
  bool answerOwed() const { return !queries_.empty(); }
  // Until when an owed answer may still come. Over a slow link the screens since the
  // last answer are still on their way: the time grows by the time they take at the
  // pace the last answer showed.
  std::optional<Millis> answerDue() const;

  // The link's round trip: the quickest of the latest answers (the slower ones waited
  // behind their screens), or 0 before any answer.
  Millis roundTrip() const;

 private:
  static constexpr std::size_t kQueriesKept = 16;  // older ones count as lost
  static constexpr std::size_t kAnswersTimed = 4;  // the round trip is taken from these

  std::deque<Millis> queries_;  // when each unanswered query went out, oldest first
  bool answersSeen_ = false;    // the terminal answers status queries
  Millis lastAnswer_ = 0;       // when it last did
  Millis lastShown_ = 0;        // when the last screen went out
  bool afterQuiet_ = false;     // it came after a quiet spell, and did not ask
  std::size_t bytesSinceAnswer_ = 0;
  bool slow_ = false;           // the last answer came late, or output was refused since
  double millisPerByte_ = 0;    // the pace of the link as the last late answer showed it
  std::deque<Millis> answerTimes_;  // how long the latest answers took, newest last
  // The most an end's wait grows by for the screens still on their way.
  static constexpr Millis kLongestTransit = 20000;
};

}  // namespace lumarex
