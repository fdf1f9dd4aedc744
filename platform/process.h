// Process information: the command tail and the path of the running executable.
#pragma once

#include <string>

namespace lumarex {

// Set once by main from argv.
void setArguments(int argc, char** argv);

// The text that follows the program's name: the arguments joined by single spaces.
std::string commandTail();

// The full path of the running executable, read afresh from the system on every call;
// it opens the very file the program was started from. Empty if the system cannot say.
std::string runningExecutablePath();

}  // namespace lumarex
