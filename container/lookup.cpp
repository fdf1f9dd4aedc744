// The container's record layouts and findAppendedFile, the lookup of one appended file by
// name in the container at the end of an open file.
#include "container/lookup.h"

#include <algorithm>
#include <cstring>

#include "base/console_words.h"
#include "platform/system/files.h"
#include "base/errors.h"

namespace lumarex {

namespace {

// The lookup's own steps report this line number whichever step called it.
constexpr int kLookupLine = kRunLine;

std::int32_t readInt32(const char* bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return static_cast<std::int32_t>(value);
}

void writeInt32(std::int32_t value, char* bytes) {
  auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<char>(static_cast<unsigned char>(bits & 0xFFu));
    bits >>= 8;
  }
}

// The requested name filled up with NUL bytes to the width of a stored name.
std::array<char, kNameSize> searchKeyFor(const std::string& name) {
  if (name.size() > static_cast<std::size_t>(kNameSize)) raiseError(kIllegalFunctionCall);
  std::array<char, kNameSize> key{};
  std::copy(name.begin(), name.end(), key.begin());
  return key;
}

}  // namespace

ContainerTrailer decodeTrailer(const char* bytes) {
  ContainerTrailer trailer;
  std::memcpy(trailer.magic.data(), bytes, trailer.magic.size());
  trailer.entryCount = static_cast<std::uint8_t>(bytes[10]);
  trailer.directoryPosition = readInt32(bytes + 11);
  return trailer;
}

DirectoryEntry decodeEntry(const char* bytes) {
  DirectoryEntry entry;
  std::memcpy(entry.entryName.data(), bytes, entry.entryName.size());
  entry.dataPosition = readInt32(bytes + kNameSize);
  entry.dataSize = readInt32(bytes + kNameSize + 4);
  return entry;
}

void encodeTrailer(const ContainerTrailer& trailer, char* bytes) {
  std::memcpy(bytes, trailer.magic.data(), trailer.magic.size());
  bytes[10] = static_cast<char>(trailer.entryCount);
  writeInt32(trailer.directoryPosition, bytes + 11);
}

void encodeEntry(const DirectoryEntry& entry, char* bytes) {
  std::memcpy(bytes, entry.entryName.data(), entry.entryName.size());
  writeInt32(entry.dataPosition, bytes + kNameSize);
  writeInt32(entry.dataSize, bytes + kNameSize + 4);
}

std::int32_t findAppendedFile(const std::string& name, int fileNumber) {
  checkpoint(kLookupLine);
  const std::array<char, kNameSize> searchKey = searchKeyFor(name);

  // The trailer is always the last 15 bytes; a shorter file gives position 0 or less,
  // which the seek refuses.
  checkpoint(kLookupLine);
  seekTo(fileNumber, fileLength(fileNumber) - (kTrailerSize - 1));
  char trailerBytes[kTrailerSize];
  readBytes(fileNumber, trailerBytes, sizeof trailerBytes);
  const ContainerTrailer trailer = decodeTrailer(trailerBytes);
  if (!std::equal(trailer.magic.begin(), trailer.magic.end(), kContainerMagic.begin())) return -1;

  // Entries are read one after another from the stored position, as stored: entries
  // past the end of the file read as zeros and match no name.
  checkpoint(kLookupLine);
  seekTo(fileNumber, trailer.directoryPosition);
  for (int i = 1; i <= trailer.entryCount; ++i) {
    checkpoint(kLookupLine);
    char entryBytes[kEntrySize];
    readBytes(fileNumber, entryBytes, sizeof entryBytes);
    const DirectoryEntry entry = decodeEntry(entryBytes);
    if (entry.entryName == searchKey) {
      seekTo(fileNumber, entry.dataPosition);
      return entry.dataSize;
    }
  }
  return -2;
}

}  // namespace lumarex
