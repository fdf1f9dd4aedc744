// The terminal backend's lifetime: taking the controlling terminal (raw mode, signal
// handlers) and giving it back exactly as found. Output and input go through console.h.
#pragma once

namespace lumarex {

// Opens the controlling terminal (/dev/tty) and takes it; false when there is none.
bool openTerminal();

// Shows the final screen, leaves the cursor below it and restores the terminal.
void closeTerminal();

}  // namespace lumarex
