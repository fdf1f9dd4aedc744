// Entry point: answers --help and --version, or takes the terminal, runs the run
// sequence and gives the terminal back with the run's exit status.
#include <cstdio>
#include <string>

#include "platform/system/process.h"
#include "platform/terminal/terminal.h"
#include "startup/run.h"
#include "startup/usage.h"

int main(int argc, char** argv) {
  lumarex::setArguments(argc, argv);
  if (const auto answer = lumarex::usageAnswer(lumarex::commandTail())) {
    std::fputs(answer->c_str(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : lumarex::kExitFailed;
  }
  std::string failure;
  if (!lumarex::openTerminal(failure)) {
    std::fputs(("lumarex: " + failure + "\n").c_str(), stderr);
    return lumarex::kExitFailed;
  }
  int status = lumarex::runSequence();
  lumarex::closeTerminal();
  return status;
}
