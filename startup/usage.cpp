// The viewer's answers to --help and --version, given before the terminal is touched.
// Only the whole tail counts: "lumarex --help x" and "lumarex -- --help" name documents.
// A first argument that looks like an option and is none is refused rather than taken
// for a file's name, so that a mistyped option never reads as a missing file.
#include "startup/usage.h"

#include <array>
#include <string_view>

#include "base/quoted_name.h"

#ifndef LUMAREX_VERSION
#error "the build defines LUMAREX_VERSION"
#endif

namespace lumarex {

namespace {

const char* const kHelp =
    "Usage: lumarex [FILE]\n"
    "       lumarex -\n"
    "       COMMAND | lumarex\n"
    "Shows a colour-coded text document full screen in the terminal. Up, Down, PgUp and\n"
    "PgDn (or the left mouse button held on the scroll bar's arrows) move through it;\n"
    "Esc quits.\n"
    "\n"
    "FILE is the whole rest of the command line, spaces included. A name that begins\n"
    "with \"-\" follows a first word \"--\" or is written \"./-name\"; any other first word\n"
    "that begins with \"-\" and is no option here is refused. FILE may be a pipe or a\n"
    "FIFO. \"-\", or no FILE while standard input is not a terminal, reads the document\n"
    "from standard input; the keys still come from the terminal. A viewer made by\n"
    "lumarex-pack shows the document it carries.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "When the document cannot be shown, standard error says why once the terminal is\n"
    "back: \"lumarex: FILE: reason\".\n"
    "Exit status: 0 after Esc; 1 when the document could not be shown, after any of the\n"
    "viewer's messages or error reports; 2 for an unknown option; 130 after Ctrl+Break\n"
    "(Ctrl+C).\n"
    "See lumarex(1), lumarex-doc(1) and lumarex-pack(1).\n";

}  // namespace

std::optional<UsageAnswer> usageAnswer(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return std::nullopt;
  std::string tail;
  for (std::size_t i = 0; i < arguments.size(); ++i) tail += (i == 0 ? "" : " ") + arguments[i];
  if (tail == "--help" || tail == "-h") return UsageAnswer{kHelp};
  if (tail == "--version") return UsageAnswer{"lumarex " LUMAREX_VERSION "\n"};
  // The viewer's own words that begin with "-": its options, standard input, and the end
  // of the options.
  constexpr std::array<std::string_view, 5> kOwnWords = {"-", "--", "-h", "--help", "--version"};
  const std::string& first = arguments.front();
  if (!first.starts_with('-')) return std::nullopt;
  for (const std::string_view word : kOwnWords) {
    if (first == word) return std::nullopt;
  }
  const std::string name = quotedName(first);
  return UsageAnswer{"lumarex: unknown option " + name + " (a file of that name: lumarex -- " + name +
                         ")\nTry 'lumarex --help' for more information.\n",
                     true};
}

}  // namespace lumarex
