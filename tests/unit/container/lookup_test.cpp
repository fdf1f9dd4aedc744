// The container records and findAppendedFile over crafted containers in temporary
// files: results, errors with their codes and line number, and where the file is left.
// Writing whole containers is tested in packing_test.cpp.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "container/lookup.h"
#include "platform/system/files.h"
#include "base/errors.h"
#include "tests/support/containers.h"
#include "tests/support/temp_dir.h"

namespace lumarex {
namespace {

// Builds small container images in memory, writes each to a temporary file and checks what
// findAppendedFile returns, which error it raises and where it leaves the file position. Most
// tests go through lookUp, which opens the file, runs one search and gathers the ending in an
// Outcome; tests that read the data afterwards open the file themselves. Positions count from 1,
// an entry takes 20 bytes and the trailer the last 15. A result of -2 means the name was not
// found, and -1 that the trailer's magic did not match. The last test checks the byte layout of
// the two records directly.
constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();

using testing::AppendedFile;
using testing::containerTrailer;
using testing::directoryEntry;

std::string entryBytes(const std::string& name, std::int32_t position, std::int32_t size) {
  return directoryEntry(name, position, size);
}

// The count is stored in one byte, so a value above 255 would wrap: 256 would be written as 0. The
// position is written unchecked, which lets the tests store zero, negative or far too large ones.
std::string trailerBytes(int count, std::int32_t directoryPosition, std::string magic = "Inlaystore") {
  return containerTrailer(static_cast<std::uint8_t>(count), directoryPosition, magic);
}

// A file laid out the way lumarex-pack lays it: an image, the data of each file, the
// directory and the trailer, with positions from the first byte of the whole file.
std::string container(const std::string& image, const std::vector<AppendedFile>& files) {
  return testing::withContainer(image, files);
}

// A file holding the bytes for one lookup, in a folder of its own.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& bytes) : path_(folder_.write("container", bytes)) {}
  const std::string& path() const { return path_; }

