// The typematic setting on a Linux virtual console (KDKBDREP). On any other terminal the
// keyboard is not the program's to change, and nothing is done.
#include "platform/terminal/keyboard_repeat.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace lumarex {

bool setFastestKeyRepeat(int terminalFd) {
  // Only a virtual console answers the keyboard-type query; a pseudo-terminal refuses.
  char keyboardType = 0;
  if (ioctl(terminalFd, KDGKBTYPE, &keyboardType) != 0) return false;
  kbd_repeat repeat{};
  repeat.delay = kFastestRepeatDelayMs;
  repeat.period = kFastestRepeatPeriodMs;
  // The kernel permits it on the caller's own console or with the console capability.
  return ioctl(terminalFd, KDKBDREP, &repeat) == 0;
}

bool setFastestKeyRepeat() {
  const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (terminal < 0) return false;
  const bool made = setFastestKeyRepeat(terminal);
  close(terminal);
  return made;
}

}  // namespace lumarex
