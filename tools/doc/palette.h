// The sixteen colours as the VGA text mode shows them (console order: blue is 1, red 4),
// for drawing documents in other forms and for finding the nearest of them to a colour
// that a document cannot hold.
#pragma once

#include <array>
#include <cstdint>

namespace lumarex {

inline constexpr std::array<std::uint32_t, 16> kVgaPalette = {
    0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
    0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff,
};

}  // namespace lumarex
