// The command-line reading both tools share: long and short spellings, values given in
// every way, "--", "-" and the misuses, each case shown with its arguments when it fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/common/options.h"

namespace lumarex::tools {
namespace {

// Feeds argument lists to parseCommandLine with one fixed table of options and compares the
// outcome with expected text. Well-formed lists go through reading, which flattens options and
// operands into a single string; misuses must arrive as a UsageError with the exact message. The
// printed ids start at 100 for kFlag, so 101 is kOther and 102 is kValue.
enum : int { kFlag = kFirstOwnOption, kOther, kValue };
constexpr OptionSpec kKnown[] = {kHelpSpec, kVersionSpec, kOutputSpec, {kFlag, "flag", 'f'}, {kOther, "other", 'x'},
                                 {kValue, "value", '\0', true}};

// The brackets keep an empty word visible: {""} gives "[]", while no words at all give an empty
// string.
std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : " ") + ("[" + word + "]");
  return out;
}

// The reading as one line of text: each option as id=value, then the operands.
std::string reading(const std::vector<std::string>& arguments) {
  // Options and operands are held apart, so their order relative to each other is lost: "in
  // --output=out" and "--output=out in" give the same text.
  const CommandLine line = parseCommandLine(arguments, kKnown);
  std::string out;
  for (const GivenOption& option : line.options) out += std::to_string(option.id) + "=" + option.value + " ";
  return out + "| " + joined(line.operands);
}

TEST(Options, EverySpellingReadsAlike) {
  struct Case {
    std::vector<std::string> arguments;
    std::string expected;
  };
  // In "-fxoout" the letters f and x stand alone, then o takes the rest, "out", as its value. An
  // option that needs a value takes the next word even if it is "-x" or "--", and only the first
  // free "--" is dropped.
  const std::vector<Case> cases = {
      {{"-o", "out", "in"}, "3=out | [in]"},
      {{"-oout", "in"}, "3=out | [in]"},
      {{"--output", "out", "in"}, "3=out | [in]"},
      {{"--output=out", "in"}, "3=out | [in]"},
      {{"in", "--output=out"}, "3=out | [in]"},
      {{"--output=", "in"}, "3= | [in]"},
      {{"--output=a=b"}, "3=a=b | "},
      {{"-o", "-x"}, "3=-x | "},
      {{"-fx", "a", "b"}, "100= 101= | [a] [b]"},
      {{"-fo", "out"}, "100= 3=out | "},
      {{"-fxoout"}, "100= 101= 3=out | "},
      {{"-", "--flag"}, "100= | [-]"},
      {{"--", "--flag", "-o"}, "| [--flag] [-o]"},
      {{"a", "--", "--"}, "| [a] [--]"},
      {{"-h"}, "1= | "},
      {{"--help", "--version"}, "1= 2= | "},
      {{"--value", "--", "x"}, "102=-- | [x]"},
      {{""}, "| []"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.arguments));
    EXPECT_EQ(reading(c.arguments), c.expected);
  }
}

TEST(Options, MisusesSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // In a cluster only the faulty letter is named, and a long name must be complete: "--outp" is
  // not taken for "--output".
  const std::vector<Case> cases = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"-q"}, "unknown option -q"},
      {{"-fq"}, "unknown option -q"},
      {{"--flag=yes"}, "--flag takes no value"},
      {{"-o"}, "-o needs a value"},
      {{"in", "--output"}, "--output needs a value"},
      {{"--value"}, "--value needs a value"},
      {{"--outp=x"}, "unknown option --outp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.arguments));
    try {
      parseCommandLine(c.arguments, kKnown);
      // Reached only if the parse returns; the failure is recorded without leaving the loop, so
      // the later cases still run.
      ADD_FAILURE() << "no misuse reported";
    } catch (const UsageError& error) {
      EXPECT_EQ(error.message, c.message);
    }
  }
}

TEST(Options, TheLastValueGivenCounts) {
  const CommandLine line = parseCommandLine(std::vector<std::string>{"-o", "first", "--output=second"}, kKnown);
  EXPECT_EQ(line.value(kOutputOption), "second");
  EXPECT_TRUE(line.has(kOutputOption));
  EXPECT_FALSE(line.has(kFlag));
  // An option that was not given reads as nullopt, not as an empty value.
  EXPECT_EQ(line.value(kValue), std::nullopt);
  EXPECT_EQ(versionLine("lumarex-doc"), "lumarex-doc 1.0\n");
}

}  // namespace
}  // namespace lumarex::tools
