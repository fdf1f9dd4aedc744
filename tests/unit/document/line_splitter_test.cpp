// The document's line rules: which bytes make which lines, across every way the bytes
// can be cut into reads, and the limits that keep a hostile stream from being held.
#include "document/line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/line_tables.h"
#include "base/errors.h"
#include "tests/unit/break_in_child.h"
#include "tests/unit/document/byte_sources.h"

namespace lumarex {
namespace {

using testing::cycled;
using testing::fromBytes;
using testing::repeated;
using testing::shown;

std::vector<std::string> allLines(LineSplitter& splitter) {
  std::vector<std::string> lines;
  std::string_view line;
  while (splitter.next(line)) lines.emplace_back(line);
  return lines;
}

std::vector<std::string> splitBytes(const std::string& bytes, std::size_t chunkSize) {
  LineSplitter splitter(fromBytes(bytes), chunkSize);
  return allLines(splitter);
}

std::string joinedShown(const std::vector<std::string>& lines) {
  std::string out = "[";
  for (const std::string& line : lines) out += "\"" + shown(line) + "\" ";
  return out + "]";
}

struct SplitCase {
  std::string bytes;
  std::vector<std::string> lines;
};

using namespace std::string_literals;

const std::vector<SplitCase> kSplitCases = {
    // Line ends.
    {"a\rb", {"a", "b"}},
    {"a\r\nb\r\n", {"a", "b"}},
    {"a\rb\r\nc\r", {"a", "b", "c"}},
    {"\r\n\r\n", {"", ""}},
    {"\r\r", {"", ""}},
    {"\r", {""}},
    {"\r\n", {""}},
    {"a\r\n", {"a"}},
    {"abc", {"abc"}},
    {"", {}},
    // Lone line feeds are characters, and so is a carriage return right after them.
    {"a\nb\r\n", {"a\nb"}},
    {"a\nb\nc\n", {"a\nb\nc\n"}},
    {"\n", {"\n"}},
    {"a\n\rb\r", {"a\n\rb"}},
    {"a\n\n\n\rb\r", {"a\n\n\n\rb"}},
    {"a\n\r\nb\r", {"a\n\r\nb"}},
    {"a\n\r\r", {"a\n\r"}},
    {"a\n\r\rb", {"a\n\r", "b"}},
    {"\n\r", {"\n\r"}},
    // The line feed consumed with a line end is no character of the next line, but
    // a second one is.
    {"a\r\n\nb\r", {"a", "\nb"}},
    {"a\r\n\n\rb\r", {"a", "\n\rb"}},
    {"a\r\r\nb", {"a", "", "b"}},
    {"a\r\n\r\n\r\nb", {"a", "", "", "b"}},
    // NULs are dropped before the rules look at the bytes.
    {"a\0b\r"s, {"ab"}},
    {"\0\0a\0\0\r\0"s, {"a"}},
    {"a\n\0\rb\r"s, {"a\n\rb"}},
    {"a\r\0\nb"s, {"a", "b"}},
    {"\0\0\0"s, {}},
    {"a\r\0"s, {"a"}},
    // Byte 26 ends the file.
    {"a\rb\x1a" "c\rd\r", {"a", "b"}},
    {"\x1a" "abc\r", {}},
    {"\x1a", {}},
    {"a\r\n\x1a", {"a"}},
    {"ab\x1a\r", {"ab"}},
    {"a\r\x1a\nb", {"a"}},
    {"a\0\x1a\0b"s, {"a"}},
    // Every other byte is a character.
    {"\t x \x7f\xff\xc8\r", {"\t x \x7f\xff\xc8"}},
};

TEST(LineSplitter, SplitsBytesIntoLinesWhateverTheReadSizes) {
  for (const SplitCase& c : kSplitCases) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4},
                              std::size_t{7}, kReadChunkSize}) {
      SCOPED_TRACE("bytes \"" + shown(c.bytes) + "\", reads of " + std::to_string(chunk));
      std::vector<std::string> lines = splitBytes(c.bytes, chunk);
      EXPECT_EQ(lines, c.lines) << "got " << joinedShown(lines) << ", want " << joinedShown(c.lines);
    }
  }
}

TEST(LineSplitter, StaysEndedOnceTheFileHasEnded) {
  LineSplitter splitter(fromBytes("a\r"), 4);
  std::string_view line;
  ASSERT_TRUE(splitter.next(line));
  EXPECT_FALSE(splitter.next(line));
  EXPECT_FALSE(splitter.next(line));
}

