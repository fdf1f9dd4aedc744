// Tests of the pace of screens: which screens carry the status query, when a screen is
// held back for the answer about the last one, and how the pace follows the link (a
// terminal that never answers, a fast one, a slow one, one that refuses output).
#include "platform/terminal/frame_pacer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumarex {
namespace {

// One thing that happens to the pacer, and what it must say right after.
struct Step {
  enum Kind { screen, answer, refusal } kind;
  Millis at;
  // After the step: whether the next screen would carry the query, whether a screen may
  // go out at `at`, and until when a held screen waits (-1: none is held).
  bool queryNext;
  bool mayShowNow;
  Millis heldUntil;
  std::size_t bytes = 100;  // of a screen
};

void expectSteps(const std::string& name, const std::vector<Step>& steps) {
  FramePacer pacer;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE(name + ", step " + std::to_string(i + 1) + " at " + std::to_string(step.at) + " ms");
    switch (step.kind) {
      case Step::screen: {
        ASSERT_TRUE(pacer.mayShow(step.at)) << "a screen went out while it had to wait";
        pacer.shown(step.at, pacer.wantsQuery(step.at), step.bytes);
        break;
      }
      case Step::answer: pacer.answered(step.at); break;
      case Step::refusal: pacer.refused(); break;
    }
    EXPECT_EQ(pacer.wantsQuery(step.at), step.queryNext);
    EXPECT_EQ(pacer.mayShow(step.at), step.mayShowNow);
    EXPECT_EQ(pacer.deadline().value_or(-1), step.heldUntil);
  }
}

constexpr Millis kOverdue = FramePacer::kAnswerOverdue;
constexpr Millis kAgain = FramePacer::kAskAgain;
constexpr Millis kLate = FramePacer::kLateAnswer;

TEST(FramePacer, ATerminalThatNeverAnswersIsAskedOnceAndNeverWaitedFor) {
  expectSteps("never answers", {
      {Step::screen, 0, false, true, -1},
      {Step::screen, 5, false, true, -1},
      {Step::screen, 5000, false, true, -1},
      {Step::refusal, 5001, false, true, -1},
      {Step::screen, 9000, false, true, -1},
  });
  FramePacer pacer;
  pacer.shown(0, pacer.wantsQuery(0), 100);
  ASSERT_TRUE(pacer.answerOwed()) << "its first answer may be on its way";
  EXPECT_EQ(pacer.answerDue(), FramePacer::kFirstAnswerWait)
      << "not known to answer: the end of the run waits for it only a while after the query";
}

TEST(FramePacer, OverAFastLinkScreensGoOutAsTheyComeAndAskNowAndThen) {
  std::vector<Step> steps = {
      {Step::screen, 0, false, true, -1},
      {Step::answer, 1, false, true, -1},
  };
  // A key held: a small screen every 50 ms, none asks until kAskAgain has passed.
  constexpr std::size_t kSmall = 10;
  static_assert(kSmall * (kAgain / 50 + 1) < FramePacer::kAskAfterBytes, "the time asks, not the bytes");
  Millis at = 50;
  for (; at < 1 + kAgain; at += 50) steps.push_back({Step::screen, at, false, true, -1, kSmall});
  steps.push_back({Step::screen, at, false, false, at + kOverdue, kSmall});  // asks, and is waited for
  steps.push_back({Step::answer, at + 1, false, true, -1});                    // at once: still fast
  steps.push_back({Step::screen, at + 50, false, true, -1, kSmall});
  // A key pressed on its own after a pause asks nothing; the next screen, quickly after
  // it (the key held), asks and is waited for.
  constexpr Millis kQuick = FramePacer::kQuickSuccession;
  const Millis paused = at + 50 + FramePacer::kQuietSpell;
  steps.push_back({Step::screen, paused, true, true, -1});
  steps.push_back({Step::screen, paused + kQuick - 1, false, false, paused + kQuick - 1 + kOverdue});
  expectSteps("fast", steps);

  // Keys pressed one by one, each after a pause or slower than a held key's repeats:
  // none of their screens asks.
  expectSteps("keys one by one", {
      {Step::screen, 0, false, true, -1},
      {Step::answer, 1, false, true, -1},
      {Step::screen, 300, true, true, -1},
      {Step::screen, 300 + kQuick, false, true, -1},
      {Step::screen, 600, true, true, -1},
      {Step::screen, 900, true, true, -1},
  });

  // Large screens ask once kAskAfterBytes have gone out since the last answer.
  std::vector<Step> large = {
      {Step::screen, 0, false, true, -1, 1500},
      {Step::answer, 1, false, true, -1},
      {Step::screen, 10, false, true, -1, 1500},
      {Step::screen, 20, false, true, -1, 1500},
      {Step::screen, 30, true, true, -1, 1500},
      {Step::screen, 40, false, false, 40 + kOverdue, 1500},
  };
  expectSteps("large screens", large);
}

TEST(FramePacer, OverASlowLinkOneScreenAtATimeIsOnItsWay) {
  expectSteps("slow", {
      {Step::screen, 0, false, true, -1},
      {Step::answer, 300, true, true, -1},  // the first screen took 300 ms to arrive
      {Step::screen, 310, true, false, 310 + kOverdue},
      {Step::answer, 450, true, true, -1},
      {Step::screen, 460, true, false, 460 + kOverdue},
      {Step::answer, 600, true, true, -1},
  });
}

