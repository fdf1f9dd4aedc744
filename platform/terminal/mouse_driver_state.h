// What the terminal backend needs to know of the emulated mouse driver beyond the
// driver's own interface (mouse_driver.h): whether a reset has taken the terminal's
// mouse reporting, so that the backend turns the reporting modes on.
#pragma once

namespace lumarex {

// True once driver function 0 has answered on a terminal that takes mouse reporting.
bool mouseReportingTaken();

// Lets go of every button, as when the screen the pointer was on goes away.
void releaseMouseButtons();

// Puts the driver back as it is before its first call (no reset made, nothing held).
void resetMouseDriver();

}  // namespace lumarex
