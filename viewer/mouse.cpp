// The viewer's mouse access: the raw driver call and the operations built on it. The
// driver is the platform's emulated one (platform/terminal/mouse_driver.h); no machine-code call
// routine is needed to reach it, so none is built.
#include "viewer/mouse.h"

#include "platform/terminal/mouse_driver.h"

namespace lumarex {

namespace {
constexpr std::int16_t kReset = 0;
constexpr std::int16_t kShowPointer = 1;
constexpr std::int16_t kHidePointer = 2;
constexpr std::int16_t kPositionAndButtons = 3;
}  // namespace

void mouseDriver(std::int16_t& first, std::int16_t& second, std::int16_t& third,
                 std::int16_t& fourth) {
  callMouseDriver(first, second, third, fourth);
}

std::int16_t mouseDetect() {
  std::int16_t first = kReset, second = 0, third = 0, fourth = 0;
  mouseDriver(first, second, third, fourth);
  return first;
}

void mouseShow() {
  std::int16_t first = kShowPointer, second = 0, third = 0, fourth = 0;
  mouseDriver(first, second, third, fourth);
}

void mouseHide() {
  std::int16_t first = kHidePointer, second = 0, third = 0, fourth = 0;
  mouseDriver(first, second, third, fourth);
}

void mouseStatus(std::int16_t& pointerX, std::int16_t& pointerY, std::int16_t& leftButton,
                 std::int16_t& rightButton) {
  std::int16_t function = kPositionAndButtons;
  std::int16_t buttons = 0;
  mouseDriver(function, buttons, pointerX, pointerY);
  pointerX = static_cast<std::int16_t>(pointerX / 2);
  leftButton = (buttons & 1) != 0 ? std::int16_t{-1} : std::int16_t{0};
  rightButton = (buttons & 2) != 0 ? std::int16_t{-1} : std::int16_t{0};
}

}  // namespace lumarex