TEST(FramePacer, AHeldScreenGoesOutOnceTheAnswerIsOverdue) {
  FramePacer pacer;
  pacer.shown(0, pacer.wantsQuery(0), 100);
  pacer.answered(100);
  ASSERT_TRUE(pacer.wantsQuery(200));
  pacer.shown(200, true, 100);
  EXPECT_FALSE(pacer.mayShow(200 + kOverdue - 1));
  EXPECT_TRUE(pacer.mayShow(200 + kOverdue));
  pacer.shown(200 + kOverdue, pacer.wantsQuery(200 + kOverdue), 100);
  EXPECT_FALSE(pacer.mayShow(200 + kOverdue + 1)) << "the newest screen's answer is awaited";
  // The lost answer never comes; the answer about the newer screen does, late.
  pacer.answered(200 + kOverdue + 50);
  EXPECT_TRUE(pacer.mayShow(200 + kOverdue + 50))
      << "half the round trip after the newer query, the answer is that one's: the older one is lost";
  EXPECT_FALSE(pacer.answerOwed());
}

TEST(FramePacer, ALinkThatGetsSlowOrFastAgainIsFollowed) {
  expectSteps("refused, then fast again", {
      {Step::screen, 0, false, true, -1},
      {Step::answer, 1, false, true, -1},
      {Step::screen, 10, false, true, -1},
      {Step::refusal, 11, true, true, -1},  // the terminal took no more: ask next time
      {Step::screen, 900, true, false, 900 + kOverdue},
      {Step::answer, 1500, true, true, -1},  // late: still slow
      {Step::screen, 1510, true, false, 1510 + kOverdue},
      {Step::answer, 1512, false, true, -1},  // in time: fast again
      {Step::screen, 1520, false, true, -1},
  });
  expectSteps("slow found by asking when a key is held after a pause", {
      {Step::screen, 0, false, true, -1},
      {Step::answer, 1, false, true, -1},
      {Step::screen, 300, true, true, -1},
      {Step::screen, 330, false, false, 330 + kOverdue},
      {Step::answer, 500, true, true, -1},  // late: every screen asks now
      {Step::screen, 510, true, false, 510 + kOverdue},
  });
}

TEST(FramePacer, AnAnswerNotAskedForChangesNothing) {
  expectSteps("stray answers", {
      {Step::answer, 0, true, true, -1},
      {Step::screen, 10, false, true, -1},
      {Step::answer, 11, false, true, -1},
      {Step::answer, 12, false, true, -1},
      {Step::screen, 20, false, true, -1},
  });
}

TEST(FramePacer, TheEndOfTheRunWaitsForAnOwedAnswerOnlyAWhile) {
  FramePacer pacer;
  EXPECT_FALSE(pacer.answerDue().has_value());
  pacer.shown(0, pacer.wantsQuery(0), 100);
  ASSERT_TRUE(pacer.answerOwed()) << "the first answer may be on its way";
  EXPECT_EQ(pacer.answerDue(), FramePacer::kFirstAnswerWait) << "not yet known to answer";
  pacer.answered(400);
  pacer.shown(500, pacer.wantsQuery(500), 100);
  ASSERT_TRUE(pacer.answerOwed());
  EXPECT_EQ(pacer.answerDue(), 500 + kLate + 400) << "the answer took 400 ms for 100 bytes: so may the next 100";
  pacer.answered(800);
  EXPECT_FALSE(pacer.answerOwed());
  EXPECT_FALSE(pacer.answerDue().has_value());
}

// Over a slow link the screens sent since the last answer are still on their way when
// the run ends: the wait for the answer owed about them grows by the time they take at
// the pace the last answer showed (here 1 ms a byte).
TEST(FramePacer, TheEndOfTheRunWaitsLongerOverASlowLink) {
  FramePacer pacer;
  pacer.shown(0, pacer.wantsQuery(0), 1000);
  pacer.answered(1000);
  pacer.shown(1000, pacer.wantsQuery(1000), 3000);
  ASSERT_TRUE(pacer.answerOwed());
  EXPECT_EQ(pacer.answerDue(), 1000 + kLate + 3000);
  pacer.answered(4000);
  EXPECT_FALSE(pacer.answerOwed());
  pacer.shown(4000, pacer.wantsQuery(4000), 100);
  pacer.answered(4001);
  pacer.shown(4500, true, 3000);
  EXPECT_EQ(pacer.answerDue(), 4500 + kLate) << "the link is fast again";
}

// The round trip the parser's waits follow: the quickest of the latest answers, as the
// slower ones waited behind their screens.
TEST(FramePacer, TheRoundTripIsTheQuickestOfTheLatestAnswers) {
  FramePacer pacer;
  EXPECT_EQ(pacer.roundTrip(), 0) << "before any answer";
  struct Exchange {
    Millis sent, answered, roundTrip;
  };
  const Exchange exchanges[] = {
      {0, 120, 120}, {200, 280, 80}, {300, 500, 80}, {600, 700, 80}, {800, 1000, 80}, {1100, 1300, 100},
  };
  for (const Exchange& exchange : exchanges) {
    pacer.shown(exchange.sent, pacer.wantsQuery(exchange.sent), 100);
    pacer.answered(exchange.answered);
    EXPECT_EQ(pacer.roundTrip(), exchange.roundTrip) << "answer at " << exchange.answered;
  }
}

// An answer lost leaves its query unanswered; the next answer, to a later query, must
// not be taken for the lost one's, or every answer after it would seem owed.
TEST(FramePacer, AnAnswerAfterALostOneClearsTheQueriesBeforeIt) {
  FramePacer pacer;
  pacer.shown(0, true, 100);
  pacer.answered(100);  // 100 ms round trip: a slow link, every screen asks
  pacer.shown(200, true, 100);   // its answer is lost
  pacer.shown(2300, true, 100);  // overdue, so the next screen went out
  pacer.answered(2400);
  EXPECT_FALSE(pacer.answerOwed()) << "the answer at 2400 is the second query's";
  EXPECT_EQ(pacer.roundTrip(), 100);
}

}  // namespace
}  // namespace lumarex
