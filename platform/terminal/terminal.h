// The terminal backend's lifetime: taking the controlling terminal (raw mode, signal
// handlers) and giving it back exactly as found.
#pragma once

#include <string>

namespace lumarex {

// Opens the controlling terminal (/dev/tty) and takes it. False when it cannot, with
// `failure` saying what failed: that there is no terminal, or why it could not be had.
bool openTerminal(std::string& failure);

// Shows the final screen, leaves the cursor below it and restores the terminal.
void closeTerminal();

}  // namespace lumarex