TEST(LineSplitter, NeverReadsPastByte26) {
  // The source would fail if asked again after giving the byte 26.
  bool given = false;
  LineSplitter splitter(
      [&given](char* out, std::size_t count) -> std::size_t {
        if (given) ADD_FAILURE() << "read after byte 26";
        given = true;
        std::string bytes = "a\r\nb\x1a";
        std::size_t n = std::min(count, bytes.size());
        bytes.copy(out, n);
        return n;
      },
      64);
  std::string_view line;
  ASSERT_TRUE(splitter.next(line));
  EXPECT_EQ(line, "a");
  ASSERT_TRUE(splitter.next(line));
  EXPECT_EQ(line, "b");
  EXPECT_FALSE(splitter.next(line));
}

int errorOf(LineSplitter& splitter) {
  std::string_view line;
  try {
    while (splitter.next(line)) {
    }
  } catch (const ProgramError& error) {
    return error.code;
  }
  return 0;
}

TEST(LineSplitter, TakesLinesUpToTheLongestTextAndNoLonger) {
  const std::string longest(kMaxTextLength, 'x');
  struct LengthCase {
    std::string bytes;
    int error;
  };
  const std::vector<LengthCase> cases = {
      {longest + "\r\n", 0},
      {longest, 0},
      {longest + "x\r\n", kOutOfStringSpace},
      {longest + "x", kOutOfStringSpace},
      // The ordinary carriage return counts as a character too.
      {std::string(kMaxTextLength - 1, 'x') + "\n\r\r", kOutOfStringSpace},
      {std::string(kMaxTextLength - 2, 'x') + "\n\r\r", 0},
      // Dropped NULs do not count.
      {longest + std::string(100, '\0') + "\r", 0},
  };
  for (const LengthCase& c : cases) {
    for (std::size_t chunk : {std::size_t{1000}, kReadChunkSize}) {
      SCOPED_TRACE("line of " + std::to_string(c.bytes.size()) + " bytes ending \"" +
                   shown(c.bytes.substr(c.bytes.size() - 3)) + "\", reads of " + std::to_string(chunk));
      LineSplitter splitter(fromBytes(c.bytes), chunk);
      EXPECT_EQ(errorOf(splitter), c.error);
    }
  }
}

TEST(LineSplitter, LongestLineComesOutWhole) {
  const std::string longest(kMaxTextLength, 'y');
  LineSplitter splitter(fromBytes("a\r" + longest + "\r\nb"), 1000);
  EXPECT_EQ(allLines(splitter), (std::vector<std::string>{"a", longest, "b"}));
}

TEST(LineSplitter, HugeLineFailsAsSoonAsItPassesTheLongestText) {
  constexpr std::size_t k100MiB = 100u * 1024u * 1024u;
  LineSplitter splitter(repeated('x', k100MiB));
  EXPECT_EQ(errorOf(splitter), kOutOfStringSpace);
  EXPECT_LE(splitter.bytesTaken(), kMaxTextLength + kReadChunkSize);
}

TEST(LineSplitter, NulsCountForNothingHoweverManyALineHolds) {
  // Past the text store's capacity in NULs, the line is its other bytes.
  constexpr std::size_t k70MiB = 70u * 1024u * 1024u;
  std::string bytes = "a" + std::string(k70MiB, '\0') + "b\r\n" + std::string(k70MiB, '\0') + "c";
  for (const std::size_t chunkSize : {kReadChunkSize, std::size_t{4096}}) {
    LineSplitter splitter(fromBytes(bytes), chunkSize);
    EXPECT_EQ(allLines(splitter), (std::vector<std::string>{"ab", "c"})) << "chunks of " << chunkSize;
  }
}

TEST(LineSplitter, EndlessNulsAreReadUntilABreak) {
  // Every buffer of NULs is a moment to act on Ctrl+Break; the break here comes at the
  // thousandth, long past where the text store's capacity would be.
  std::size_t taken = 0;
  const testing::ChildEnding ending = testing::runWithBreakAt(
      1000,
      [&] {
        LineSplitter splitter(repeated('\0'));
        std::string_view line;
        struct Taken {
          LineSplitter& splitter;
          std::size_t& taken;
          ~Taken() { taken = splitter.bytesTaken(); }
        } noted{splitter, taken};
        splitter.next(line);
      },
      [&] { return std::to_string(taken); });
  ASSERT_EQ(ending.how, "break");
  EXPECT_GT(std::stoull(ending.details), kTextStoreCapacity);
  EXPECT_LE(std::stoull(ending.details), 1000 * kReadChunkSize);
}

TEST(LineSplitter, ManyShortLinesAfterOneAnotherAreNoLongLine) {
  // The NUL guard counts one line's bytes, not the whole file's.
  const std::string line = std::string(1000, '\0') + "z\r\n";
  const std::size_t lines = kTextStoreCapacity / line.size() + 10;
  LineSplitter splitter(cycled(line, lines * line.size()));
  std::string_view got;
  std::size_t count = 0;
  while (splitter.next(got)) {
    ASSERT_EQ(got, "z");
    ++count;
  }
  EXPECT_EQ(count, lines);
}

