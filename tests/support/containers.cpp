// Inlaystore containers byte by byte.
#include "tests/support/containers.h"

namespace lumarex::testing {

// The cast to unsigned makes the shifts work on the two's complement bits, so -2 comes out as FE
// FF FF FF and 0x01020304 as 04 03 02 01.
std::string littleEndian32(std::int32_t value) {
  auto bits = static_cast<std::uint32_t>(value);
  std::string bytes(4, '\0');
  for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFFu);
  return bytes;
}

std::string directoryEntry(std::string_view name, std::int32_t dataPosition, std::int32_t dataSize) {
  std::string entry(name.substr(0, 12));
  entry.resize(12, '\0');
  return entry + littleEndian32(dataPosition) + littleEndian32(dataSize);
}

std::string containerTrailer(std::uint8_t entryCount, std::int32_t directoryPosition,
                             std::string_view magic) {
  // A damaged magic of any length still fills 10 bytes, so the count stays at offset 10 and the
  // position at 11.
  std::string trailer(magic.substr(0, 10));
  trailer.resize(10, '\0');
  return trailer + static_cast<char>(entryCount) + littleEndian32(directoryPosition);
}

std::string withContainer(std::string image, const std::vector<AppendedFile>& files) {
  std::string directory;
  for (const AppendedFile& file : files) {
    // Taken before the data is appended, so size() + 1 is the file's first byte: after a 100-byte
    // image, a 5-byte file sits at 101 and the next at 106.
    auto position = static_cast<std::int32_t>(image.size() + 1);
    image += file.data;
    directory += directoryEntry(file.name, position, static_cast<std::int32_t>(file.data.size()));
  }
  auto directoryPosition = static_cast<std::int32_t>(image.size() + 1);
  image += directory;
  image += containerTrailer(static_cast<std::uint8_t>(files.size()), directoryPosition);
  return image;
}

}  // namespace lumarex::testing
