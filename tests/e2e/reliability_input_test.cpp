// End to end: hostile and broken input against the real viewer in a terminal. Documents
// (empty, cut short, absurd counts, huge, every byte value), containers appended to the
// viewer with every stored position and size out of shape, paths that are no plain file,
// and escape injection (no byte of a document or a name reaches the terminal raw). Each
// case must end with its message or error report, the exit status of that ending (0 only
// after the credits) and the terminal given back; never a crash or a hang. Signals and the staging file are tested elsewhere
// (reliability_signals_test.cpp, tests/reliability/).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/fixtures.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/shell.h"
#include "tests/e2e/stream_check.h"
#include "tests/reliability/case_record.h"

namespace lumarex::e2e {
namespace {

using reliability::Case;

constexpr std::string_view kHitAnyKey = "Hit any key to return to system";
constexpr std::string_view kCredits = "CHECK IT OUT!";
constexpr std::string_view kInvalidFile = "Invalid file given on command.";
constexpr std::string_view kMissingFile = "File on command line doesn't exist.";

// The default handling's report of an error in the loader or a later phase.
std::string report(std::string_view errorText, int line = 47) {
  return std::string(errorText) + " in line " + std::to_string(line) + " of module LUMAREX  at address ";
}

// Whether the screen shows the text anywhere (rows that scrolled off included).
bool shows(const Session& session, std::string_view text) {
  if (session.find(text)) return true;
  for (const std::string& row : session.scrollback())
    if (row.find(text) != std::string::npos) return true;
  return false;
}

// Runs the program to its end as a user would: a key to cut the start-up pause short,
// Esc while the viewer shows a document, a key while the default handling waits for
// one. Notes whether any of the texts showed at some moment on the way.
ExitStatus driveToEnd(Session& session, Duration timeout = defaultTimeout,
                      const std::vector<std::string>& watched = {}, bool* seen = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool pauseCut = false;
  while (std::chrono::steady_clock::now() < deadline) {
    ExitStatus status = session.waitForExit(Duration{20});
    if (seen != nullptr)
      for (const std::string& text : watched) *seen = *seen || shows(session, text);
    if (status.ended) return status;
    if (!pauseCut && session.find("Starting Lumarex 1.0...")) {
      session.send("x");
      pauseCut = true;
    } else if (session.find(kHitAnyKey)) {
      session.send("x");
    } else if (session.rowText(25).find("ynow =") != std::string::npos) {
      session.send("\x1b");
    }
  }
  return session.waitForExit(Duration{0});
}

// Peak memory of a running process in KiB (VmHWM), or -1.
long peakMemoryKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// The exit status an ending must give: 0 when the credits came (the document was viewed
// to Esc), 1 after a message or an error report.
ExitStatus statusOfEnding(const Session& session) {
  return ExitStatus::exitCode(shows(session, kCredits) ? 0 : 1);
}

// One run of a hostile case: the viewer with these arguments ends on its own or when
// driven, with the status of its ending, the terminal restored and, when given, one of
// the texts shown.
void expectCleanEnding(Session& session, const std::vector<std::string>& anyOf,
                       Duration timeout = defaultTimeout) {
  bool found = false;
  ExitStatus status = driveToEnd(session, timeout, anyOf, &found);
  EXPECT_EQ(status, statusOfEnding(session)) << session.dump();
  if (!status.ended) return;
  EXPECT_TRUE(session.terminalRestored());
  if (anyOf.empty()) return;
  std::string wanted;
  for (const std::string& text : anyOf) wanted += "\n  \"" + text + "\"";
  EXPECT_TRUE(found) << "none of these on the screen:" << wanted << "\n" << session.dump();
}

// Every ending a hostile document can have: the view (then the credits) or a report.
const std::vector<std::string> kAnyEnding = {
    std::string(kCredits), report("Illegal function call"), report("Overflow"),
    report("Subscript out of range"), report("Out of string space"), report("Input past end of file")};

// A file of `size` bytes made by a generator writing one block at a time, so that no
// test holds a large document in memory.
std::string writeStreamed(const TempDir& dir, std::string_view name, std::int64_t size,
                          const std::function<void(std::string& block, std::int64_t offset)>& fill) {
  const std::string path = dir.file(name);
  std::ofstream out(path, std::ios::binary);
  std::string block;
  for (std::int64_t offset = 0; offset < size; offset += static_cast<std::int64_t>(block.size())) {
    block.assign(static_cast<std::size_t>(std::min<std::int64_t>(size - offset, 1 << 20)), '\0');
    fill(block, offset);
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  return path;
}

// ---------------------------------------------------------------------------------
// Documents.

struct DocumentCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> anyOf;
};

std::string lines(int count, std::string_view text = "\xcftext") {
  std::string out;
  for (int i = 0; i < count; ++i) out += std::string(text) + "\r\n";
  return out;
}

TEST(ReliabilityDocuments, SmallHostileDocumentsEndWithTheirReport) {
  const std::vector<DocumentCase> cases = {
      {"empty", "", {std::string(kMissingFile)}},
      {"only byte 26", "\x1a", {report("Input past end of file")}},
      {"byte 26 before the count ends", "{3\x1a}\r\n", {report("Subscript out of range")}},
      {"count {0}", "{0}\r\n" + lines(2), {report("Subscript out of range")}},
      {"count {}", "{}\r\n" + lines(2), {report("Subscript out of range")}},
      {"count {abc}", "{abc}\r\n" + lines(2), {report("Subscript out of range")}},
      {"count {-4}", "{-4}\r\n" + lines(2), {report("Subscript out of range")}},
      {"count {-32769}", "{-32769}\r\n", {report("Overflow")}},
      {"count {32768}", "{32768}\r\n", {report("Overflow")}},
      {"count {1E300}", "{1E300}\r\n", {report("Overflow")}},
      {"count {&HFFFFFFFF}", "{&HFFFFFFFF}\r\n" + lines(2), kAnyEnding},
      {"count of a thousand digits", "{" + std::string(1000, '9') + "}\r\n", {report("Overflow")}},
      {"a lone brace", "{\r\n", {report("Illegal function call")}},
      {"a space before the count", " {12}\r\n" + lines(12), {report("Subscript out of range")}},
      {"count {2.5} gives 2 lines", "{2.5}\r\n" + lines(2), {std::string(kCredits)}},
      {"count 32,767 with 3 lines", "{32767}\r\n" + lines(3), {report("Input past end of file")}},
      {"line feeds only", "{2}\n\xcf" "a\n\xcf" "b\n", {report("Input past end of file")}},
      {"only NUL bytes", std::string(4096, '\0'), {report("Input past end of file")}},
      // A line is a text of the store: its colour byte counts towards the 32,767.
      {"a line one past the longest text", "{1}\r\n\xcf" + std::string(32767, 'x') + "\r\n",
       {report("Out of string space")}},
      {"a line of the longest text", "{1}\r\n\xcf" + std::string(32766, 'x') + "\r\n", {std::string(kCredits)}},
      {"count 32,767 of empty lines", "{32767}\r\n" + lines(32767, ""), {std::string(kCredits)}},
      {"a colour byte below 200", "{1}\r\nHi\r\n", {report("Illegal function call")}},
  };
  TempDir dir;
  int index = 0;
  for (const DocumentCase& c : cases) {
    Case record("hostile documents", c.name);
    const std::string path = dir.write("doc" + std::to_string(++index) + ".txt", c.bytes);
    Session session(viewing({path}));
    expectCleanEnding(session, c.anyOf);
  }
}

TEST(ReliabilityDocuments, SixtyFourMebibytesOfRandomBytesEndCleanly) {
  Case record("hostile documents", "64 MiB of random bytes");
  TempDir dir;
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  const std::string path = writeStreamed(dir, "random.bin", 64 << 20, [&](std::string& block, std::int64_t) {
    for (char& c : block) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      c = static_cast<char>(state >> 56);
    }
  });
  Session session(viewing({path}));
  expectCleanEnding(session, kAnyEnding);
}

// A single line with no line end, 100 MiB long: error 14 as the line passes the longest
// text, with memory bounded far below the file's size.
TEST(ReliabilityDocuments, AHundredMebibyteLineIsOutOfStringSpaceWithMemoryBounded) {
  Case record("hostile documents", "100 MiB line of text");
  TempDir dir;
  constexpr std::int64_t size = 100ll << 20;
  const std::string path = writeStreamed(dir, "line.txt", size, [](std::string& block, std::int64_t offset) {
    std::fill(block.begin(), block.end(), 'x');
    if (offset == 0) block.replace(0, 6, "{1}\r\n\xcf");
  });
  Session session(viewing({path}));
  ASSERT_TRUE(session.waitForTextAnywhere(kHitAnyKey, Duration{60000}));
  const long peak = peakMemoryKiB(session.pid());
  record.note("peak memory " + std::to_string(peak / 1024) + " MiB");
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, 96 * 1024) << "peak memory in KiB, for a file of " << size / 1024 << " KiB";
  expectCleanEnding(session, {report("Out of string space")});
}

