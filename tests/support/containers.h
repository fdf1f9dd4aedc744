// Inlaystore containers written byte by byte, apart from the program's own encoder, so
// that a test of the lookup or the packer does not trust the code it tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumarex::testing {

// A signed 32-bit little-endian field.
std::string littleEndian32(std::int32_t value);

// A 20-byte directory entry: the name (cut or filled with NUL to 12 bytes), the
// 1-based data position and the size.
std::string directoryEntry(std::string_view name, std::int32_t dataPosition, std::int32_t dataSize);

// The 15-byte trailer: the magic (10 bytes, "Inlaystore" unless a test damages it), the
// entry count, the directory's 1-based position.
std::string containerTrailer(std::uint8_t entryCount, std::int32_t directoryPosition,
                             std::string_view magic = "Inlaystore");

struct AppendedFile {
  std::string name;
  std::string data;
};

// The image followed by the files' data back to back, their directory and the trailer,
// every position counted from the first byte of the result, as lumarex-pack lays it out.
std::string withContainer(std::string image, const std::vector<AppendedFile>& files);

}  // namespace lumarex::testing
