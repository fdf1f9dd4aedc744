// Fuzz target: the container lookup over an in-memory file. The input is the whole
// file (an executable's image with or without a container at its end). Every name in
// its directory is looked up, and the empty name, a 12-byte name and FILE_ID.DIZ too;
// each entry found is copied into a bounded memory sink, as staging copies it. Also the
// packing tool's reader of whole containers. Errors raised through ProgramError or
// PackError are expected outcomes; a crash, a sanitizer report or a hang is a finding.
// Not here: writing containers, staging to a real file.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "container/lookup.h"
#include "container/packing.h"
#include "platform/system/files.h"
#include "base/errors.h"

namespace {

using namespace lumarex;

// How much of one entry is copied into the sink: enough to cross the end of any
// input many times over, little enough that a stored size of 2 GiB costs nothing.
constexpr std::int64_t kSinkLimit = 64 * 1024;

using fuzzing::finding;

using fuzzing::MemoryFile;

std::int32_t int32At(const std::uint8_t* bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[i];
  return static_cast<std::int32_t>(value);
}

// A record of the input at a 0-based offset, the part past the end read as zeros.
template <std::size_t N>
std::array<std::uint8_t, N> recordAt(const std::uint8_t* data, std::size_t size, std::int64_t offset) {
  std::array<std::uint8_t, N> record{};
  for (std::size_t i = 0; i < N; ++i) {
    const std::int64_t at = offset + static_cast<std::int64_t>(i);
    if (at >= 0 && at < static_cast<std::int64_t>(size)) record[i] = data[at];
  }
  return record;
}

// The container as the rules read it, worked out here independently of the lookup.
struct Expected {
  bool magic = false;
  std::int32_t directoryPosition = 0;
  int entryCount = 0;
  std::vector<DirectoryEntry> entries;
};

Expected expectedContainer(const std::uint8_t* data, std::size_t size) {
  Expected expected;
  if (size < static_cast<std::size_t>(kTrailerSize)) return expected;
  const std::uint8_t* trailer = data + size - kTrailerSize;
  expected.magic = std::memcmp(trailer, kContainerMagic.data(), kContainerMagic.size()) == 0;
  if (!expected.magic) return expected;
  expected.entryCount = trailer[10];
  expected.directoryPosition = int32At(trailer + 11);
  if (expected.directoryPosition <= 0) return expected;
  for (int i = 0; i < expected.entryCount; ++i) {
    const std::int64_t offset = std::int64_t{expected.directoryPosition} - 1 + std::int64_t{kEntrySize} * i;
    const auto bytes = recordAt<kEntrySize>(data, size, offset);
    expected.entries.push_back(decodeEntry(reinterpret_cast<const char*>(bytes.data())));
  }
  return expected;
}

std::string nameOf(const DirectoryEntry& entry) {
  const auto end = std::find(entry.entryName.begin(), entry.entryName.end(), '\0');
  return std::string(entry.entryName.begin(), end);
}

// The first stored entry whose 12-byte name equals the name filled with NULs.
const DirectoryEntry* firstMatch(const Expected& expected, const std::string& name) {
  std::array<char, kNameSize> key{};
  std::copy(name.begin(), name.end(), key.begin());
  for (const DirectoryEntry& entry : expected.entries)
    if (entry.entryName == key) return &entry;
  return nullptr;
}

// Copies up to kSinkLimit bytes of the found entry, in staging's block size; what lies
// past the end of the file must read as zeros.
void copyIntoSink(int number, std::int32_t size, std::int64_t position, const std::uint8_t* data,
                  std::size_t length) {
  static std::vector<char> sink(64 * 1024);
  std::int64_t copied = 0;
  const std::int64_t wanted = std::min<std::int64_t>(size, kSinkLimit);
  while (copied < wanted) {
    const auto count = static_cast<std::size_t>(std::min<std::int64_t>(wanted - copied, 64 * 1024));
    const std::size_t real = readBytes(number, sink.data(), count);
    if (real > count) finding("more bytes read than asked for");
    for (std::size_t i = 0; i < count; ++i) {
      const std::int64_t offset = position - 1 + copied + static_cast<std::int64_t>(i);
      const char want = offset < static_cast<std::int64_t>(length) ? static_cast<char>(data[offset]) : '\0';
      if (sink[i] != want) finding("copied byte differs from the file");
    }
    copied += static_cast<std::int64_t>(count);
  }
}

void lookUp(const MemoryFile& file, const std::string& name, const Expected& expected,
            const std::uint8_t* data, std::size_t size) {
  const int number = freeFile();
  openFile(number, file.path, Access::readOnly);
  try {
    const std::int32_t result = findAppendedFile(name, number);
    const std::int64_t position = filePosition(number);
    if (name.size() > static_cast<std::size_t>(kNameSize)) finding("a long name was looked up");
    if (!expected.magic) {
      if (result != -1) finding("no magic, yet not -1");
      if (position != static_cast<std::int64_t>(size) + 1) finding("-1 not left behind the trailer");
    } else if (const DirectoryEntry* match = firstMatch(expected, name)) {
      if (result != match->dataSize) finding("found size differs from the first match");
      if (position != match->dataPosition) finding("not left at the entry's data");
      if (result > 0) copyIntoSink(number, result, position, data, size);
    } else {
      if (result != -2) finding("no such entry, yet not -2");
      const std::int64_t behind = std::int64_t{expected.directoryPosition} + std::int64_t{kEntrySize} * expected.entryCount;
      if (position != behind) finding("-2 not left behind the directory");
    }
  } catch (const ProgramError& error) {
    if (error.line != 47) finding("lookup error not on line 47");
    if (error.code == kIllegalFunctionCall) {
      if (name.size() <= static_cast<std::size_t>(kNameSize)) finding("error 5 for a name that fits");
    } else if (error.code == kBadRecordNumber) {
      // A file shorter than a trailer, or a stored position of 0 or less.
      const DirectoryEntry* match = expected.magic ? firstMatch(expected, name) : nullptr;
      const bool badPosition = size < static_cast<std::size_t>(kTrailerSize) ||
                               (expected.magic && expected.directoryPosition <= 0) ||
                               (match != nullptr && match->dataPosition <= 0);
      if (!badPosition) finding("error 63 with every position sound");
    } else {
      finding("unexpected error code");
    }
  }
  closeFile(number);
}

// The packing tool's reader: refuses damaged containers with a message, copies the
// entries of sound ones.
void readWithPackingTool(const MemoryFile& file) {
  static const int sink = memfd_create("lookup-fuzz-sink", 0);
  const int fd = dup(file.fd);
  if (fd < 0) finding("dup failed");
  try {
    lseek(fd, 0, SEEK_SET);
    const ContainerListing listing = readContainer(fd, file.path);
    for (const StoredEntry& entry : listing.entries) {
      if (entry.size > (1 << 20)) continue;
      if (ftruncate(sink, 0) != 0 || lseek(sink, 0, SEEK_SET) != 0) finding("sink unusable");
      writeEntry(fd, file.path, entry, sink);
    }
  } catch (const PackError&) {
  }
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryFile file("lookup-fuzz");
  file.fill(data, size);
  const Expected expected = expectedContainer(data, size);

  std::vector<std::string> names = {"", "ABCDEFGHIJKL", "FILE_ID.DIZ", "ABCDEFGHIJKLM"};
  for (const DirectoryEntry& entry : expected.entries) {
    names.push_back(nameOf(entry));
    // The name as stored, all 12 bytes, NULs included: it matches only an exact record.
    names.emplace_back(entry.entryName.begin(), entry.entryName.end());
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  // Each lookup reads the whole directory again; beyond this many distinct names a
  // directory of random bytes only slows the search down.
  if (names.size() > 24) {
    names.resize(23);
    if (!expected.entries.empty()) names.push_back(nameOf(expected.entries.back()));
  }

  for (const std::string& name : names) lookUp(file, name, expected, data, size);
  readWithPackingTool(file);
  return 0;
}
