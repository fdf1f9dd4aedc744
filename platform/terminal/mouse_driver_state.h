// What the terminal backend needs to know of the emulated mouse driver beyond the
// driver's own interface (mouse_driver.h): the traits of the terminal it drives, and
// whether a reset has taken the terminal's mouse reporting, so that the backend turns
// the reporting modes on.
#pragma once

#include "platform/screen/terminal_traits.h"

namespace lumarex {

// True once driver function 0 has answered on a terminal that takes mouse reporting.
bool mouseReportingTaken();

// Lets go of every button, as when the screen the pointer was on goes away.
void releaseMouseButtons();

// Puts the driver back as it is before its first call (no reset made, nothing held), for
// a terminal of these traits: there is a driver when the terminal speaks the mouse
// protocol, and none otherwise. The backend hands it the running terminal's traits when
// it takes the terminal; until then there is no driver.
void resetMouseDriver(const TerminalTraits& traits);

}  // namespace lumarex
