// The keyboard's repeat rate and delay: on a Linux virtual console the kernel's typematic
// setting, elsewhere (terminal emulators, ssh) nothing.
#pragma once

namespace lumarex {

// The fastest setting of the AT keyboard's Set Typematic Rate/Delay command: 250 ms
// before the first repeat, then 30 characters per second.
inline constexpr int kFastestRepeatDelayMs = 250;
inline constexpr int kFastestRepeatPeriodMs = 33;

// Sets the fastest repeat on the virtual console open at terminalFd when it is one and
// the kernel permits; true when the setting was made. Anything else is left alone.
bool setFastestKeyRepeat(int terminalFd);

// The same on the program's controlling terminal.
bool setFastestKeyRepeat();

}  // namespace lumarex
