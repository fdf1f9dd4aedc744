// The shared command-line reading: long and short options, their values, "--" and "-".
#include "tools/common/options.h"

#include <algorithm>

#ifndef LUMAREX_VERSION
#error "the build defines LUMAREX_VERSION"
#endif

namespace lumarex::tools {

namespace {

// Only the full name matches, so "--out" doesn't find "output". The pointer leads into the
// caller's table and is good only while that table lives.
const OptionSpec* findLong(std::span<const OptionSpec> known, std::string_view name) {
  const auto found = std::find_if(known.begin(), known.end(), [&](const OptionSpec& option) { return option.longName == name; });
  return found == known.end() ? nullptr : &*found;
}

const OptionSpec* findShort(std::span<const OptionSpec> known, char letter) {
  const auto found = std::find_if(known.begin(), known.end(), [&](const OptionSpec& option) { return option.shortName == letter; });
  return found == known.end() ? nullptr : &*found;
}

// Reads the arguments in one pass. read() sorts them and the other methods share its position
// next_, so a value taken by takeValue() is not seen again as an operand or option. The result is
// moved out of line_, so a Reader serves for one read().
class Reader {
 public:
  Reader(std::span<const std::string> arguments, std::span<const OptionSpec> known)
      : arguments_(arguments), known_(known) {}

  CommandLine read() {
    bool optionsEnded = false;
    for (next_ = 0; next_ < arguments_.size();) {
      // Stepping past the argument before it is handled leaves next_ at the one a value would come
      // from.
      const std::string& argument = arguments_[next_++];
      // The size test sends "-" and an empty argument to the operands, and keeps argument[1] below
      // within the text.
      if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
        line_.operands.push_back(argument);
      } else if (argument == "--") {
        // Only the first "--" is dropped: "-- -- -x" gives the operands "--" and "-x".
        optionsEnded = true;
      } else if (argument[1] == '-') {
        readLong(argument);
      } else {
        readShort(argument);
      }
    }
    return std::move(line_);
  }

 private:
  void readLong(const std::string& argument) {
    const std::size_t equals = argument.find('=');
    // The first '=' splits: in "--output=a=b" it stands at 8, so the name is the 6 characters from
    // 2 and the value is "a=b".
    const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const OptionSpec* option = findLong(known_, name);
    const std::string spelling = "--" + name;
    if (option == nullptr) throw UsageError{"unknown option " + spelling};
    if (!option->takesValue) {
      if (equals != std::string::npos) throw UsageError{spelling + " takes no value"};
      line_.options.push_back({option->id, spelling, {}});
    } else if (equals != std::string::npos) {
      // "--output=" gives an empty value and leaves the next argument alone.
      line_.options.push_back({option->id, spelling, argument.substr(equals + 1)});
    } else {
      line_.options.push_back({option->id, spelling, takeValue(spelling)});
    }
  }

  // "-abc": flags a, b, c; the first letter that takes a value takes the rest, or the
  // next argument when nothing is left.
  void readShort(const std::string& argument) {
    for (std::size_t k = 1; k < argument.size(); ++k) {
      const std::string spelling = std::string("-") + argument[k];
      const OptionSpec* option = findShort(known_, argument[k]);
      if (option == nullptr) throw UsageError{"unknown option " + spelling};
      if (!option->takesValue) {
        line_.options.push_back({option->id, spelling, {}});
        continue;
      }
      const std::string rest = argument.substr(k + 1);
      // With 'h' a flag and 'o' taking a value, "-hofile" gives -h, then -o with "file". An '=' is
      // not skipped here: "-o=file" gives "=file".
      line_.options.push_back({option->id, spelling, rest.empty() ? takeValue(spelling) : rest});
      return;
    }
  }

  // Whatever comes next is the value, even "--" or another option's spelling.
  std::string takeValue(const std::string& spelling) {
    if (next_ >= arguments_.size()) throw UsageError{spelling + " needs a value"};
    return arguments_[next_++];
  }

  std::span<const std::string> arguments_;
  std::span<const OptionSpec> known_;
  std::size_t next_ = 0;
  CommandLine line_;
};

}  // namespace

bool CommandLine::has(int id) const {
  return std::any_of(options.begin(), options.end(), [&](const GivenOption& given) { return given.id == id; });
}

std::optional<std::string> CommandLine::value(int id) const {
  // Searched from the back, so "-o a -o b" gives "b". A flag that was given yields an empty
  // string, not nullopt.
  for (auto given = options.rbegin(); given != options.rend(); ++given) {
    if (given->id == id) return given->value;
  }
  return std::nullopt;
}

CommandLine parseCommandLine(std::span<const std::string> arguments, std::span<const OptionSpec> known) {
  return Reader(arguments, known).read();
}

// LUMAREX_VERSION must be a string literal, as it is joined to its neighbours at compile time.
std::string versionLine(std::string_view program) { return std::string(program) + " " LUMAREX_VERSION "\n"; }

}  // namespace lumarex::tools
