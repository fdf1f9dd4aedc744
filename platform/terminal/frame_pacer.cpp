// The pace of screens over the terminal's link, from the answers to the status queries
// that follow them and from the terminal refusing output.
#include "platform/terminal/frame_pacer.h"

#include <algorithm>

namespace lumarex {

bool FramePacer::mayShow(Millis now) const {
  const std::optional<Millis> due = deadline();
  return !due || now >= *due;
}

bool FramePacer::wantsQuery(Millis now) const {
  // A terminal that has not answered the first query may never answer: no more are sent
  // until it does, so that it is not sent a query with every screen for nothing.
  if (!answersSeen_) return queries_.empty();
  if (slow_) return true;
  if (!queries_.empty()) return false;
  const bool quickAfterQuiet = afterQuiet_ && now - lastShown_ < kQuickSuccession;
  return quickAfterQuiet || now - lastAnswer_ >= kAskAgain || bytesSinceAnswer_ >= kAskAfterBytes;
}

void FramePacer::shown(Millis now, bool queried, std::size_t bytes) {
  afterQuiet_ = !queried && now - lastShown_ >= kQuietSpell;
  lastShown_ = now;
  bytesSinceAnswer_ += bytes;
  if (!queried) return;
  queries_.push_back(now);
  if (queries_.size() > kQueriesKept) queries_.pop_front();
}

void FramePacer::answered(Millis now) {
  if (queries_.empty()) return;  // an answer to no query of ours
  // Answers come in the order of their queries, and none sooner than the link's round
  // trip: the answer is the newest query's that could have been answered by now, and
  // the queries before it whose answers never came are lost with it.
  const Millis quickest = answersSeen_ ? roundTrip() / 2 : 0;
  Millis sent = queries_.front();
  queries_.pop_front();
  while (!queries_.empty() && queries_.front() <= now - quickest && answersSeen_) {
    sent = queries_.front();
    queries_.pop_front();
  }
  answersSeen_ = true;
  lastAnswer_ = now;
  slow_ = now - sent > kSlowAnswer;
  millisPerByte_ = slow_ && bytesSinceAnswer_ > 0 ? static_cast<double>(now - sent) / static_cast<double>(bytesSinceAnswer_) : 0;
  bytesSinceAnswer_ = 0;
  answerTimes_.push_back(std::max<Millis>(now - sent, 0));
  if (answerTimes_.size() > kAnswersTimed) answerTimes_.pop_front();
}

void FramePacer::refused() { slow_ = true; }

Millis FramePacer::roundTrip() const {
  if (answerTimes_.empty()) return 0;
  return *std::min_element(answerTimes_.begin(), answerTimes_.end());
}

std::optional<Millis> FramePacer::answerDue() const {
  if (queries_.empty()) return std::nullopt;
  if (!answersSeen_) return queries_.front() + kFirstAnswerWait;
  const double transit = std::min(millisPerByte_ * static_cast<double>(bytesSinceAnswer_), double{kLongestTransit});
  return queries_.back() + kLateAnswer + static_cast<Millis>(transit);
}

std::optional<Millis> FramePacer::deadline() const {
  // Screens wait only for a terminal known to answer, and only for the answer about the
  // newest screen asked: a fast terminal's comes within a millisecond or two.
  if (!answersSeen_ || queries_.empty()) return std::nullopt;
  return queries_.back() + kAnswerOverdue;
}

}  // namespace lumarex
