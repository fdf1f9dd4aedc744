// Process information on Linux: the command tail rebuilt from the arguments, and the
// running executable's path from /proc/self/exe.
#include "platform/system/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "base/errors.h"

namespace lumarex {

namespace {
std::vector<std::string> arguments;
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

std::string ownExecutablePath() {
  checkpoint(47);
  // The link names the file the kernel started; its length is not known beforehand.
  std::string path(256, '\0');
  while (true) {
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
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
