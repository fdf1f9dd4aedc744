// Whole containers as lumarex-pack makes them: packed files read back through the
// viewer's own lookup, re-packing, listing, extraction, entry names, and what a failure
// leaves behind. The tool's command line is tested end to end (tests/e2e/pack_test.cpp).
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "container/lookup.h"
#include "container/packing.h"
#include "platform/system/files.h"
#include "base/errors.h"
#include "tests/support/containers.h"
#include "tests/support/temp_dir.h"

namespace lumarex {
namespace {

// Packs small made-up files behind a fake 21-byte viewer in a temporary directory and checks the
// result through the viewer's lookup, the container listing and the raw bytes. Tests create inputs
// with file(), name outputs with path(), call packViewer and then read the output back. The
// refusal tests expect PackError and afterwards inspect the directory, because an old output must
// survive and a new one must not appear. Containers with wrong positions or sizes are built by
// hand and go straight to the listing reader. Positions inside a container count from 1, which
// explains the off-by-one look of many expected numbers.
std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  // A missing file and an empty one both come back as an empty string, so tests that care whether
  // a file exists ask access() or stat() instead.
  bytes << in.rdbuf();
  return bytes.str();
}

void writeWhole(const std::string& path, const std::string& bytes) {
  // The temporary stream is closed at the end of this statement, so the bytes are in the file
  // before a later call opens it. An existing file is emptied first.
  std::ofstream(path, std::ios::binary) << bytes;
}

// GoogleTest builds a new fixture object for each test, so no packed file is handed from one test
// to the next. The tests that compare whole directory listings rely on the directory starting
// empty.
class Packing : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    // The literal is split after \x7f because the E that follows is a hexadecimal digit and would
    // be read as part of the escape. The explicit length keeps the bytes behind the embedded NUL;
    // 21 counts the literal's own closing NUL as the last byte.
    viewer_ = file("lumarex", std::string("\x7f" "ELF viewer image\0\1\2", 21));
  }

  std::string file(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    writeWhole(path, bytes);
    return path;
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // What the viewer's lookup finds in the file: the entry's bytes, or its result.
  std::string lookUp(const std::string& container, const std::string& name) {
    const int number = freeFile();
    openFile(number, container, Access::readOnly);
    // The lookup must leave the file positioned on the entry's first byte, since the read below
    // starts there without a seek.
    const std::int32_t size = findAppendedFile(name, number);
    // A negative result becomes text such as "<-2>", so a test can compare found bytes and failed
    // lookups with the same kind of expectation.
    std::string data = size < 0 ? "<" + std::to_string(size) + ">" : std::string(static_cast<std::size_t>(size), '?');
    if (size >= 0) readBytes(number, data.data(), data.size());
    closeFile(number);
    return data;
  }

  // Names are sorted because readdir promises no order; byte order puts capitals before small
  // letters, hence "LOGO.BIN" before "lumarex". Only "." and ".." are dropped, so a leftover
  // hidden file would show up too.
  std::vector<std::string> directoryListing() const {
    std::vector<std::string> names;
    DIR* folder = opendir(dir_.c_str());
    while (const dirent* entry = readdir(folder)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
  }

  ContainerListing listingOf(const std::string& container) {
    const int fd = open(container.c_str(), O_RDONLY);
    ContainerListing listing = readContainer(fd, container);
    close(fd);
    return listing;
  }

  testing::TempDir temp_{"lumarex-packing"};
  std::string dir_;
  std::string viewer_;
};

TEST_F(Packing, PackedFilesReadBackThroughTheViewersLookup) {
  const std::string document = file("Guide.txt", "{2}\n\xC8one\n\xC9two\n");
  const std::string extra = file("LOGO.BIN", std::string("\0\1\2\3", 4));
  packViewer(viewer_, {{"Guide.txt", document}, {"LOGO.BIN", extra}}, path("out"));

  const std::string packed = readWhole(path("out"));
  EXPECT_EQ(packed.substr(0, 21), readWhole(viewer_)) << "the viewer's image comes first, unchanged";
  // The packer adds this entry itself: the name of the first input followed by CR LF. It is listed
  // last, which makes three entries out of two inputs.
  EXPECT_EQ(lookUp(path("out"), "FILE_ID.DIZ"), "Guide.txt\r\n");
  EXPECT_EQ(lookUp(path("out"), "Guide.txt"), readWhole(document));
  EXPECT_EQ(lookUp(path("out"), "LOGO.BIN"), readWhole(extra));
  EXPECT_EQ(lookUp(path("out"), "GUIDE.TXT"), "<-2>") << "names keep their case";

  const ContainerListing listing = listingOf(path("out"));
  ASSERT_TRUE(listing.present);
  EXPECT_EQ(listing.imageLength, 21);
  ASSERT_EQ(listing.entries.size(), 3u);
  EXPECT_EQ(listing.entries[0].name, "Guide.txt");
  // The image fills positions 1 to 21, so the first packed file starts at 22.
  EXPECT_EQ(listing.entries[0].position, 22) << "positions count from the first byte of the file";
  EXPECT_EQ(listing.entries[1].name, "LOGO.BIN");
  EXPECT_EQ(listing.entries[2].name, "FILE_ID.DIZ");
  EXPECT_EQ(packed.substr(packed.size() - kTrailerSize, 11), std::string("Inlaystore\x03", 11));

  struct stat info{};
  ASSERT_EQ(stat(path("out").c_str(), &info), 0);
  // The fixture writes the viewer through an ofstream, which creates files without execute
  // permission, so the bit must come from packing.
  EXPECT_TRUE(info.st_mode & S_IXUSR) << "the packed viewer is executable";
  EXPECT_EQ(directoryListing(), (std::vector<std::string>{"Guide.txt", "LOGO.BIN", "lumarex", "out"}))
      << "no temporary file is left beside the output";
}

TEST_F(Packing, RepackingReplacesTheContainer) {
  // The first document is longer than the second, so bytes left over from it would show in the
  // size check. Its literal is split because the f of "first" would extend the \xC8 escape.
  const std::string first = file("FIRST.TXT", "{1}\n\xC8" "first document, rather long\n");
  const std::string second = file("SECOND.TXT", "{1}\n\xC8short\n");
  packViewer(viewer_, {{"FIRST.TXT", first}}, path("once"));
  packViewer(path("once"), {{"SECOND.TXT", second}}, path("twice"));
  // Packing in place: the output is the viewer that is read.
  packViewer(path("twice"), {{"SECOND.TXT", second}}, path("twice"));

  const std::string packed = readWhole(path("twice"));
  EXPECT_EQ(packed.substr(0, 21), readWhole(viewer_));
  // The 12 is the length of "SECOND.TXT" plus CR LF, the content of the added name entry; that
  // entry and the document account for the two directory entries.
  EXPECT_EQ(packed.size(), 21 + readWhole(second).size() + 12 + 2 * kEntrySize + kTrailerSize)
      << "exactly one container, no trace of the first";
  // A search from the start first meets the marker in the trailer, so no earlier trailer survives
  // inside the file.
  EXPECT_EQ(packed.find("Inlaystore"), packed.size() - kTrailerSize);
  EXPECT_EQ(lookUp(path("twice"), "FIRST.TXT"), "<-2>");
  EXPECT_EQ(lookUp(path("twice"), "FILE_ID.DIZ"), "SECOND.TXT\r\n");
  EXPECT_EQ(lookUp(path("twice"), "SECOND.TXT"), readWhole(second));
}

TEST_F(Packing, ExtractedEntriesAreByteIdentical) {
  std::string binary;
  // As 7 is odd, each run of 256 steps yields every byte value once, and 70000 bytes take the
  // entry past what a 16-bit length could hold.
  for (int i = 0; i < 70000; ++i) binary += static_cast<char>(i * 7 % 256);
  const std::string document = file("DOC.TXT", "{1}\n\xC8text\n");
  const std::string data = file("DATA.BIN", binary);
  packViewer(viewer_, {{"DOC.TXT", document}, {"DATA.BIN", data}}, path("packed"));

  extractEntry(path("packed"), "DATA.BIN", path("copy.bin"));
  EXPECT_EQ(readWhole(path("copy.bin")), binary);
  extractEntry(path("packed"), "FILE_ID.DIZ", path("name"));
  EXPECT_EQ(readWhole(path("name")), "DOC.TXT\r\n");
  EXPECT_THROW(extractEntry(path("packed"), "doc.txt", path("none")), PackError);
  EXPECT_THROW(extractEntry(viewer_, "DOC.TXT", path("none")), PackError) << "no container";
  EXPECT_EQ(access(path("none").c_str(), F_OK), -1);
}

TEST_F(Packing, EntryNames) {
  struct Case {
    std::string name;
    bool usable;
  };
  // The limits are eight characters before the dot and three after it. An empty extension passes
  // ("NAME."), an empty base does not (".TXT"), and a second dot, a slash or a control character
  // is refused.
  const std::vector<Case> cases = {
      {"README.TXT", true},  {"readme.txt", true},   {"ABCDEFGH.TXT", true}, {"NOEXT", true},
      {"A.B", true},         {"ABCDEFGH", true},     {"ABCDEFGHI.TXT", false}, {"ABCDEFGH.TEXT", false},
      {"ABCDEFGHIJ", false}, {"A.B.C", false},       {".TXT", false},        {"", false},
      {"TAB\tX.TXT", false}, {"LINE\nX.T", false},   {"A/B.TXT", false},     {"NAME.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("name \"" + c.name + "\"");
    EXPECT_EQ(entryNameProblem(c.name).empty(), c.usable) << entryNameProblem(c.name);
  }
}

TEST_F(Packing, RefusalsLeaveNoOutput) {
  const std::string document = file("DOC.TXT", "{1}\n\xC8text\n");
  const std::string other = file("OTHER.TXT", "x");
  struct Case {
    const char* what;
    std::string viewer;
    std::vector<PackInput> inputs;
  };
  const std::vector<Case> cases = {
      {"a missing document", viewer_, {{"GONE.TXT", path("GONE.TXT")}}},
      {"a missing viewer", path("no-viewer"), {{"DOC.TXT", document}}},
      {"a directory as document", viewer_, {{"SUB", "/tmp"}}},
      {"two files of one name", viewer_, {{"DOC.TXT", document}, {"DOC.TXT", other}}},
      {"a file called FILE_ID.DIZ", viewer_, {{"DOC.TXT", document}, {"FILE_ID.DIZ", other}}},
      {"a name too long for the field", viewer_, {{"DOCUMENTS.TXT", document}}},
      {"nothing to pack", viewer_, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written anew in each round, so a case that spoiled the output could not affect the next one.
    writeWhole(path("out"), "the old output");
    EXPECT_THROW(packViewer(c.viewer, c.inputs, path("out")), PackError);
    EXPECT_EQ(readWhole(path("out")), "the old output") << "the output is untouched";
    EXPECT_EQ(directoryListing(), (std::vector<std::string>{"DOC.TXT", "OTHER.TXT", "lumarex", "out"}));
  }
}

TEST_F(Packing, SizesBeyondTheSignedFieldsAreRefused) {
  // Sparse files: the size is refused before a byte is copied.
  const std::string huge = path("HUGE.BIN");
  // 0x7FFFFFF0 is 15 below the largest signed 32-bit value, and the 21-byte viewer with the
  // 10-byte document already takes 31.
  ASSERT_EQ(truncate(file("HUGE.BIN", "").c_str(), 0x7FFFFFF0), 0);
  const std::string document = file("DOC.TXT", "{1}\n\xC8text\n");
  EXPECT_THROW(packViewer(viewer_, {{"DOC.TXT", document}, {"HUGE.BIN", huge}}, path("out")), PackError);
  EXPECT_EQ(access(path("out").c_str(), F_OK), -1);

  // Here the viewer and the data alone still fit, with 42 bytes to spare, so the refusal has to
  // count what is written after them.
  ASSERT_EQ(truncate(huge.c_str(), 0x7FFFFFC0), 0);
  EXPECT_THROW(packViewer(viewer_, {{"HUGE.BIN", huge}}, path("out")), PackError)
      << "the directory and trailer no longer fit";
}

TEST_F(Packing, DamagedContainersAreNamedNotGuessedAt) {
  auto trailer = [](int count, std::int32_t directory) {
    return testing::containerTrailer(static_cast<std::uint8_t>(count), directory);
  };
  auto entry = [](std::int32_t position, std::int32_t size) { return testing::directoryEntry("A", position, size); };
  const std::string image = "0123456789";
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The image is 10 bytes, so whatever follows it starts at position 11. In the last case the sum
  // would wrap to -2 in 32 bits and slip under an upper limit, so it needs wider arithmetic.
  const std::vector<Case> cases = {
      {"directory position 0", image + trailer(0, 0)},
      {"directory past the trailer", image + trailer(2, 11)},
      {"data position 0", image + entry(0, 1) + trailer(1, 11)},
      {"negative size", image + entry(1, -1) + trailer(1, 11)},
      {"data running into the trailer", image + entry(20, 20) + trailer(1, 11)},
      {"position and size overflowing 32 bits", image + entry(0x7FFFFFFF, 0x7FFFFFFF) + trailer(1, 11)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeWhole(path("damaged"), c.bytes);
    EXPECT_THROW(listingOf(path("damaged")), PackError);
  }
  // The counterpart that must be accepted: data at 11 to 14, directory at 15, and an image length
  // of 10 because the data begins right behind it.
  writeWhole(path("sound"), image + "DATA" + entry(11, 4) + trailer(1, 15));
  const ContainerListing sound = listingOf(path("sound"));
  EXPECT_TRUE(sound.present);
  EXPECT_EQ(sound.imageLength, 10);
  // A file with no trailer is not an error: it is reported as having no container, and its whole
  // length counts as image.
  writeWhole(path("plain"), image);
  EXPECT_FALSE(listingOf(path("plain")).present);
  EXPECT_EQ(listingOf(path("plain")).imageLength, 10);
}

}  // namespace
}  // namespace lumarex
