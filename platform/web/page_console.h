// The console of a web page: the calls of platform/terminal/console.h answered for a
// backend that draws the visible page itself after each call into the program and never
// waits in between.
#pragma once

#include <optional>

#include "platform/screen/text_console.h"

namespace lumarex::page {

// A pause the run asked for (the start-up report's): the screen to show while it lasts,
// and how long it lasts unless a key ends it. The run itself has gone on meanwhile; the
// page shows the screen after the pause once the pause is over.
struct Pause {
  Page screen;
  int milliseconds = 0;
};
std::optional<Pause> takePause();

// A fresh console for the next view of the document.
void resetConsole();

}  // namespace lumarex::page
