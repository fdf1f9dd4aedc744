// The loader: document lines trimmed and split into colour and text, the errors it
// stops with (all reported at line 47), the text store's accounting, and the document
// file read once, only as far as needed, and closed again.
#include "document/loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "document/line_splitter.h"
#include "document/line_tables.h"
#include "platform/system/files.h"
#include "base/errors.h"
#include "tests/unit/break_in_child.h"
#include "tests/unit/document/byte_sources.h"
#include "tests/support/temp_dir.h"

namespace lumarex {
namespace {

using testing::fromBytes;
using testing::repeated;
using testing::shown;

class Loader : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = temp_.path();
    checkpoint(0);
  }
  void TearDown() override { closeAllFiles(); }

  std::string pathOf(const std::string& name) const { return folder_ + "/" + name; }

  std::string writeDocument(const std::string& name, const std::string& bytes) const {
    std::string path = pathOf(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // The error that loading the file ends with (0 for none); the error's line too. The
  // path is the view path, whose bytes the text store holds beside the document's name.
  int loadFile(const std::string& path, int* line = nullptr) {
    try {
      loadDocument(path, tables, documentName.size() + path.size());
    } catch (const ProgramError& error) {
      if (line != nullptr) *line = error.line;
      return error.code;
    }
    return 0;
  }

  int loadBytes(const std::string& bytes, int* line = nullptr) {
    LineSplitter splitter(fromBytes(bytes));
    try {
      loadLines(splitter, tables, documentName.size());
    } catch (const ProgramError& error) {
      if (line != nullptr) *line = error.line;
      return error.code;
    }
    return 0;
  }

  testing::TempDir temp_{"lumarex-loader"};
  std::string folder_;
  LineTables tables;         // what the loads fill
  std::string documentName;  // the run's other text in the store besides the view path
};

struct LineCase {
  std::string line;
  int colour;
  std::string text;
};

TEST_F(Loader, TrimsSpacesThenSplitsOffTheColourByte) {
  const std::vector<LineCase> cases = {
      {"", 0, ""},
      {"   ", 0, ""},
      {"\xCF", 7, ""},
      {"\xCF   ", 7, ""},
      {"\xCF  Hello  ", 7, "  Hello"},
      {"  \xCFHi", 7, "Hi"},
      {"  \xCF  a b  ", 7, "  a b"},
      {"Hi", -128, "i"},
      {"\xC8text", 0, "text"},
      {"\xE7x", 31, "x"},
      {"\xFFx", 55, "x"},
      {"\x01x", -199, "x"},
      {"\tHi", -191, "Hi"},
      {"\xCF\tHi\t", 7, "\tHi\t"},
      {"\xD7" "a\nb", 15, "a\nb"},
      {" \n ", -190, ""},
      {"\xCF" + std::string(kMaxTextLength - 1, 'w'), 7, std::string(kMaxTextLength - 1, 'w')},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE("document line \"" + shown(c.line) + "\"");
    ASSERT_EQ(loadBytes("{1}\r\n" + c.line + "\r\n"), 0);
    EXPECT_EQ(tables.colour(1), c.colour);
    EXPECT_EQ(tables.text(1), c.text);
  }
}

TEST_F(Loader, TakesTheAnnouncedLinesAndIgnoresTheRest) {
  const std::string path = writeDocument(
      "three.txt", "{3}\r\n\xCE" "first\r\n\r\n\xCCthird\r\n\xCF" "fourth\r\nand more");
  ASSERT_EQ(loadFile(path), 0);
  const LineTables& lines = tables;
  ASSERT_EQ(lines.upperBound(), 3);
  EXPECT_EQ(lines.colour(1), 6);
  EXPECT_EQ(lines.text(1), "first");
  EXPECT_EQ(lines.colour(2), 0);
  EXPECT_EQ(lines.text(2), "");
  EXPECT_EQ(lines.colour(3), 4);
  EXPECT_EQ(lines.text(3), "third");
}

TEST_F(Loader, ReadsTheLastLineWithoutALineEnd) {
  ASSERT_EQ(loadBytes("{2}\r\n\xCF" "a\r\xCF" "b"), 0);
  EXPECT_EQ(tables.text(1), "a");
  EXPECT_EQ(tables.text(2), "b");
}

TEST_F(Loader, ReadsLinesOnlyAsFarAsTheCountGoes) {
  // An endless line after the announced ones is never read.
  std::string head = "{2}\r\n\xCF" "a\r\n\xCF" "b\r\n";
  auto tail = repeated('x');
  bool headGiven = false;
  LineSplitter splitter([&](char* out, std::size_t count) -> std::size_t {
    if (headGiven) return tail(out, count);
    headGiven = true;
    head.copy(out, head.size());
    return head.size();
  });
  ASSERT_NO_THROW(loadLines(splitter, tables, 0));
  EXPECT_EQ(splitter.bytesTaken(), head.size());
  EXPECT_EQ(tables.text(2), "b");
}

struct FailureCase {
  std::string bytes;
  int error;
};

TEST_F(Loader, StopsWithTheErrorOfTheFaultAtLine47) {
  const std::string longLine(kMaxTextLength + 1, 'x');
  const std::vector<FailureCase> cases = {
      {"", kInputPastEndOfFile},
      {"\x1a", kInputPastEndOfFile},
      {"\x1a{1}\r\n\xCFx\r\n", kInputPastEndOfFile},
      {std::string("\0\0\0", 3), kInputPastEndOfFile},
      {"{1}", kInputPastEndOfFile},
      {"{1}\r\n", kInputPastEndOfFile},
      {"{3}\r\n\xCF" "a\r\n\xCF" "b\r\n", kInputPastEndOfFile},
      {"{3}\r\n\xCF" "a\r\n\xCF" "b\r\n\x1a\xCF" "c\r\n", kInputPastEndOfFile},
      {"{32767}\r\n\xCF" "a\r\n\xCF" "b\r\n\xCF" "c", kInputPastEndOfFile},
      // Line feeds alone end no line: the whole file is the count line.
      {"{2}\n\xCF" "a\n\xCF" "b\n", kInputPastEndOfFile},
      {"\r\n\xCF" "a\r\n", kIllegalFunctionCall},
      {"{\r\n\xCF" "a\r\n", kIllegalFunctionCall},
      {"{40000}\r\n", kOverflow},
      {"{0}\r\n", kSubscriptOutOfRange},
      {"{1}\r\n" + longLine + "\r\n", kOutOfStringSpace},
      {"{" + longLine + "}\r\n", kOutOfStringSpace},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE("document \"" + shown(c.bytes.substr(0, 40)) + "\"");
    checkpoint(0);
    int line = -1;
    EXPECT_EQ(loadBytes(c.bytes, &line), c.error);
    EXPECT_EQ(line, 47);
  }
}

TEST_F(Loader, FileErrorsAreReportedAtLine47Too) {
  mkdir(pathOf("folder").c_str(), 0755);
  const std::vector<std::pair<std::string, int>> cases = {
      {pathOf("missing.txt"), kFileNotFound},
      {pathOf("no-such-folder/missing.txt"), kPathNotFound},
      {pathOf("folder"), kPathFileAccessError},
      {"", kBadFileName},
  };
  for (const auto& [path, error] : cases) {
    SCOPED_TRACE("document path \"" + path + "\"");
    checkpoint(0);
    int line = -1;
    EXPECT_EQ(loadFile(path, &line), error);
    EXPECT_EQ(line, 47);
  }
}

TEST_F(Loader, ClosesTheDocumentFileAfterLoadingAndAfterAFailure) {
  ASSERT_EQ(freeFile(), 1);
  ASSERT_EQ(loadFile(writeDocument("good.txt", "{1}\r\n\xCFok\r\n")), 0);
  EXPECT_EQ(freeFile(), 1);
  ASSERT_EQ(loadFile(writeDocument("short.txt", "{5}\r\n\xCFok\r\n")), kInputPastEndOfFile);
  EXPECT_EQ(freeFile(), 1);
}

TEST_F(Loader, CountsTheLiveTextsInTheStore) {
  documentName = "DOC.TXT";
  const std::string path = writeDocument("count.txt", "{3}\r\n\xCF  abc  \r\n    \r\n\xCF" "defg\r\n");
  ASSERT_EQ(loadFile(path), 0);
  EXPECT_EQ(tables.textBytes(), 9u);
  EXPECT_EQ(textStoreFree(tables, documentName.size() + path.size()),
            static_cast<std::int64_t>(kTextStoreCapacity - 9 - 7 - path.size()));
}

TEST_F(Loader, RunsOutOfStringSpaceWhenTheTextsPassTheFreeBytes) {
  // The name takes all but ten bytes of the store.
  documentName.assign(kTextStoreCapacity - 10, 'n');
  EXPECT_EQ(loadBytes("{2}\r\n\xCF" "12345\r\n\xCF" "67890\r\n"), 0);
  EXPECT_EQ(textStoreFree(tables, documentName.size()), 0);
  int line = -1;
  EXPECT_EQ(loadBytes("{2}\r\n\xCF" "12345\r\n\xCF" "678901\r\n", &line), kOutOfStringSpace);
  EXPECT_EQ(line, 47);
}

TEST_F(Loader, RunsOutOfStringSpaceWhenTheDocumentFillsTheStore) {
  // Lines of the longest text: the store holds 2,048 of them, not 2,049.
  const std::string line = "\xCF" + std::string(kMaxTextLength - 1, 'x') + "\r\n";
  auto body = testing::cycled(line, 3000 * line.size());
  std::string head = "{3000}\r\n";
  bool headGiven = false;
  LineSplitter splitter([&](char* out, std::size_t count) -> std::size_t {
    if (headGiven) return body(out, count);
    headGiven = true;
    head.copy(out, head.size());
    return head.size();
  });
  try {
    loadLines(splitter, tables, 0);
    ADD_FAILURE() << "a document larger than the store loaded";
  } catch (const ProgramError& error) {
    EXPECT_EQ(error.code, kOutOfStringSpace);
    EXPECT_EQ(tables.textBytes(), 2048 * (kMaxTextLength - 1));
  }
}

// Bytes this process has read from files so far.
long long bytesReadByThisProcess() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

TEST_F(Loader, HugeLineFailsFastWithoutBeingRead) {
  // 100 MiB of one line, written in pieces.
  const std::string path = pathOf("huge.txt");
  {
    std::ofstream out(path, std::ios::binary);
    out << "{1}\r\n\xCF";
    const std::string piece(1 << 20, 'x');
    for (int i = 0; i < 100; ++i) out << piece;
  }
  const long long before = bytesReadByThisProcess();
  EXPECT_EQ(loadFile(path), kOutOfStringSpace);
  if (before < 0) GTEST_SKIP() << "no read counters in /proc/self/io";
  EXPECT_LT(bytesReadByThisProcess() - before, 1 << 20);
}

TEST_F(Loader, EndlessNulsOfADeviceAreReadUntilABreak) {
  const testing::ChildEnding ending = testing::runWithBreakAt(1000, [&] { loadFile("/dev/zero"); });
  EXPECT_EQ(ending.how, "break");
}

TEST_F(Loader, NulsInsideALineCountForNothing) {
  // 100 MiB of NULs behind a started line (a sparse file), and a line with 70 MiB of
  // them inside: both past the text store's capacity, neither holds a byte of it.
  const std::string sparse = writeDocument("sparse.txt", "{1}\r\n\xCF" "a");
  ASSERT_EQ(truncate(sparse.c_str(), 100 << 20), 0);
  EXPECT_EQ(loadFile(sparse), 0);
  EXPECT_EQ(tables.text(1), "a");

  const std::string inside = writeDocument("inside.txt", "{2}\r\n\xCFone " + std::string(70u << 20, '\0') + "two\r\n\xCFthree\r\n");
  EXPECT_EQ(loadFile(inside), 0);
  EXPECT_EQ(tables.text(1), "one two");
  EXPECT_EQ(tables.text(2), "three");
}

// Ctrl+Break during a long load is acted on within a short piece of work wherever the
// load is: in a stream of NULs (read a buffer at a time), and on the fast road through
// the mapped file (a batch at a time), also when its lines are long.
TEST_F(Loader, ABreakDuringALongLoadStopsItAtOnce) {
  struct BreakCase {
    const char* name;
    std::string path;
    int lines;
  };
  std::string longLines = "{2000}\r\n";
  for (int i = 0; i < 2000; ++i) longLines += "\xCF" + std::string(30000, 'x') + "\r\n";
  const std::string nuls = writeDocument("nuls.txt", "{2}\r\n\xCF" "a");
  ASSERT_EQ(truncate(nuls.c_str(), 100 << 20), 0);
  std::ofstream(nuls, std::ios::binary | std::ios::app) << "\r\n\xCFlast\r\n";
  const BreakCase cases[] = {
      {"100 MiB of NULs inside a line", nuls, 2},
      {"2000 lines of 30,000 bytes", writeDocument("long.txt", longLines), 2000},
  };
  for (const BreakCase& c : cases) {
    const testing::ChildEnding ending = testing::runWithBreakAt(
        5, [&] { loadFile(c.path); }, [&] { return tables.text(c.lines).empty() ? "not loaded" : "loaded"; });
    EXPECT_EQ(ending.how, "break") << c.name;
    EXPECT_EQ(ending.details, "not loaded") << c.name << ": the last line";
  }
}

TEST_F(Loader, FifoWithoutAWriterEndsAtOnce) {
  const std::string path = pathOf("fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // In a child, so that a loader that blocks cannot hang the tests.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 0;
    try {
      loadDocument(path, tables, path.size());
    } catch (const ProgramError& error) {
      code = error.code;
    }
    _exit(code);
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      FAIL() << "loading a FIFO blocked";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kInputPastEndOfFile);
}

TEST_F(Loader, FileLoadsAsItsBytesDoWithNulsAnywhere) {
  // The file is read in place up to its first NUL and from the file after it: the same
  // lines as the bytes give through the stream, wherever the NUL falls.
  const std::string line = "\xCF" + std::string(90, 'l') + "  \r\n";
  for (const std::size_t nulAt : {std::size_t{6}, std::size_t{200}, std::size_t{5000}, std::size_t{70000}, std::size_t{0}}) {
    std::string bytes = "{1000}\r\n";
    for (int i = 0; i < 1000; ++i) bytes += line;
    if (nulAt != 0) bytes.insert(nulAt, std::string("\0\0", 2));
    SCOPED_TRACE("NULs at " + std::to_string(nulAt));
    ASSERT_EQ(loadBytes(bytes), 0);
    const LineTables streamed = tables;
    ASSERT_EQ(loadFile(writeDocument("nuls.txt", bytes)), 0);
    ASSERT_EQ(tables.upperBound(), 1000);
    for (int i = 1; i <= 1000; ++i) {
      ASSERT_EQ(tables.text(i), streamed.text(i)) << "line " << i;
      ASSERT_EQ(tables.colour(i), streamed.colour(i)) << "line " << i;
    }
    EXPECT_EQ(tables.textBytes(), streamed.textBytes());
  }
}

TEST_F(Loader, TextsOutliveTheDocumentFileOnceDetached) {
  // The viewer detaches the texts after its first view; a document file shortened or
  // rewritten after that changes nothing it shows (and reading never faults).
  std::string bytes = "{3000}\r\n";
  for (int i = 1; i <= 3000; ++i) bytes += "\xCF" "line " + std::to_string(i) + "\r\n";
  const std::string path = writeDocument("changing.txt", bytes);
  ASSERT_EQ(loadFile(path), 0);
  tables.detachHeldBytes();
  ASSERT_EQ(truncate(path.c_str(), 0), 0);
  writeDocument("changing.txt", std::string(bytes.size(), 'z'));
  for (int i = 1; i <= 3000; ++i) ASSERT_EQ(tables.text(i), "line " + std::to_string(i)) << "line " << i;
}

}  // namespace
}  // namespace lumarex
