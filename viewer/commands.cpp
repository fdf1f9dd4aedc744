// The viewer loop's pure decisions: key codes, the pointer tests and the four commands.
#include "viewer/commands.h"

namespace lumarex {

namespace {

// Truth values are -1 and 0 so that the command tests combine bitwise, every term
// evaluated.
constexpr std::int16_t truth(bool value) { return value ? std::int16_t{-1} : std::int16_t{0}; }

// The pointer tests' single-precision constants. The coordinate sum is converted exactly
// to float, divided and compared for exact equality; no quotient is truncated, so a
// coordinate between two cells' multiples never passes.
constexpr float kColumnDivisor = 4.0f;
constexpr float kRowDivisor = 8.0f;
constexpr float kArrowColumn = 80.0f;
constexpr float kDownArrowRow = 23.0f;
constexpr float kUpArrowRow = 3.0f;

float quotient(int sum, float divisor) { return static_cast<float>(sum) / divisor; }

}  // namespace

std::int16_t keyCodeOf(std::string_view keyText) {
  if (keyText.empty()) return 0;
  auto low = static_cast<unsigned char>(keyText[0]);
  auto high = static_cast<unsigned char>(keyText.size() > 1 ? keyText[1] : '\0');
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

std::int16_t onArrowColumn(std::int16_t pointerX) {
  return truth(quotient(pointerX + 4, kColumnDivisor) == kArrowColumn);
}

std::int16_t onDownArrowRow(std::int16_t pointerY) {
  return truth(quotient(pointerY + 8, kRowDivisor) == kDownArrowRow);
}

std::int16_t onUpArrowRow(std::int16_t pointerY) {
  return truth(quotient(pointerY + 8, kRowDivisor) == kUpArrowRow);
}

void applyCommands(ViewPosition& view, int n, std::int16_t keyCode, const PointerState& pointer) {
  const std::int16_t leftHeld = truth(pointer.leftButton != 0);
  const std::int16_t onColumn = onArrowColumn(pointer.pointerX);
  const int down = truth(keyCode == kKeyDown) | (leftHeld & onColumn & onDownArrowRow(pointer.pointerY));
  const int up = truth(keyCode == kKeyUp) | (leftHeld & onColumn & onUpArrowRow(pointer.pointerY));
  const int pageUp = truth(keyCode == kKeyPageUp);
  const int pageDown = truth(keyCode == kKeyPageDown);
  const int bottom = n - kPageStep;

  int ynow = view.ynow;
  if (down != 0) {
    // At the bottom position nothing changes and nothing is drawn.
    if (ynow < bottom) {
      ++ynow;
      view.redraw = 1;
    }
  } else if (up != 0) {
    if (ynow != 1) {
      --ynow;
      view.redraw = 1;
    }
  } else if (pageUp != 0) {
    ynow -= kPageStep;
    if (ynow < 1) ynow = 1;
    view.redraw = 1;
  } else if (pageDown != 0) {
    ynow = ynow + kPageStep < bottom ? ynow + kPageStep : bottom;
    if (ynow < 1) ynow = 1;
    view.redraw = 1;
  }
  view.ynow = static_cast<std::int16_t>(ynow);
}

bool isEscape(std::string_view keyText) { return keyText.size() == 1 && keyText[0] == kEscapeKey; }

}  // namespace lumarex