TEST(LineSplitter, ReadsOnlyAsFarAsTheLinesAskedFor) {
  // A short line followed by a huge one: taking the first must not read the rest.
  std::string head = "first\r\n";
  auto tail = repeated('x');
  bool headGiven = false;
  LineSplitter splitter(
      [&](char* out, std::size_t count) -> std::size_t {
        if (!headGiven) {
          headGiven = true;
          head.copy(out, head.size());
          return head.size();
        }
        return tail(out, count);
      },
      kReadChunkSize);
  std::string_view line;
  ASSERT_TRUE(splitter.next(line));
  EXPECT_EQ(line, "first");
  EXPECT_EQ(splitter.bytesTaken(), head.size());
}

// ---- Over the bytes of the document in memory (the mapped file), with the source for the
// bytes after the first NUL.

// A splitter over the bytes in memory; the rest comes from the same bytes at the offset
// asked for, which is noted in restAt.
LineSplitter inMemory(const std::string& bytes, std::size_t block, std::size_t* restAt = nullptr) {
  return LineSplitter(
      std::string_view(bytes),
      [&bytes, restAt](std::size_t offset) {
        if (restAt != nullptr) *restAt = offset;
        return fromBytes(bytes.substr(std::min(offset, bytes.size())));
      },
      block);
}

// Every line as the loader takes them: a batch at a time by the fast road wherever it
// can (batches of `batch`), one at a time by next() where it cannot; batch 0 is next()
// alone. The fast road's spans must lie in `bytes`.
std::vector<std::string> allLinesBatched(LineSplitter& splitter, std::size_t batch, const std::string& bytes) {
  if (batch == 0) return allLines(splitter);
  std::vector<std::string> lines;
  std::vector<LineSplitter::Span> spans(batch);
  for (;;) {
    const std::size_t taken = splitter.spansInPlace(spans.data(), batch);
    EXPECT_LE(taken, batch);
    for (std::size_t k = 0; k < taken; ++k) {
      const LineSplitter::Span span = spans[k];
      EXPECT_TRUE(span.start <= span.end && span.end <= bytes.size()) << "a span outside the bytes";
      lines.push_back(bytes.substr(span.start, span.end - span.start));
    }
    if (taken > 0) continue;
    std::string_view line;
    if (!splitter.next(line)) return lines;
    lines.emplace_back(line);
  }
}

TEST(LineSplitterInMemory, SplitsAsTheStreamDoesWhateverTheBlockSizes) {
  // The cases as they stand, and behind a long first line, so that the carriage returns
  // and the bytes 26 and NUL also fall in whole 64-byte windows.
  const std::string lead(150, 'w');
  for (const SplitCase& c : kSplitCases) {
    for (const bool led : {false, true}) {
      const std::string bytes = led ? lead + "\r\n" + c.bytes : c.bytes;
      std::vector<std::string> want = c.lines;
      if (led) want.insert(want.begin(), lead);
      for (std::size_t block : {std::size_t{1}, std::size_t{3}, std::size_t{64}, std::size_t{100}, kReadChunkSize}) {
        for (std::size_t batch : {std::size_t{0}, std::size_t{1}, std::size_t{256}}) {
          SCOPED_TRACE("bytes \"" + shown(bytes) + "\", blocks of " + std::to_string(block) + ", batches of " +
                       std::to_string(batch));
          LineSplitter splitter = inMemory(bytes, block);
          std::vector<std::string> lines = allLinesBatched(splitter, batch, bytes);
          EXPECT_EQ(lines, want) << "got " << joinedShown(lines) << ", want " << joinedShown(want);
        }
      }
    }
  }
}

TEST(LineSplitterInMemory, AgreesWithTheStreamOnMixedBytes) {
  // Bytes drawn from the few that the rules care about, in many lengths.
  const char alphabet[] = {'a', ' ', '\r', '\n', '\r', '\n', '\0', '\x1a', '\xcf'};
  unsigned seed = 831;
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    const int length = round * 7 % 700;
    for (int i = 0; i < length; ++i) {
      seed = seed * 1103515245u + 12345u;
      // NUL and byte 26 rarely, so that most documents run long before them.
      const unsigned pick = (seed >> 16) % 64;
      bytes += pick < 60 ? alphabet[pick % 6] : alphabet[6 + pick % 3];
    }
    SCOPED_TRACE("bytes \"" + shown(bytes) + "\"");
    const std::vector<std::string> want = splitBytes(bytes, 7);
    LineSplitter splitter = inMemory(bytes, 128);
    EXPECT_EQ(allLines(splitter), want);
    for (std::size_t batch : {std::size_t{2}, std::size_t{256}}) {
      LineSplitter batched = inMemory(bytes, 128);
      EXPECT_EQ(allLinesBatched(batched, batch, bytes), want) << "batches of " << batch;
    }
  }
}

