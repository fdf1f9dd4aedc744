// The emulated mouse driver: functions 0-3 of the DOS mouse interface, answered from the
// pointer position and buttons that the terminal's mouse reports leave.
#include "platform/terminal/mouse_driver.h"

#include <algorithm>

#include "platform/terminal/mouse_driver_state.h"

namespace lumarex {

namespace {

// The driver's units: 8 per text cell in both directions.
constexpr int kUnitsPerCell = 8;
// Reports far outside the screen are held at a cell whose units still fit 16 bits.
constexpr int kLargestCell = 4096;

struct DriverState {
  bool reportingTaken = false;
  int pointerCounter = -1;  // 0 shows the pointer; every hide takes one off, a show adds one
  int column = 41;          // a reset puts the pointer in the middle of the screen
  int row = 13;
  int buttons = 0;  // bit 0 left, bit 1 right, bit 2 middle
  // Whether there is a driver at all: the terminal it was handed speaks the mouse
  // protocol.
  bool present = false;
};

DriverState driver;

std::int16_t units(int cell) { return static_cast<std::int16_t>(kUnitsPerCell * (cell - 1)); }

}  // namespace

void callMouseDriver(std::int16_t& first, std::int16_t& second, std::int16_t& third,
                     std::int16_t& fourth) {
  // With no driver the interface answers nothing: every value comes back as it went in.
  if (!driver.present) return;
  switch (first) {
    case 0:  // reset and status
      driver.reportingTaken = true;
      driver.pointerCounter = -1;
      driver.column = 41;
      driver.row = 13;
      first = -1;
      second = 2;  // buttons
      break;
    case 1:  // show pointer
      if (driver.pointerCounter < 0) ++driver.pointerCounter;
      break;
    case 2:  // hide pointer
      if (driver.pointerCounter > -32768) --driver.pointerCounter;
      break;
    case 3:  // position and buttons
      second = static_cast<std::int16_t>(driver.buttons);
      third = units(driver.column);
      fourth = units(driver.row);
      break;
    default:
      break;
  }
}

void noteMouseReport(int column, int row, int buttons) {
  driver.column = std::clamp(column, 1, kLargestCell);
  driver.row = std::clamp(row, 1, kLargestCell);
  driver.buttons = buttons & 7;
}

bool mouseButtonHeld() { return driver.buttons != 0; }

bool mouseReportingTaken() { return driver.reportingTaken; }

void releaseMouseButtons() { driver.buttons = 0; }

void resetMouseDriver(const TerminalTraits& traits) {
  driver = DriverState{};
  driver.present = traits.mouse;
}

}  // namespace lumarex
