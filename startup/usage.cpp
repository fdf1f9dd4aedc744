// The viewer's answers to --help and --version, given before the terminal is touched.
// Only the whole tail counts: "lumarex --help x" and "lumarex -- --help" name documents.
#include "startup/usage.h"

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
    "FILE is the whole rest of the command line, spaces included; a first word \"--\"\n"
    "lets the name begin with \"-\". FILE may be a pipe or a FIFO. \"-\", or no FILE while\n"
    "standard input is not a terminal, reads the document from standard input; the\n"
    "keys still come from the terminal. A viewer made by lumarex-pack shows the document\n"
    "it carries.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 0 after Esc; 1 when the document could not be shown, after any of the\n"
    "viewer's messages or error reports; 130 after Ctrl+Break (Ctrl+C).\n"
    "See lumarex(1), lumarex-doc(1) and lumarex-pack(1).\n";

}  // namespace

std::optional<std::string> usageAnswer(const std::string& tail) {
  if (tail == "--help" || tail == "-h") return kHelp;
  if (tail == "--version") return "lumarex " LUMAREX_VERSION "\n";
  return std::nullopt;
}

}  // namespace lumarex