TEST(LineSplitterInMemory, FastRoadFindsLineEndsAcrossItsSearchWindows) {
  // Lines of every length from 0 to 200 with each kind of line end, so that carriage
  // returns fall at every place of the 64-byte search windows and at their edges; and
  // a lone line feed at the end of a window, right before a carriage return.
  std::string bytes;
  std::vector<std::string> want;
  for (int length = 0; length <= 200; ++length) {
    const std::string text(static_cast<std::size_t>(length), static_cast<char>('a' + length % 26));
    bytes += text + (length % 3 == 0 ? "\r" : "\r\n");
    want.push_back(text);
  }
  const std::size_t windowEnd = (bytes.size() / 64 + 1) * 64;
  const std::string lone = std::string(windowEnd - bytes.size() - 1, 'z') + "\n\rtail";
  bytes += lone + "\r\n";
  want.push_back(lone);
  for (std::size_t batch : {std::size_t{1}, std::size_t{5}, std::size_t{1000}}) {
    LineSplitter splitter = inMemory(bytes, kReadChunkSize);
    const std::vector<std::string> lines = allLinesBatched(splitter, batch, bytes);
    EXPECT_EQ(lines, want) << "batches of " << batch << ": got " << joinedShown(lines);
  }
}

TEST(LineSplitterInMemory, FastRoadLeavesTheLongestTextsAndNulsToTheFullRules) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;  // empty when the document fails with error 14
  };
  const std::string longest(kMaxTextLength, 'L');
  const std::vector<Case> cases = {
      {"a\r\n" + longest + "\r\nb\r\n", {"a", longest, "b"}},
      {"a\r\n" + longest + "x\r\nb\r\n", {}},
      {"a\r\nb\0c\r\nd\r\n"s, {"a", "bc", "d"}},
      {"a\r\nb\x1a" "c\r\nd\r\n", {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("a document of " + std::to_string(c.bytes.size()) + " bytes");
    LineSplitter splitter = inMemory(c.bytes, kReadChunkSize);
    if (c.lines.empty()) {
      int error = 0;
      try {
        allLinesBatched(splitter, 256, c.bytes);
      } catch (const ProgramError& e) {
        error = e.code;
      }
      EXPECT_EQ(error, kOutOfStringSpace);
    } else {
      EXPECT_EQ(allLinesBatched(splitter, 256, c.bytes), c.lines);
    }
  }
}

TEST(LineSplitterInMemory, HandsOutLinesInPlaceUpToTheFirstNul) {
  const std::string bytes = "{3}\r\n" + std::string(100, 'a') + "\r\nb\0c\r\nd\r\n"s;
  std::size_t restAt = 0;
  LineSplitter splitter = inMemory(bytes, kReadChunkSize, &restAt);
  std::string_view first;
  ASSERT_TRUE(splitter.next(first));
  EXPECT_TRUE(splitter.lineInPlace());
  EXPECT_EQ(first.data(), bytes.data()) << "the count line was copied";
  std::string_view line;
  ASSERT_TRUE(splitter.next(line));
  EXPECT_TRUE(splitter.lineInPlace());
  EXPECT_EQ(line.data(), bytes.data() + 5);
  ASSERT_TRUE(splitter.next(line));
  EXPECT_EQ(line, "bc");
  EXPECT_FALSE(splitter.lineInPlace());
  EXPECT_EQ(restAt, bytes.find('\0'));
  ASSERT_TRUE(splitter.next(line));
  EXPECT_EQ(line, "d");
  EXPECT_FALSE(splitter.lineInPlace());
  // A line handed out in place stays as it was.
  EXPECT_EQ(first, "{3}");
}

TEST(LineSplitterInMemory, LooksOnlyAsFarAsTheLinesNeed) {
  const std::string bytes = "a\r\nb\r\n" + std::string(1 << 20, 'x');
  LineSplitter splitter = inMemory(bytes, 1000);
  std::string_view line;
  ASSERT_TRUE(splitter.next(line));
  ASSERT_TRUE(splitter.next(line));
  EXPECT_EQ(line, "b");
  EXPECT_LE(splitter.bytesInPlaceUsed(), 1000u);
}

TEST(LineSplitterInMemory, HugeLineFailsAsSoonAsItPassesTheLongestText) {
  const std::string bytes = "a\r\n" + std::string(8 << 20, 'x');
  LineSplitter splitter = inMemory(bytes, kReadChunkSize);
  std::string_view line;
  ASSERT_TRUE(splitter.next(line));
  EXPECT_EQ(errorOf(splitter), kOutOfStringSpace);
  EXPECT_LE(splitter.bytesInPlaceUsed(), kMaxTextLength + kReadChunkSize + 3);
}

}  // namespace
}  // namespace lumarex
