// The container appended to the viewer's executable: its records, the name entry's
// name, and the lookup of one appended file by name.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
namespace lumarex {

inline constexpr std::string_view kContainerMagic = "Inlaystore";
inline constexpr int kTrailerSize = 15;
inline constexpr int kEntrySize = 20;
inline constexpr int kNameSize = 12;
// The entry that holds the embedded document's name, followed by CR LF.
inline constexpr std::string_view kDocumentNameEntry = "FILE_ID.DIZ";

struct ContainerTrailer {
  std::array<char, 10> magic{};
  std::uint8_t entryCount = 0;
  std::int32_t directoryPosition = 0;
};

struct DirectoryEntry {
  std::array<char, kNameSize> entryName{};
  std::int32_t dataPosition = 0;
  std::int32_t dataSize = 0;
};

// Record layouts, little-endian, read and written byte by byte.
ContainerTrailer decodeTrailer(const char* bytes);
DirectoryEntry decodeEntry(const char* bytes);
void encodeTrailer(const ContainerTrailer& trailer, char* bytes);
void encodeEntry(const DirectoryEntry& entry, char* bytes);

// Size of the first entry called name in the container at the end of the open file,
// which is left at the entry's first data byte; -1 without a container, -2 without
// such an entry.
std::int32_t findAppendedFile(const std::string& name, int fileNumber);

}  // namespace lumarex