 private:
  // Must stay declared before path_: members are initialised in this order, and path_ is made by
  // writing into this folder.
  testing::TempDir folder_{"lumarex-lookup"};
  std::string path_;
};

// What one lookup gave: its result and the 1-based position it left, or the error.
struct Outcome {
  // Set only when the lookup returned. After a ProgramError it stays empty, position stays 0 and
  // error is set instead.
  std::optional<std::int32_t> result;
  std::int64_t position = 0;
  std::optional<ProgramError> error;
};

Outcome lookUp(const std::string& fileBytes, const std::string& name) {
  // Lives until the function returns, so the file is closed before its folder object goes.
  TemporaryFile file(fileBytes);
  const int number = freeFile();
  openFile(number, file.path(), Access::readOnly);
  Outcome outcome;
  // Notes a caller's line that differs from the lookup's own, so the error tests can tell which of
  // the two an error carries.
  checkpoint(24);
  try {
    outcome.result = findAppendedFile(name, number);
    // Must be read before closeFile, and inside the try because it means something only after a
    // lookup that returned.
    outcome.position = filePosition(number);
  } catch (const ProgramError& error) {
    outcome.error = error;
  }
  closeFile(number);
  return outcome;
}

const std::string kImage = "MZ-viewer-image";  // 15 bytes

struct FoundCase {
  const char* what;
  std::string file;
  std::string name;
  std::int32_t result;
  std::int64_t position;  // where the file is left
};

TEST(FindAppendedFile, ResultsAndPositionLeft) {
  // The image fills positions 1 to 15, so the data starts at 16, 21 and 33 (sizes 5, 12 and 6) and
  // the directory at 39. A failed search reads all three entries and stops at 39 + 60 = 99.
  const std::string threeFiles =
      container(kImage, {{"README.TXT", "hello"}, {"FILE_ID.DIZ", "README.TXT\r\n"}, {"LAST.DOC", "tail!!"}});
  const std::string twelve = container(kImage, {{"ABCDEFGH.TXT", "twelve"}});
  const std::string duplicates = container(kImage, {{"SAME.TXT", "first"}, {"SAME.TXT", "second one"}});
  const std::string emptyEntry = container(kImage, {{"EMPTY.DOC", ""}, {"FILE_ID.DIZ", "X\r\n"}});
  const std::string spacePadded = kImage + "data" + entryBytes("SHORT       ", 16, 4) + trailerBytes(1, 20);
  const std::string noEntries = kImage + trailerBytes(0, 1);
  // The first 36 bytes are the image, one data byte and the single entry at 17. The new trailer
  // claims five entries, so the search runs on through the trailer and past the end of the file to
  // 17 + 100 = 117.
  const std::string countTooLarge = container(kImage, {{"ONE.TXT", "1"}}).substr(0, 36) + trailerBytes(5, 17);
  const std::string trailerOnly = trailerBytes(0, 1);
  // The directory position is 1, so the trailer is read as an entry too. Its 12 name bytes are
  // "Inlaystore" followed by the count byte 1 and the low position byte 1, so the name
  // "Inlaystore" does not match, and the position left is 1 + 20 = 21.
  const std::string trailerOnlyOneEntry = trailerBytes(1, 1);

  const std::vector<FoundCase> cases = {
      {"first entry", threeFiles, "README.TXT", 5, 16},
      {"middle entry", threeFiles, "FILE_ID.DIZ", 12, 21},
      {"last entry", threeFiles, "LAST.DOC", 6, 33},
      {"no such name, left behind the last entry read", threeFiles, "OTHER.TXT", -2, 39 + 60},
      {"lower case finds no upper-case entry", threeFiles, "file_id.diz", -2, 39 + 60},
      {"a name of 12 characters has no NUL", twelve, "ABCDEFGH.TXT", 6, 16},
      {"a prefix of a 12-character name", twelve, "ABCDEFGH.TX", -2, 42},
      {"two entries of one name: the first wins", duplicates, "SAME.TXT", 5, 16},
      {"an entry of size 0", emptyEntry, "EMPTY.DOC", 0, 16},
      {"a name filled with spaces matches no shorter name", spacePadded, "SHORT", -2, 40},
      {"count 0 with directory position 1", noEntries, "FILE_ID.DIZ", -2, 1},
      {"entries past the end read as zeros", countTooLarge, "FILE_ID.DIZ", -2, 17 + 100},
      {"a file of exactly 15 bytes", trailerOnly, "FILE_ID.DIZ", -2, 1},
      {"a 15-byte file whose directory is the trailer itself", trailerOnlyOneEntry, "Inlaystore", -2, 21},
  };
  for (const FoundCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome outcome = lookUp(c.file, c.name);
    // Has to be an ASSERT: the next line dereferences the result, which is empty after an error.
    ASSERT_FALSE(outcome.error.has_value()) << "error " << outcome.error->code;
    EXPECT_EQ(*outcome.result, c.result);
    EXPECT_EQ(outcome.position, c.position);
  }
}

TEST(FindAppendedFile, FoundEntryReadsAsItsData) {
  const std::string file =
      container(kImage, {{"A.TXT", "alpha"}, {"B.TXT", "bravo!"}, {"B.TXT", "shadowed"}});
  TemporaryFile temporary(file);
  const int number = freeFile();
  openFile(number, temporary.path(), Access::readOnly);
  const std::int32_t size = findAppendedFile("B.TXT", number);
  // The size must not be negative here: a result of -2 would turn into a huge length in the cast.
  // No seek is needed before the read, because a successful lookup leaves the file at the entry's
  // first data byte.
  std::string data(static_cast<std::size_t>(size), '?');
  readBytes(number, data.data(), data.size());
  closeFile(number);
  EXPECT_EQ(data, "bravo!");
}

TEST(FindAppendedFile, MagicComparedExactly) {
  const std::string body = container(kImage, {{"FILE_ID.DIZ", "A\r\n"}});
  const std::string withoutTrailer = body.substr(0, body.size() - kTrailerSize);
  // The only entry ends where the trailer began. With 15 image bytes, 3 data bytes and 20 entry
  // bytes that is 38 - 20 + 1 = 19, a correct position, so only the magic can make the lookup
  // fail.
  const auto directoryPosition = static_cast<std::int32_t>(withoutTrailer.size() - kEntrySize + 1);
  // The explicit length 10 keeps the bytes behind the embedded NUL; without it the string would
  // end at "Inlay".
  const std::vector<std::string> magics = {"inlaystore", "InlayStore", "Inlaystorf", "Jnlaystore",
                                           std::string("Inlay\0tore", 10)};
  for (const std::string& magic : magics) {
    SCOPED_TRACE(magic);
    const std::string file = withoutTrailer + trailerBytes(1, directoryPosition, magic);
    const Outcome outcome = lookUp(file, "FILE_ID.DIZ");
    ASSERT_FALSE(outcome.error.has_value());
    EXPECT_EQ(*outcome.result, -1);
    EXPECT_EQ(outcome.position, static_cast<std::int64_t>(file.size()) + 1) << "left just behind the trailer";
  }
  // The text is longer than a trailer, so it gives -1 and not the error that a file under 15 bytes
  // raises.
  const Outcome plainFile = lookUp("just some text that is no container at all", "FILE_ID.DIZ");
  EXPECT_EQ(plainFile.result, -1);
}

struct ErrorCase {
  const char* what;
  std::string file;
  std::string name;
  int code;
};

TEST(FindAppendedFile, Errors) {
  // A directory position below 1 fails even when the count is 0, and a data position below 1 fails
  // once its entry is found. In the last case the directory lies past the end, so the entry reads
  // as zeros: its name equals the empty name and its data position is 0.
  const std::vector<ErrorCase> cases = {
      {"a file of 14 bytes", trailerBytes(0, 1).substr(1), "FILE_ID.DIZ", kBadRecordNumber},
      {"an empty file", "", "FILE_ID.DIZ", kBadRecordNumber},
      {"a name of 13 characters", container(kImage, {{"ABCDEFGH.TXT", "x"}}), "ABCDEFGHI.TXT", kIllegalFunctionCall},
      {"count 0 with directory position 0", kImage + trailerBytes(0, 0), "FILE_ID.DIZ", kBadRecordNumber},
      {"directory position -1", kImage + trailerBytes(1, -1), "FILE_ID.DIZ", kBadRecordNumber},
      {"directory position INT32_MIN", kImage + trailerBytes(3, kMin32), "FILE_ID.DIZ", kBadRecordNumber},
      {"found entry's data position 0", kImage + entryBytes("A.TXT", 0, 5) + trailerBytes(1, 16), "A.TXT", kBadRecordNumber},
      {"found entry's data position INT32_MIN", kImage + entryBytes("A.TXT", kMin32, 5) + trailerBytes(1, 16), "A.TXT", kBadRecordNumber},
      {"the empty name meets an all-zero entry past the end, at position 0", kImage + trailerBytes(1, 1000), "", kBadRecordNumber},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome outcome = lookUp(c.file, c.name);
    ASSERT_TRUE(outcome.error.has_value()) << "result " << outcome.result.value_or(0);
    EXPECT_EQ(outcome.error->code, c.code);
    EXPECT_EQ(outcome.error->line, 47) << "the lookup's own line number, not the caller's";
  }
}

TEST(FindAppendedFile, OverlongNameFailsBeforeTheFileIsTouched) {
  checkpoint(6);
  try {
    findAppendedFile("THIRTEEN.CHAR", 200);  // no file is open under that number
    FAIL() << "no error";
  } catch (const ProgramError& error) {
    EXPECT_EQ(error.code, kIllegalFunctionCall);
    EXPECT_EQ(error.line, 47);
  }
}

// Size and data position are not compared with the file's length: any size comes back unchanged,
// and any position from 1 up is where the file is left. A stored size of -1 therefore cannot be
// told from a missing magic by the result alone.
TEST(FindAppendedFile, StoredValuesPassedOnAsTheyAre) {
  struct Case {
    const char* what;
    std::int32_t position;
    std::int32_t size;
  };
  const std::vector<Case> cases = {
      {"size INT32_MAX", 16, kMax32},
      {"size INT32_MIN", 16, kMin32},
      {"size -1 reads like no container", 16, -1},
      {"position INT32_MAX, far past the end", kMax32, 3},
      {"position inside the trailer", 40, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The image and "data" take 19 bytes, so the entry is at 20 and the trailer at 40, the
    // position that the last case points to.
    const std::string file = kImage + "data" + entryBytes("A.TXT", c.position, c.size) + trailerBytes(1, 20);
    const Outcome outcome = lookUp(file, "A.TXT");
    ASSERT_FALSE(outcome.error.has_value());
    EXPECT_EQ(*outcome.result, c.size);
    EXPECT_EQ(outcome.position, c.position);
  }
  // A directory position far past the end: every entry reads as zeros.
  const Outcome farDirectory = lookUp(kImage + trailerBytes(2, kMax32), "A.TXT");
  EXPECT_EQ(farDirectory.result, -2);
  // The sum is 2147483687, beyond 32 bits signed, so it has to be formed in 64 bits.
  EXPECT_EQ(farDirectory.position, std::int64_t{kMax32} + 2 * kEntrySize);
}

TEST(FindAppendedFile, StalePositionsAreUsedAsStored) {
  const std::string original = container(kImage, {{"DOC.TXT", "document"}});
  // Bytes inserted in front: the trailer is still found, the rest read where it was.
  // The stored directory position now points 5 bytes into the data in front of it.
  const Outcome shifted = lookUp("12345" + original, "DOC.TXT");
  // The stored position is 24, but the directory has moved to 29. The 12 name bytes read there are
  // "ument" from the data and then "DOC.TXT", which do not equal the name sought.
  EXPECT_EQ(shifted.result, -2) << "the directory is read from its old, stale position";

  // Bytes inserted between the directory and the data: the directory is still right,
  // but the data is read from the old place.
  std::string inserted = original;
  inserted.insert(kImage.size(), "XYZ");
  // Image 15, inserted bytes 3 and data 8 put the directory at 27. The trailer is rewritten to say
  // so, while the entry still gives 16 for data that now starts at 19; reading 8 bytes from 16
  // yields "XYZ" and the first five letters.
  const std::int32_t shiftedDirectory = static_cast<std::int32_t>(kImage.size() + 3 + 8 + 1);
  inserted.replace(inserted.size() - kTrailerSize, kTrailerSize, trailerBytes(1, shiftedDirectory));
  TemporaryFile second(inserted);
  const int other = freeFile();
  openFile(other, second.path(), Access::readOnly);
  const std::int32_t found = findAppendedFile("DOC.TXT", other);
  std::string stale(static_cast<std::size_t>(found), '?');
  readBytes(other, stale.data(), stale.size());
  closeFile(other);
  EXPECT_EQ(found, 8);
  EXPECT_EQ(stale, "XYZdocum");
}

TEST(ContainerRecords, LittleEndianFieldsAtTheirOffsets) {
  DirectoryEntry entry;
  const std::string name = "FILE_ID.DIZ";
  // Copies 11 characters into a field of 12; the check below expects the untouched last byte to be
  // NUL.
  std::copy(name.begin(), name.end(), entry.entryName.begin());
  entry.dataPosition = 0x01020304;
  entry.dataSize = -2;
  char bytes[kEntrySize];
  encodeEntry(entry, bytes);
  EXPECT_EQ(std::string(bytes, 12), std::string("FILE_ID.DIZ\0", 12));
  EXPECT_EQ(std::string(bytes + 12, 4), std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(std::string(bytes + 16, 4), std::string("\xFE\xFF\xFF\xFF", 4));
  const DirectoryEntry back = decodeEntry(bytes);
  EXPECT_EQ(back.entryName, entry.entryName);
  EXPECT_EQ(back.dataPosition, entry.dataPosition);
  EXPECT_EQ(back.dataSize, entry.dataSize);

  ContainerTrailer record;
  std::copy(kContainerMagic.begin(), kContainerMagic.end(), record.magic.begin());
  // The largest count one byte holds; it must come back as 255 and not as a negative number.
  record.entryCount = 255;
  record.directoryPosition = kMin32;
  std::string trailer(kTrailerSize, '\0');
  encodeTrailer(record, trailer.data());
  EXPECT_EQ(trailer, trailerBytes(255, kMin32)) << "the program's encoder and the test's agree";
  EXPECT_EQ(trailer.substr(0, 10), "Inlaystore");
  EXPECT_EQ(static_cast<unsigned char>(trailer[10]), 255u);
  // INT32_MIN is 0x80000000, so with the low byte first its only set bit lands in the last byte of
  // the trailer.
  EXPECT_EQ(trailer.substr(11), std::string("\x00\x00\x00\x80", 4));
  const ContainerTrailer decoded = decodeTrailer(trailer.data());
  EXPECT_EQ(decoded.entryCount, 255);
  EXPECT_EQ(decoded.directoryPosition, kMin32);
}

}  // namespace
}  // namespace lumarex
