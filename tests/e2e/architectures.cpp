// The build tells the tests which viewer images it made (LUMAREX_VIEWER_ARCHITECTURES,
// separated by blanks) and which is this machine's (LUMAREX_HOST_ARCH).
#include "tests/e2e/architectures.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "tests/e2e/harness.h"

#ifndef LUMAREX_VIEWER_ARCHITECTURES
#define LUMAREX_VIEWER_ARCHITECTURES ""
#endif
#ifndef LUMAREX_HOST_ARCH
#define LUMAREX_HOST_ARCH ""
#endif

namespace lumarex::e2e {

const std::vector<std::string>& knownArchitectures() {
  // Built once, on the first call, so the returned reference stays valid afterwards. The same
  // names serve as directory names in viewerImage and as the qemu- suffix in emulatorFor.
  static const std::vector<std::string> names = {"x86_64", "aarch64", "riscv64"};
  return names;
}

std::string hostArchitecture() { return LUMAREX_HOST_ARCH; }

bool viewerBuiltFor(const std::string& architecture) {
  // Extraction with >> splits the list at blanks and whole words are compared, so "x86" does not
  // match "x86_64".
  std::istringstream built(LUMAREX_VIEWER_ARCHITECTURES);
  for (std::string name; built >> name;) {
    if (name == architecture) return true;
  }
  return false;
}

std::string viewerImage(const std::string& architecture) {
  // The path is composed without looking at the disk; whether an image was made is for
  // viewerBuiltFor to say.
  return buildDirectory() + "/viewers/" + architecture + "/lumarex";
}

std::vector<std::string> foreignArchitectures() {
  std::vector<std::string> foreign;
  for (const std::string& name : knownArchitectures()) {
    if (name != hostArchitecture()) foreign.push_back(name);
  }
  return foreign;
}

std::optional<std::string> emulatorFor(const std::string& architecture) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    // An empty PATH entry stands for the current directory, as in the shell. "/usr/bin" and
    // "riscv64" give "/usr/bin/qemu-riscv64"; the first executable in PATH order wins.
    const std::string candidate = (folder.empty() ? "." : folder) + "/qemu-" + architecture;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace lumarex::e2e
