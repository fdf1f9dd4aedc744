// The line tables and their text store: entries as set, texts that stay put while the
// store fills, the bounds of the tables and the limits of the store.
#include "document/line_tables.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/errors.h"

namespace lumarex {
namespace {

// Turns a thrown ProgramError into its code so a test can compare it like any value; 0 means the
// step ran to its end. An exception of another type passes through and fails the test.
int errorOf(auto&& step) {
  try {
    step();
  } catch (const ProgramError& error) {
    return error.code;
  }
  return 0;
}

// A text of the given length that differs from its neighbours.
std::string textFor(int i, std::size_t length) {
  // The fill letter repeats every 26 entries and the first byte every 251, so entry 27 is a 27
  // byte followed by 'b's. A text handed back for the wrong entry therefore shows up even when the
  // lengths agree.
  std::string text(length, static_cast<char>('a' + i % 26));
  // An empty text has no first character to overwrite, and lengths of 0 do occur below.
  if (length > 0) text[0] = static_cast<char>(i % 251);
  return text;
}

TEST(LineTables, StartWithThePlaceholderEntry) {
  LineTables tables;
  EXPECT_EQ(tables.upperBound(), 0);
  EXPECT_EQ(tables.colour(0), 0);
  EXPECT_EQ(tables.text(0), "");
  EXPECT_EQ(tables.textBytes(), 0u);
}

TEST(LineTables, RecreateDiscardsEverything) {
  LineTables tables;
  tables.recreate(3);
  tables.set(2, 7, "kept for now");
  tables.recreate(5);
  EXPECT_EQ(tables.upperBound(), 5);
  // Both ends count: an upper bound of 5 means six entries, 0 to 5. Entry 2 held 12 bytes before,
  // so it also shows that old contents are gone.
  for (int i = 0; i <= 5; ++i) {
    EXPECT_EQ(tables.colour(i), 0) << "entry " << i;
    EXPECT_EQ(tables.text(i), "") << "entry " << i;
  }
  EXPECT_EQ(tables.textBytes(), 0u);
}

TEST(LineTables, KeepEveryTextAsTheStoreFillsBlockAfterBlock) {
  // Long and short texts mixed, several times what one block holds.
  LineTables tables;
  constexpr int kLines = 400;
  tables.recreate(kLines);
  std::size_t total = 0;
  for (int i = 1; i <= kLines; ++i) {
    // Every third text has the greatest length; the others run from 0 to 69 bytes, so entry 70 is
    // empty and entry 71 has one byte.
    const std::size_t length = i % 3 == 0 ? kMaxTextLength : static_cast<std::size_t>(i % 70);
    tables.set(i, static_cast<std::int16_t>(i - 200), textFor(i, length));
    total += length;
  }
  EXPECT_EQ(tables.textBytes(), total);
  // Reading starts only after the last set, so a text moved or overwritten while later ones were
  // stored would be caught here.
  for (int i = 1; i <= kLines; ++i) {
    const std::size_t length = i % 3 == 0 ? kMaxTextLength : static_cast<std::size_t>(i % 70);
    EXPECT_EQ(tables.colour(i), i - 200) << "entry " << i;
    EXPECT_EQ(tables.text(i), textFor(i, length)) << "entry " << i;
  }
}

TEST(LineTables, CopiesAreIndependent) {
  LineTables original;
  original.recreate(2);
  original.set(1, 3, "one");
  LineTables copy = original;
  copy.set(2, 4, "two");
  copy.set(1, 5, "uno");
  EXPECT_EQ(original.text(1), "one");
  EXPECT_EQ(original.colour(1), 3);
  EXPECT_EQ(original.text(2), "");
  EXPECT_EQ(copy.text(1), "uno");
  EXPECT_EQ(copy.text(2), "two");
  EXPECT_EQ(original.textBytes(), 3u);
  // "uno" and "two" make 6; still counting the replaced "one" would give 9.
  EXPECT_EQ(copy.textBytes(), 6u) << "a replaced text no longer counts as live";
}

TEST(LineTables, IndexOutsideTheBoundsIsSubscriptOutOfRange) {
  LineTables tables;
  tables.recreate(3);
  // The valid indexes are 0 to 3, so -1 and 4 are the nearest misses on either side, and 40000 is
  // beyond what 16 signed bits hold.
  for (int i : {-1, 4, 40000}) {
    EXPECT_EQ(errorOf([&] { (void)tables.colour(i); }), kSubscriptOutOfRange) << "index " << i;
    EXPECT_EQ(errorOf([&] { (void)tables.text(i); }), kSubscriptOutOfRange) << "index " << i;
    EXPECT_EQ(errorOf([&] { tables.set(i, 1, "x"); }), kSubscriptOutOfRange) << "index " << i;
  }
  EXPECT_EQ(errorOf([&] { tables.recreate(-1); }), kSubscriptOutOfRange);
}

TEST(LineTables, TextOverTheLongestIsOutOfStringSpace) {
  LineTables tables;
  tables.recreate(1);
  EXPECT_EQ(errorOf([&] { tables.set(1, 1, std::string(kMaxTextLength, 'x')); }), 0);
  EXPECT_EQ(errorOf([&] { tables.set(1, 1, std::string(kMaxTextLength + 1, 'x')); }), kOutOfStringSpace);
}

TEST(LineTables, StoreHoldsItsCapacityAndNotAByteMore) {
  LineTables tables;
  const int fullTexts = static_cast<int>(kTextStoreCapacity / kMaxTextLength);
  // The remainder is less than kMaxTextLength, so even rest + 1 bytes is an allowed length for one
  // text. The failure below can then come only from the store being full.
  const std::size_t rest = kTextStoreCapacity % kMaxTextLength;
  tables.recreate(fullTexts + 2);
  const std::string full(kMaxTextLength, 'f');
  for (int i = 1; i <= fullTexts; ++i) tables.set(i, 0, full);
  EXPECT_EQ(errorOf([&] { tables.set(fullTexts + 1, 0, std::string(rest + 1, 'r')); }), kOutOfStringSpace);
  // The same entry takes the exact remainder after the refusal, which shows that the failed set
  // used up none of the space.
  EXPECT_EQ(errorOf([&] { tables.set(fullTexts + 1, 0, std::string(rest, 'r')); }), 0);
  EXPECT_EQ(tables.textBytes(), kTextStoreCapacity);
  EXPECT_EQ(tables.text(fullTexts), full);
  EXPECT_EQ(tables.text(fullTexts + 1), std::string(rest, 'r'));
}

// Held bytes over a string, as the mapped document holds a file's bytes.
class StringBytes : public HeldBytes {
 public:
  // The string is never changed after construction, so pointers from data() hold for as long as
  // the object lives.
  explicit StringBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  const char* data() const override { return bytes_.data(); }
  std::size_t size() const override { return bytes_.size(); }

