// The viewer's answers to --help and --version, and its refusal of an option it does not
// have: all of them given before the terminal is touched.
#pragma once
#include <optional>
#include <string>
#include <vector>
namespace lumarex {
// What to write instead of viewing a document, and where: the help or the version to
// standard output (status 0), a refusal to standard error (status 2).
struct UsageAnswer {
  std::string text;
  bool refusal = false;
};
// The answer to the command line's arguments (after the program's name), or nothing when
// they name a document.
std::optional<UsageAnswer> usageAnswer(const std::vector<std::string>& arguments);
}  // namespace lumarex