// NUL bytes never reach a line and take nothing of the text store, however many: lines
// that hold more of them than the store has room for (holes of a sparse file) load as
// their other bytes, with memory bounded far below the file's size.
TEST(ReliabilityDocuments, LinesFullOfNulBytesLoadAsTheirOtherBytes) {
  struct NulCase {
    const char* name;
    std::int64_t nuls;   // in the middle of the first line
    bool lineEndAfter;   // the file ends with the first line's NULs when false
  };
  for (const NulCase& c : {NulCase{"70 MiB of NUL bytes inside a line", 70ll << 20, true},
                           NulCase{"100 MiB of NUL bytes ending the file", 100ll << 20, false}}) {
    Case record("hostile documents", c.name);
    TempDir dir;
    const std::string head = c.lineEndAfter ? "{2}\r\n\xcfone " : "{1}\r\n\xcfone ";
    const std::string path = dir.write("nuls.txt", head);
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(head.size() + static_cast<std::size_t>(c.nuls))), 0);
    if (c.lineEndAfter) std::ofstream(path, std::ios::binary | std::ios::app) << "two\r\n\xcfthree\r\n";
    Session session(viewing({path}));
    ASSERT_TRUE(session.waitForTextAnywhere("Starting Lumarex 1.0..."));
    session.send("x");
    ASSERT_TRUE(session.waitForTextAt(3, 2, c.lineEndAfter ? "one two" : "one", Duration{60000})) << c.name;
    if (c.lineEndAfter) {
      EXPECT_EQ(session.textAt(4, 2, 5), "three") << c.name;
    }
    const long peak = peakMemoryKiB(session.pid());
    record.note("peak memory " + std::to_string(peak / 1024) + " MiB");
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 96 * 1024) << "peak memory in KiB, for " << c.nuls / 1024 << " KiB of NULs";
    expectCleanEnding(session, {std::string(kCredits)});
  }
}

