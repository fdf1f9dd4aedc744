// Document staging: the command-line file checked, or the embedded document copied out
// to the staging file; either way viewPath names what the loader reads.
#pragma once
#include <string>
namespace lumarex {
void stageDocument();
// The fixed per-user staging path (lumarex/Lumarex.831 in the user's private runtime or
// cache directory), checked safe to write; raises an error otherwise.
std::string stagingPath();
}  // namespace lumarex