 private:
  std::string bytes_;
};

TEST(LineTables, HeldRunSetsEntriesAsSetInPlaceDoes) {
  auto held = std::make_shared<StringBytes>("alpha beta  gamma");
  const char* bytes = held->data();
  LineTables one;
  LineTables run;
  for (LineTables* tables : {&one, &run}) {
    tables->recreate(4);
    tables->hold(held);
  }
  // Entry 2 starts with 8 bytes of its own, so both ways of filling must also take a replaced text
  // off the count: 14 at the end, not 22.
  one.set(2, 9, "replaced");
  run.set(2, 9, "replaced");
  // The views point into the held bytes: "alpha" at 0, "beta" at 6 and, after two spaces, "gamma"
  // at 12. Entry 3 is an empty view with no pointer behind it. The lengths add up to 5 + 4 + 0 + 5
  // = 14.
  const std::vector<std::pair<std::int16_t, std::string_view>> texts = {
      {7, {bytes, 5}}, {-200, {bytes + 6, 4}}, {0, {}}, {55, {bytes + 12, 5}}};
  for (int i = 1; i <= 4; ++i) one.setInPlace(i, texts[i - 1].first, texts[i - 1].second);
  {
    // The arguments are the first entry and the number of entries. The inner scope ends the run
    // before the tables are read.
    LineTables::HeldRun fill(run, 1, 4);
    for (const auto& [colour, text] : texts) fill.add(colour, text.data(), text.size());
    EXPECT_EQ(fill.bytes(), 14u);
    EXPECT_EQ(fill.room(), 0u);
  }
  for (int i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(run.colour(i), one.colour(i));
    EXPECT_EQ(run.text(i), one.text(i));
    EXPECT_EQ(run.text(i).data(), one.text(i).data()) << "the text was copied";
  }
  EXPECT_EQ(run.textBytes(), one.textBytes()) << "the replaced text no longer counts";
  EXPECT_EQ(run.textBytes(), 14u);
}

TEST(LineTables, HeldRunKeepsTheBoundsAndLimits) {
  // One byte more than the longest text, so that the oversized add below still lies within the
  // held bytes.
  auto held = std::make_shared<StringBytes>(std::string(kMaxTextLength + 1, 'h'));
  LineTables tables;
  tables.recreate(3);
  tables.hold(held);
  // Three entries from 2 would reach entry 4, past the bound of 3, so the run is refused before
  // anything is added.
  EXPECT_EQ(errorOf([&] { LineTables::HeldRun fill(tables, 2, 3); }), kSubscriptOutOfRange);
  EXPECT_EQ(errorOf([&] { LineTables::HeldRun fill(tables, -1, 1); }), kSubscriptOutOfRange);
  EXPECT_EQ(errorOf([&] {
              // Entry 3 is within the bounds but the run has room for one entry, so the second add
              // is the one that fails.
              LineTables::HeldRun fill(tables, 3, 1);
              fill.add(1, held->data(), 1);
              fill.add(1, held->data(), 1);
            }),
            kSubscriptOutOfRange);
  EXPECT_EQ(tables.text(3), "h") << "the entry set before the error stays";
  EXPECT_EQ(errorOf([&] {
              LineTables::HeldRun fill(tables, 1, 2);
              fill.add(1, held->data(), 10);
              fill.add(1, held->data(), kMaxTextLength + 1);
            }),
            kOutOfStringSpace);
  // 10 bytes in entry 1 from this run and 1 byte in entry 3 from the run before it.
  EXPECT_EQ(tables.textBytes(), 11u) << "what the run set before its error is counted";
}

}  // namespace
}  // namespace lumarex
