// Entry point: answers --help and --version or refuses an unknown option, or takes the
// terminal, runs the run sequence and gives the terminal back with the run's exit
// status, and then says on standard error why a document could not be shown.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/system/process.h"
#include "platform/terminal/terminal.h"
#include "startup/run.h"
#include "startup/usage.h"

namespace {

// Writes the answer where it belongs; an answer that could not be written all is a
// failure with the reason on standard error ("lumarex --help >/dev/full").
int answer(const lumarex::UsageAnswer& answer) {
  std::FILE* const stream = answer.refusal ? stderr : stdout;
  errno = 0;
  std::fputs(answer.text.c_str(), stream);
  const bool written = std::fflush(stream) == 0 && !std::ferror(stream);
  if (answer.refusal) return lumarex::kExitMisuse;
  if (written) return 0;
  const int failure = errno;
  std::fprintf(stderr, "lumarex: cannot write standard output: %s\n", failure != 0 ? std::strerror(failure) : "write error");
  return lumarex::kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  lumarex::setArguments(argc, argv);
  if (const auto usage = lumarex::usageAnswer(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc))) {
    return answer(*usage);
  }
  std::string failure;
  if (!lumarex::openTerminal(failure)) {
    std::fputs(("lumarex: " + failure + "\n").c_str(), stderr);
    return lumarex::kExitFailed;
  }
  const lumarex::RunEnding ending = lumarex::runSequence();
  lumarex::closeTerminal();
  if (!ending.complaint.empty()) std::fputs(("lumarex: " + ending.complaint + "\n").c_str(), stderr);
  return ending.status;
}