// Every byte value as the colour byte of the first line, and as the first and the last
// character of the count line: the view or a report, never anything else.
class ReliabilityEveryByte : public ::testing::TestWithParam<int> {};

TEST_P(ReliabilityEveryByte, InEveryPositionEndsCleanly) {
  TempDir dir;
  const int first = GetParam() * 32;
  for (int value = first; value < first + 32; ++value) {
    const char byte = static_cast<char>(value);
    struct Position {
      const char* name;
      std::string document;
    };
    const Position positions[] = {
        {"colour byte", "{2}\r\n" + std::string(1, byte) + "text\r\n\xcf" "second\r\n"},
        {"count line start", std::string(1, byte) + "2}\r\n" + lines(2)},
        {"count line end", "{2" + std::string(1, byte) + "\r\n" + lines(2)},
        {"inside the count", "{1" + std::string(1, byte) + "}\r\n" + lines(20)},
    };
    for (const Position& p : positions) {
      Case record("hostile documents", "byte " + std::to_string(value) + " as " + p.name);
      const std::string path = dir.write("doc.txt", p.document);
      Launch launch = viewing({path});
      Session session(launch);
      std::vector<std::string> endings = kAnyEnding;
      endings.emplace_back(kMissingFile);  // the whole file may end at byte 26 or the count
      expectCleanEnding(session, endings);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Bytes, ReliabilityEveryByte, ::testing::Range(0, 8),
                         [](const ::testing::TestParamInfo<int>& one) {
                           return "From" + std::to_string(one.param * 32);
                         });

// ---------------------------------------------------------------------------------
// Containers appended to a copy of the viewer.

constexpr std::int32_t kInt32Max = 2147483647;
constexpr std::int32_t kInt32Min = -2147483647 - 1;

const std::string kDocument = "{3}\r\n\xcf" "First line\r\n\xcf" "Second line\r\n\xcf" "Third line\r\n";

struct Piece {
  std::string name;
  std::string data;
  // Stored values that replace the true ones when set.
  std::optional<std::int32_t> position;
  std::optional<std::int32_t> size;
  // A stored position this many bytes before the end of the finished file.
  std::optional<std::int32_t> positionFromEnd;
};

struct Layout {
  std::vector<Piece> pieces;
  std::optional<std::string> magic;            // replaces "Inlaystore"
  std::optional<int> entryCount;               // replaces the true count
  std::optional<std::int32_t> directoryShift;  // added to the true directory position
  std::optional<std::int32_t> directoryPosition;  // replaces it
};

// The viewer's image, the pieces' data, their directory and the trailer, as laid out by
// lumarex-pack but with the stored values the layout overrides.
std::string hostileViewer(const TempDir& dir, const std::string& name, const Layout& layout) {
  std::string file = readFile(viewerBinary());
  std::size_t total = file.size() + 20 * layout.pieces.size() + 15;
  for (const Piece& piece : layout.pieces) total += piece.data.size();
  std::string directory;
  for (const Piece& piece : layout.pieces) {
    auto position = static_cast<std::int32_t>(file.size() + 1);
    if (piece.position) position = *piece.position;
    if (piece.positionFromEnd) position = static_cast<std::int32_t>(total) - *piece.positionFromEnd + 1;
    file += piece.data;
    directory += directoryEntry(piece.name, position,
                                piece.size.value_or(static_cast<std::int32_t>(piece.data.size())));
  }
  auto directoryPosition = static_cast<std::int32_t>(file.size() + 1);
  file += directory;
  if (layout.directoryShift) directoryPosition += *layout.directoryShift;
  if (layout.directoryPosition) directoryPosition = *layout.directoryPosition;
  std::string trailer = containerTrailer(
      static_cast<std::uint8_t>(layout.entryCount.value_or(static_cast<int>(layout.pieces.size()))),
      directoryPosition);
  if (layout.magic) trailer.replace(0, 10, *layout.magic);
  return dir.write(name, file + trailer, 0755);
}

Piece nameEntry(std::string name) { return {"FILE_ID.DIZ", name + "\r\n", {}, {}, {}}; }
Piece documentEntry(std::string name = "DOC.TXT", std::string data = kDocument) {
  return {std::move(name), std::move(data), {}, {}, {}};
}

// The usual pair with one stored value of the document's entry or of FILE_ID.DIZ changed.
Layout withDocument(std::function<void(Piece& name, Piece& document)> change = nullptr) {
  Layout layout{{nameEntry("DOC.TXT"), documentEntry()}, {}, {}, {}, {}};
  if (change) change(layout.pieces[0], layout.pieces[1]);
  return layout;
}

struct ContainerCase {
  const char* name;
  Layout layout;
  std::vector<std::string> anyOf;
};

std::string generalRoute(int code, int line) {
  return "ERROR!:  " + std::to_string(code) + " Line:  " + std::to_string(line) + " ";
}

void runContainerCases(const std::vector<ContainerCase>& cases) {
  TempDir dir;
  int index = 0;
  for (const ContainerCase& c : cases) {
    Case record("hostile containers", c.name);
    const std::string viewer = hostileViewer(dir, "viewer" + std::to_string(++index), c.layout);
    Launch launch;
    launch.program = viewer;
    Session session(launch);
    expectCleanEnding(session, c.anyOf, Duration{60000});
    unlink(viewer.c_str());
  }
}

TEST(ReliabilityContainers, TrailersAndDirectoriesOutOfShape) {
  const std::string noContainer(kInvalidFile);  // the command-line road, with no argument
  Layout wrongMagic = withDocument();
  wrongMagic.magic = "Inlaystorf";
  Layout upperMagic = withDocument();
  upperMagic.magic = "INLAYSTORE";
  Layout noEntries = withDocument();
  noEntries.entryCount = 0;
  Layout oneEntry = withDocument();
  oneEntry.entryCount = 1;  // FILE_ID.DIZ only: the document is not in the directory
  Layout allEntries = withDocument();
  allEntries.entryCount = 255;  // entries past the directory: the trailer, then zeros
  auto atDirectory = [](std::int32_t position) {
    Layout layout = withDocument();
    layout.directoryPosition = position;
    return layout;
  };
  Layout inTrailer = withDocument();
  inTrailer.directoryShift = 2 * 20 + 3;
  Layout partlyPast = withDocument();
  partlyPast.directoryShift = 2 * 20 + 10;  // the first entry starts 5 bytes before the end
  Layout past = withDocument();
  past.directoryShift = 2 * 20 + 15 + 100;
  runContainerCases({
      {"magic wrong in its last byte", wrongMagic, {noContainer}},
      {"magic in upper case", upperMagic, {noContainer}},
      {"entry count 0", noEntries, {noContainer}},
      {"entry count 1 of 2", oneEntry, {"Couldn't find DOC.TXT in "}},
      {"entry count 255 of 2", allEntries, {std::string(kCredits)}},
      {"directory position 0", atDirectory(0), {report("Bad record number")}},
      {"directory position -1", atDirectory(-1), {report("Bad record number")}},
      {"directory position INT32_MIN", atDirectory(kInt32Min), {report("Bad record number")}},
      {"directory position INT32_MAX", atDirectory(kInt32Max), {noContainer}},
      {"directory position 1", atDirectory(1), {noContainer}},
      {"directory inside the trailer", inTrailer, {noContainer}},
      {"directory partly past the end", partlyPast, {noContainer}},
      {"directory past the end", past, {noContainer}},
  });
}

TEST(ReliabilityContainers, EntryPositionsAndSizesOutOfShape) {
  auto nameAt = [](std::int32_t position) {
    return withDocument([position](Piece& name, Piece&) { name.position = position; });
  };
  auto nameSized = [](std::int32_t size) {
    return withDocument([size](Piece& name, Piece&) { name.size = size; });
  };
  auto documentAt = [](std::int32_t position) {
    return withDocument([position](Piece&, Piece& document) { document.position = position; });
  };
  auto documentSized = [](std::int32_t size) {
    return withDocument([size](Piece&, Piece& document) { document.size = size; });
  };
  Layout overflowing = withDocument([](Piece&, Piece& document) {
    document.position = kInt32Max - 10;
    document.size = kInt32Max;
  });
  runContainerCases({
      {"name entry at position 0", nameAt(0), {report("Bad record number")}},
      {"name entry at position -1", nameAt(-1), {report("Bad record number")}},
      {"name entry at position INT32_MIN", nameAt(kInt32Min), {report("Bad record number")}},
      {"name entry at position INT32_MAX", nameAt(kInt32Max), {"Couldn't find "}},
      {"name entry of size 0", nameSized(0), {std::string(kInvalidFile)}},
      {"name entry of size -1", nameSized(-1), {std::string(kInvalidFile)}},
      {"name entry of size 1", nameSized(1), {generalRoute(5, 16)}},
      {"name entry of size INT32_MAX", nameSized(kInt32Max), {generalRoute(14, 14)}},
      {"document at position 0", documentAt(0), {generalRoute(63, 47)}},
      {"document at position -1", documentAt(-1), {generalRoute(63, 47)}},
      {"document at position INT32_MIN", documentAt(kInt32Min), {generalRoute(63, 47)}},
      {"document at position INT32_MAX", documentAt(kInt32Max), {report("Input past end of file")}},
      {"document of size 0", documentSized(0), {report("Input past end of file")}},
      {"document of size -1", documentSized(-1), {"Couldn't find Inlaystore Header."}},
      {"document of size -2", documentSized(-2), {"Couldn't find DOC.TXT in "}},
      {"document of size INT32_MIN", documentSized(kInt32Min), {report("Input past end of file")}},
      {"document of size INT32_MAX", documentSized(kInt32Max), {std::string(kCredits)}},
      // The entry reads as 2 GiB of NULs: they make no line at all.
      {"document position + size past 32 bits", overflowing, {report("Input past end of file")}},
      {"document inside the trailer",
       withDocument([](Piece&, Piece& document) { document.positionFromEnd = 15; }), kAnyEnding},
      {"document partly past the end",
       withDocument([](Piece&, Piece& document) { document.positionFromEnd = 10; }), kAnyEnding},
  });
}

TEST(ReliabilityContainers, NamesOutOfShape) {
  Layout twelve{{nameEntry("ABCDEFGHIJKL"), documentEntry("ABCDEFGHIJKL")}, {}, {}, {}, {}};
  Layout thirteen{{nameEntry("ABCDEFGHIJKLM"), documentEntry("ABCDEFGHIJKL")}, {}, {}, {}, {}};
  Layout duplicates{{nameEntry("DOC.TXT"), documentEntry("DOC.TXT", "{1}\r\n\xcf" "First copy\r\n"),
                     documentEntry("DOC.TXT", "{1}\r\n\xcf" "Second copy\r\n")}, {}, {}, {}, {}};
  Layout empty{{nameEntry(""), documentEntry("", "{1}\r\n\xcf" "Empty name\r\n")}, {}, {}, {}, {}};
  Layout spaces{{nameEntry("DOC.TXT"), documentEntry("DOC.TXT    ")}, {}, {}, {}, {}};
  Layout lowerCase{{nameEntry("doc.txt"), documentEntry("DOC.TXT")}, {}, {}, {}, {}};
  Layout controls{{nameEntry("\x1b[2J\x07\x9b"), documentEntry("DOC.TXT")}, {}, {}, {}, {}};
  runContainerCases({
      {"a 12-byte name with no NUL", twelve, {std::string(kCredits)}},
      {"a 13-byte name", thirteen, {generalRoute(5, 47)}},
      {"duplicate entries: the first wins", duplicates, {"First copy"}},
      {"an empty name", empty, {"Empty name"}},
      {"a name filled with spaces", spaces, {"Couldn't find DOC.TXT in "}},
      {"a name in lower case", lowerCase, {"Couldn't find doc.txt in "}},
      {"a name of control bytes", controls, {"Couldn't find "}},
  });
}

// A stored size far past the end is zero-filled by extending the staging file: a
// 2 GiB copy costs no time and no disk.
TEST(ReliabilityContainers, AHugeStoredSizeStagesCheaply) {
  Case record("hostile containers", "a 2 GiB stored size staged as a sparse file");
  TempDir dir;
  const std::string runtime = dir.file("run");
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  const std::string viewer = hostileViewer(
      dir, "viewer", withDocument([](Piece&, Piece& document) { document.size = kInt32Max; }));
  Launch launch;
  launch.program = viewer;
  launch.environment = {{"XDG_RUNTIME_DIR", runtime}};
  const auto start = std::chrono::steady_clock::now();
  Session session(launch);
  ASSERT_TRUE(session.waitForTextAnywhere("First line", Duration{60000}));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  record.note("shown after " + std::to_string(took.count()) + " ms");
  struct stat staged{};
  ASSERT_EQ(stat((runtime + "/lumarex/Lumarex.831").c_str(), &staged), 0);
  EXPECT_EQ(staged.st_size, kInt32Max);
  EXPECT_LT(staged.st_blocks * 512, 1 << 20) << "the zeros take no disk";
  expectCleanEnding(session, {std::string(kCredits)});
}

// ---------------------------------------------------------------------------------
// Random damage: a sound viewer-with-document and a sound document, with bytes changed
// at random (a fixed seed per run, named in the case) in the container's records and
// data or in the document's first lines. Whatever the damage, the run ends cleanly.

class ReliabilityMutations : public ::testing::TestWithParam<int> {};

// Changes a few bytes of text between from and its end: random values, the edge values
// of the fields and the line controls.
void damage(std::string& text, std::size_t from, std::mt19937& random) {
  static const char special[] = {'\0', '\x1a', '\r', '\n', '\xff', '\x7f', '\x80', '{', '}', '\xcf', ' '};
  const int changes = 1 + static_cast<int>(random() % 6);
  for (int i = 0; i < changes; ++i) {
    const std::size_t at = from + random() % (text.size() - from);
    switch (random() % 4) {
      case 0: text[at] = static_cast<char>(random()); break;
      case 1: text[at] = special[random() % sizeof special]; break;
      case 2: text[at] = static_cast<char>(text[at] ^ (1 << (random() % 8))); break;
      default: {
        // A whole 32-bit field set to an edge value, where it fits.
        static const std::int32_t edges[] = {0, -1, 1, kInt32Max, kInt32Min, 0x7fffff00};
        if (at + 4 <= text.size()) text.replace(at, 4, littleEndian32(edges[random() % 6]));
      }
    }
  }
}

TEST_P(ReliabilityMutations, DamagedContainersAndDocumentsEndCleanly) {
  TempDir dir;
  const std::string image = readFile(viewerBinary());
  const std::string sound = withContainer(image, {{"DOC.TXT", kDocument}, {"FILE_ID.DIZ", "DOC.TXT\r\n"}});
  const std::string document = documentText(numberedLines(30));
  // LUMAREX_MUTATION_RUNS raises the runs per shard for a longer hunt (at most 100,
  // so that the shards' seeds stay apart).
  const char* wanted = std::getenv("LUMAREX_MUTATION_RUNS");
  const int runs = std::clamp(wanted != nullptr ? std::atoi(wanted) : 20, 1, 100);
  for (int run = 0; run < runs; ++run) {
    const unsigned seed = static_cast<unsigned>(GetParam() * 100 + run);
    std::mt19937 random(seed);
    {
      Case record("hostile containers", "random damage, seed " + std::to_string(seed));
      std::string damaged = sound;
      damage(damaged, image.size(), random);
      Launch launch;
      launch.program = dir.write("viewer", damaged, 0755);
      Session session(launch);
      expectCleanEnding(session, {}, Duration{60000});
      unlink(launch.program.c_str());
    }
    {
      Case record("hostile documents", "random damage, seed " + std::to_string(seed));
      std::string damaged = document;
      damaged.resize(120);  // the count line and the first lines; the rest stays sound
      damage(damaged, 0, random);
      const std::string path = dir.write("doc.txt", damaged + document.substr(120));
      Session session(viewing({path}));
      expectCleanEnding(session, {}, Duration{60000});
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ReliabilityMutations, ::testing::Range(0, 6),
                         [](const ::testing::TestParamInfo<int>& one) {
                           return "From" + std::to_string(one.param * 100);
                         });

// ---------------------------------------------------------------------------------
// Paths that are no plain file.

TEST(ReliabilityPaths, NoPlainFileEndsWithAMessageOrIsReadToItsEnd) {
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string document = documentText(numberedLines(3));
  const std::string loop = dir.file("loop");
  ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
  struct PathCase {
    std::string name;
    std::string path;
    std::string expected;
    std::optional<std::string> feed = std::nullopt;  // a file written into the FIFO meanwhile
  };
  const std::vector<PathCase> cases = {
      {"a directory", dir.path(), std::string(kInvalidFile)},
      {"a FIFO whose writer writes nothing", fifo, std::string(kMissingFile), "/dev/null"},
      {"a FIFO fed a document", fifo, std::string(kCredits), dir.write("fed.txt", document)},
      {"a FIFO fed a document cut short", fifo, report("Input past end of file"),
       dir.write("cut.txt", document.substr(0, document.size() - 12))},
      {"the device /dev/null", "/dev/null", std::string(kMissingFile)},
      {"the terminal /dev/tty", "/dev/tty", std::string(kMissingFile)},
      {"a missing file", dir.file("missing"), std::string(kMissingFile)},
      {"a missing directory", dir.file("missing/doc.txt"), std::string(kInvalidFile)},
      {"a file used as a directory", dir.write("plain", document) + "/doc.txt", std::string(kInvalidFile)},
      {"a symlink loop", loop, std::string(kInvalidFile)},
      {"a name with spaces", dir.write("my document.txt", document), std::string(kCredits)},
      {"a name with tabs", dir.write("tab\tname.txt", document), std::string(kCredits)},
      {"a name with Latin-1 bytes", dir.write("d\xe9j\xe0.txt", document), std::string(kCredits)},
      {"a name in UTF-8", dir.write("\xe6\x96\x87\xe6\x9b\xb8.txt", document), std::string(kCredits)},
      {"a name of control bytes", dir.write("\x1b]0;x\x07\x9b" "2J.txt", document), std::string(kCredits)},
      {"a name of 255 bytes", dir.write(std::string(251, 'n') + ".txt", document), std::string(kCredits)},
      {"a name of 256 bytes", dir.path() + "/" + std::string(256, 'n'), std::string(kInvalidFile)},
      {"a path of 5000 bytes", dir.path() + std::string(5000, '/') + "x", std::string(kInvalidFile)},
  };
  for (const PathCase& c : cases) {
    Case record("hostile paths", c.name);
    Session session(c.feed ? shellLaunch("cat '" + *c.feed + "' > '" + c.path + "' & exec \"$LUMAREX\" '" + c.path + "'")
                           : viewing({c.path}));
    expectCleanEnding(session, {c.expected});
  }
}

// A file the user may not read. As root every file is readable, so the viewer then runs
// as the unprivileged user nobody (setpriv), which root's files are closed to.
TEST(ReliabilityPaths, AnUnreadableFileIsAnInvalidFile) {
  Case record("hostile paths", "an unreadable file");
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  const std::string path = dir.write("secret.txt", documentText(numberedLines(3)), 0000);
  Launch launch = viewing({path});
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) {
      record.skip("running as root without setpriv to drop to another user");
      GTEST_SKIP() << "running as root without setpriv to drop to another user";
    }
    launch.program = "/usr/bin/setpriv";
    launch.arguments = {"--reuid=65534", "--regid=65534", "--clear-groups", viewerBinary(), path};
    launch.privateRuntimeDirectory = false;
    launch.environment = {{"XDG_RUNTIME_DIR", std::nullopt}, {"HOME", "/nonexistent"}};
  }
  Session session(launch);
  expectCleanEnding(session, {std::string(kInvalidFile)});
}

// ---------------------------------------------------------------------------------
// Escape injection: every cell goes out through the glyph table.

// The output holds text, line controls and the viewer's own CSI and short escape
// sequences; no other control byte, no C1 control, no string sequence.
void expectNoRawBytes(const Session& session) {
  int faults = 0;
  for (const StreamPiece& piece : splitOutputStream(session.output())) {
    const bool lineControl = piece.kind == StreamPieceKind::control &&
                             (piece.bytes == "\r" || piece.bytes == "\n" || piece.bytes == "\b" ||
                              piece.bytes == "\a");
    const bool allowed = piece.kind == StreamPieceKind::text || lineControl ||
                         piece.kind == StreamPieceKind::csi || piece.kind == StreamPieceKind::escape;
    if (!allowed && ++faults <= 5) {
      ADD_FAILURE() << kindName(piece.kind) << " in the output, first byte "
                    << int{static_cast<unsigned char>(piece.bytes[0])} << ", " << piece.bytes.size() << " bytes";
    }
  }
  EXPECT_EQ(faults, 0);
}

// Every byte value in the lines' texts (but 13 and 26, which end a line and the file).
std::string everyByteDocument() {
  std::string text;
  for (int value = 0; value < 256; ++value)
    if (value != 13 && value != 26) text += static_cast<char>(value);
  std::string document = "{5}\r\n";
  for (std::size_t at = 0; at < text.size(); at += 60) document += "\xcf" + text.substr(at, 60) + "\r\n";
  return document;
}

TEST(ReliabilityEscapes, NoDocumentByteReachesTheTerminalRaw) {
  struct Locale {
    const char* name;
    const char* lang;
  };
  TempDir dir;
  const std::string path = dir.write("every byte \x1b]0;t\x07.txt", everyByteDocument());
  for (const Locale& locale : {Locale{"UTF-8 terminal", "C.UTF-8"}, Locale{"ASCII terminal", "C"}}) {
    Case record("escape injection", std::string("every byte value in the text, ") + locale.name);
    Launch launch = viewing({path});
    launch.environment = {{"LANG", std::string(locale.lang)}};
    Session session(launch);
    ASSERT_TRUE(session.waitForTextAt(25, 1, "ynow = 1 ")) << session.dump();
    session.sendKey(Key::pageDown);
    session.sendKey(Key::escape);
    EXPECT_TRUE(session.exitsWith(ExitStatus::exitCode(0)));
    expectNoRawBytes(session);
    EXPECT_TRUE(session.terminalRestored());
  }
}

TEST(ReliabilityEscapes, NoNameByteReachesTheTerminalRaw) {
  // The embedded document's name goes out in line mode: after staging as the last line
  // before the frame when its entry is there, in the message about it when it is not.
  // Names fit the 12-byte field, so the control bytes come a dozen at a time.
  std::vector<std::string> names;
  std::string controls;
  for (int value = 1; value < 32; ++value) controls += static_cast<char>(value);
  controls += '\x7f';
  for (int value = 0x80; value < 0xa0; ++value) controls += static_cast<char>(value);
  for (std::size_t at = 0; at < controls.size(); at += 12) names.push_back(controls.substr(at, 12));
  names.insert(names.end(), {"\x1b]0;title\x07", "\x1bP1$q\x1b\\", "\x1b_apc\x1b\\", "\x1b[2J\x1b[?1049h"});
  TempDir dir;
  int index = 0;
  for (const std::string& name : names) {
    for (const bool present : {true, false}) {
      ++index;
      Case record("escape injection", "embedded name " + std::to_string(index / 2 + 1) + " of control bytes, " +
                                          (present ? "entry present" : "entry missing"));
      Layout layout{{nameEntry(name), documentEntry(present ? name : "OTHER.TXT")}, {}, {}, {}, {}};
      Launch launch;
      launch.program = hostileViewer(dir, "viewer" + std::to_string(index), layout);
      Session session(launch);
      ExitStatus status = driveToEnd(session);
      EXPECT_EQ(status, ExitStatus::exitCode(present ? 0 : 1)) << session.dump();
      expectNoRawBytes(session);
      EXPECT_TRUE(session.terminalRestored());
      unlink(launch.program.c_str());
    }
  }
}

}  // namespace
}  // namespace lumarex::e2e
