// Entry point: takes the terminal, runs the run sequence, gives the terminal back.
#include <cstdio>

#include "platform/process.h"
#include "platform/terminal.h"
#include "startup/run.h"

int main(int argc, char** argv) {
  lumarex::setArguments(argc, argv);
  if (!lumarex::openTerminal()) {
    std::fputs("lumarex: needs a terminal to show documents on, and there is none\n", stderr);
    return 0;
  }
  int status = lumarex::runSequence();
  lumarex::closeTerminal();
  return status;
}
