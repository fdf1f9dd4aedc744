// The keyboard repeat setting leaves every terminal but a Linux virtual console alone:
// a pseudo-terminal (terminal emulators, ssh) and a non-terminal are refused untouched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "platform/terminal/keyboard_repeat.h"

namespace lumarex {
namespace {

TEST(KeyboardRepeat, PseudoTerminalsAndFilesAreLeftAlone) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(terminal, &before), 0);

  EXPECT_FALSE(setFastestKeyRepeat(terminal));
  termios after{};
  ASSERT_EQ(tcgetattr(terminal, &after), 0);
  EXPECT_EQ(before.c_lflag, after.c_lflag);
  EXPECT_EQ(before.c_iflag, after.c_iflag);

  const int plainFile = open("/dev/null", O_RDWR);
  EXPECT_FALSE(setFastestKeyRepeat(plainFile));
  EXPECT_FALSE(setFastestKeyRepeat(-1));
  close(plainFile);
  close(terminal);
  close(master);
}

}  // namespace
}  // namespace lumarex
