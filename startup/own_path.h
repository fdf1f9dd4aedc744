// The full path of the viewer's own executable.
#pragma once
#include <string>
namespace lumarex {
// Asked afresh of the system on every call; nothing is cached.
std::string ownExecutablePath();
}  // namespace lumarex
