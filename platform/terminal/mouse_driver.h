// The emulated mouse driver: the DOS mouse interface's functions 0-3 answered from the
// terminal's mouse reports.
#pragma once

#include <cstdint>

namespace lumarex {

// One driver call: four 16-bit values in (function number first), four values out.
void callMouseDriver(std::int16_t& first, std::int16_t& second, std::int16_t& third,
                     std::int16_t& fourth);

// A mouse report from the terminal, in 80x25 screen cells (1-based, relative to where
// the screen is placed) with the buttons held after it (bit 0 left, bit 1 right).
void noteMouseReport(int column, int row, int buttons);

// True while a button is held: the viewer then needs periodic passes.
bool mouseButtonHeld();

}  // namespace lumarex
