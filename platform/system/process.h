// Process information: the command tail and the running executable, by name and itself.
#pragma once

#include <string>

namespace lumarex {

// Set once by main from argv.
void setArguments(int argc, char** argv);

// The text that follows the program's name: the arguments joined by single spaces.
std::string commandTail();

// The full path of the viewer's own executable, read afresh from the system on every
// call (nothing is cached), as its name for messages; without /proc, the path it was
// started by with its links resolved. Empty if the system cannot say. Its own step: an
// error inside it reports line 47, not the caller's line.
std::string ownExecutablePath();

// What opens the running executable itself: the system's link to the very file the
// program was started from, which stays that file when the name it was started by is
// renamed over or deleted (the only ways a running executable can change on Linux).
// Where no /proc is mounted, the path the program was started by, as the kernel
// recorded it at the start (the working directory, which nothing changes, completes a
// relative one); empty when the system recorded none.
std::string runningExecutableFile();

// Standard input is open and is no terminal: something was piped or redirected in.
bool standardInputRedirected();

}  // namespace lumarex
