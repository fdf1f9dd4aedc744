// Entry point: takes the terminal, runs the run sequence, gives the terminal back.
#include <cstdio>
#include <string>

#include "platform/process.h"
#include "platform/terminal.h"
#include "startup/run.h"

int main(int argc, char** argv) {
  lumarex::setArguments(argc, argv);
  std::string failure;
  if (!lumarex::openTerminal(failure)) {
    std::fputs(("lumarex: " + failure + "\n").c_str(), stderr);
    return 0;
  }
  int status = lumarex::runSequence();
  lumarex::closeTerminal();
  return status;
}
