// The viewer loop's pure decisions: the key code of a polled key, the pointer tests on
// the scroll bar's arrows, the four scrolling commands and the Esc test. Nothing here
// draws, polls or touches the console.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/console_words.h"

namespace lumarex {

// Lines in the pane, and the lines one PgUp or PgDn moves.
inline constexpr int kPaneLines = 21;
inline constexpr int kPageStep = 20;

// The pointer state as mouseStatus leaves it; it keeps its values from pass to pass.
struct PointerState {
  std::int16_t pointerX = 0;     // driver's horizontal coordinate, halved
  std::int16_t pointerY = 0;     // driver's vertical coordinate
  std::int16_t leftButton = 0;   // -1 while held
  std::int16_t rightButton = 0;  // -1 while held; read, never acted on
};

// The loop's position in the document and whether the next pass must draw.
struct ViewPosition {
  std::int16_t ynow = 1;    // document line on the pane's first row
  std::int16_t redraw = 1;  // 1 when the next pass draws
};

// The 16-bit little-endian value of the key text's first two bytes (a NUL stands in
// for a missing second byte): an ordinary key gives its code, an extended key its scan
// code times 256. The empty text gives 0.
std::int16_t keyCodeOf(std::string_view keyText);

// The pointer tests, -1 or 0: the pointer on column 80, on row 23, on row 3.
std::int16_t onArrowColumn(std::int16_t pointerX);
std::int16_t onDownArrowRow(std::int16_t pointerY);
std::int16_t onUpArrowRow(std::int16_t pointerY);

// Carries out the first command that holds, in the order Down, Up, PgUp, PgDn, for a
// document of n lines. Any other key, and the pointer anywhere but on an arrow, does
// nothing.
void applyCommands(ViewPosition& view, int n, std::int16_t keyCode, const PointerState& pointer);

// True when the key text is exactly Esc: the loop ends after this pass.
bool isEscape(std::string_view keyText);

}  // namespace lumarex
