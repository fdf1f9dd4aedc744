// The command-line reading that lumarex-doc and lumarex-pack share, so that both spell
// options alike: "--name", "--name=value", "--name value", "-x", "-xvalue", "-x value",
// flags grouped as "-ab", options before, between or after the operands, "--" ending the
// options and "-" as an operand (standard input or output).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumarex::tools {

// One option a command knows: its long name (without "--"), its one-letter form ('\0'
// for none) and whether it takes a value.
struct OptionSpec {
  int id;
  std::string_view longName;
  char shortName = '\0';
  bool takesValue = false;
};

// One option as given: which it is, how it was spelt (for messages) and its value.
struct GivenOption {
  int id;
  std::string spelling;
  std::string value;
};

struct CommandLine {
  std::vector<GivenOption> options;  // in the order given
  std::vector<std::string> operands;

  bool has(int id) const;
  // The value of the last one given, if any.
  std::optional<std::string> value(int id) const;
};

// A command line that makes no sense; the message says why.
struct UsageError {
  std::string message;
};

// Reads the arguments (without the program's name) against the options a command knows.
CommandLine parseCommandLine(std::span<const std::string> arguments, std::span<const OptionSpec> known);

// Ids every tool uses for the options it shares; a tool's own ids start at kFirstOwnOption.
enum CommonOption : int { kHelpOption = 1, kVersionOption, kOutputOption, kFirstOwnOption = 100 };
inline constexpr OptionSpec kHelpSpec{kHelpOption, "help", 'h'};
inline constexpr OptionSpec kVersionSpec{kVersionOption, "version"};
inline constexpr OptionSpec kOutputSpec{kOutputOption, "output", 'o', true};

// The line "NAME VERSION" that --version prints.
std::string versionLine(std::string_view program);

}  // namespace lumarex::tools
