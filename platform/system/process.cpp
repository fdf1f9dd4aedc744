// Process information on Linux: the command tail rebuilt from the arguments, and the
// running executable from /proc/self/exe, or from the start's record where no /proc is
// mounted.
#include "platform/system/process.h"

#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "base/console_words.h"
#include "base/errors.h"

namespace lumarex {

namespace {

std::vector<std::string> arguments;

constexpr const char* kSystemLink = "/proc/self/exe";

// The path the program was started by: the name execve was given, which the kernel
// keeps for the program (AT_EXECFN) whether or not /proc is mounted.
std::string startedBy() {
  const auto* path = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  return path != nullptr ? std::string(path) : std::string();
}

bool systemLinkThere() {
  struct stat link{};
  return lstat(kSystemLink, &link) == 0;
}

}  // namespace

void setArguments(int argc, char** argv) {
  arguments.clear();
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
}

std::string commandTail() {
  std::string tail;
  for (const std::string& argument : arguments) {
    if (&argument != &arguments.front()) tail += ' ';
    tail += argument;
  }
  return tail;
}

bool standardInputRedirected() {
  return fcntl(STDIN_FILENO, F_GETFD) != -1 && isatty(STDIN_FILENO) == 0;
}

std::string runningExecutableFile() { return systemLinkThere() ? std::string(kSystemLink) : startedBy(); }

std::string ownExecutablePath() {
  checkpoint(kRunLine);
  if (!systemLinkThere()) {
    const std::string started = startedBy();
    char resolved[PATH_MAX];
    return !started.empty() && realpath(started.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
  }
  // The link names the file the kernel started; its length is not known beforehand.
  std::string path(256, '\0');
  while (true) {
    const ssize_t length = readlink(kSystemLink, path.data(), path.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      return path;
    }
    if (path.size() >= 65536) return {};
    path.resize(path.size() * 2);
  }
}

}  // namespace lumarex
