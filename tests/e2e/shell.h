// A command line run through bash as a user types it at a prompt, with $LUMAREX naming
// the built viewer: for pipes, process substitution and FIFOs fed on the same line.
#pragma once

#include <string>
#include <utility>

#include "tests/e2e/harness.h"

namespace lumarex::e2e {

inline Launch shellLaunch(std::string commandLine) {
  Launch launch;
  launch.program = "/bin/bash";
  launch.arguments = {"-c", std::move(commandLine)};
  launch.environment = {{"LUMAREX", viewerBinary()}};
  return launch;
}

}  // namespace lumarex::e2e
