// The viewer's whole access to the mouse: the raw driver call and the four operations
// built on it.
#pragma once

#include <cstdint>

namespace lumarex {

void mouseDriver(std::int16_t& first, std::int16_t& second, std::int16_t& third,
                 std::int16_t& fourth);
std::int16_t mouseDetect();
void mouseShow();
void mouseHide();
void mouseStatus(std::int16_t& pointerX, std::int16_t& pointerY, std::int16_t& leftButton,
                 std::int16_t& rightButton);

}  // namespace lumarex
