// lumarex-doc: the command line of the document tool. Reads the arguments and the files,
// hands the work to make_document, document_check and show_document, and writes the
// results, warnings and exit status (0 done, 1 failed, 2 misuse).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/errors.h"
#include "tools/doc/document_check.h"
#include "tools/doc/make_document.h"
#include "tools/doc/show_document.h"

namespace {

using namespace lumarex;

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kMisuse = 2;

constexpr std::string_view kUsage =
    "Usage: lumarex-doc make [INPUT] [-o OUTPUT] [-c COLOUR] [--cut]\n"
    "       lumarex-doc check FILE\n"
    "       lumarex-doc show FILE [--html | --svg] [-o OUTPUT]\n"
    "       lumarex-doc --help | --version\n";

constexpr std::string_view kHelp =
    "Writes, checks and shows Lumarex documents.\n"
    "\n"
    "  make [INPUT] [-o OUTPUT] [-c COLOUR] [--cut]\n"
    "      Turns UTF-8 text (standard input when INPUT is absent or -) into a document,\n"
    "      written to OUTPUT (standard output without -o). ANSI colours as ls, grep and\n"
    "      git print them give each line the colour of its first visible character;\n"
    "      bold makes a colour bright, blink makes it blink, other attributes are left\n"
    "      out. -c sets the colour of uncoloured text (0-31, default 7). Characters\n"
    "      become their code page 437 glyphs; those without one become \"?\". Tabs stop\n"
    "      every 8 columns; lines wider than the pane's 78 columns are wrapped, or cut\n"
    "      with --cut. A document holds at most 32767 lines.\n"
    "\n"
    "  check FILE\n"
    "      Reads FILE as the viewer does and reports every problem with its line\n"
    "      number. Exit status 1 when the viewer would stop on it with an error.\n"
    "\n"
    "  show FILE [--html | --svg] [-o OUTPUT]\n"
    "      Writes the document as coloured UTF-8 text, as an HTML page (--html), or as\n"
    "      an SVG picture of the viewer's first screen (--svg), to OUTPUT or standard\n"
    "      output.\n"
    "\n"
    "Colours: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 grey,\n"
    "8-15 their bright forms; 16-31 blink.\n"
    "Exit status: 0 done, 1 failed, 2 misuse.\n";

struct Misuse {
  std::string message;
};

struct Failure {
  std::string message;
};

[[noreturn]] void misuse(std::string message) { throw Misuse{std::move(message)}; }

std::string systemReason() { return std::strerror(errno); }

std::string readAll(std::istream& in, const std::string& name) {
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw Failure{"cannot read " + name + ": " + systemReason()};
  return bytes;
}

std::string readFile(const std::string& path) {
  if (path == "-") return readAll(std::cin, "standard input");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure{"cannot open " + path + ": " + systemReason()};
  return readAll(in, path);
}

// Writes the bytes to path whole, or leaves nothing behind: a temporary file beside it is
// renamed into place once everything is written.
void writeFile(const std::string& path, const std::string& bytes) {
  if (path == "-") {
    std::cout << bytes << std::flush;
    if (!std::cout) throw Failure{"cannot write standard output: " + systemReason()};
    return;
  }
  const std::string temporary = path + ".part" + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw Failure{"cannot write " + path + ": " + systemReason()};
    out << bytes;
    out.flush();
    if (!out) {
      const std::string reason = systemReason();
      std::remove(temporary.c_str());
      throw Failure{"cannot write " + path + ": " + reason};
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string reason = systemReason();
    std::remove(temporary.c_str());
    throw Failure{"cannot write " + path + ": " + reason};
  }
}

// "1 line is" or "3 lines are": the count with the words that go with it.
std::string counted(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

void note(const std::string& message) { std::cerr << "lumarex-doc: " << message << '\n'; }

int parseColour(const std::string& text) {
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos) {
    misuse("the colour must be a number from 0 to 31, not \"" + text + "\"");
  }
  const int colour = std::stoi(text);
  if (colour > 31) misuse("the colour must be a number from 0 to 31, not \"" + text + "\"");
  return colour;
}

// The value that follows an option, from "-o FILE" or "-oFILE" / "--output=FILE".
std::string optionValue(const std::vector<std::string>& args, std::size_t& i, std::string_view option) {
  const std::string& arg = args[i];
  if (arg.size() > option.size() && arg.compare(0, option.size(), option) == 0) {
    return arg.substr(option.size() + (arg[option.size()] == '=' ? 1 : 0));
  }
  if (i + 1 >= args.size()) misuse(std::string(option) + " needs a value");
  return args[++i];
}

bool startsWith(const std::string& text, std::string_view prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

int runMake(const std::vector<std::string>& args) {
  MakeOptions options;
  std::optional<std::string> input;
  std::string output = "-";
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--cut") {
      options.cut = true;
    } else if (startsWith(arg, "--output") || startsWith(arg, "-o")) {
      output = optionValue(args, i, startsWith(arg, "--output") ? "--output" : "-o");
      if (output.empty()) misuse("-o needs a file name");
    } else if (startsWith(arg, "--colour") || startsWith(arg, "-c")) {
      options.plainColour = parseColour(optionValue(args, i, startsWith(arg, "--colour") ? "--colour" : "-c"));
    } else if (arg.size() > 1 && arg[0] == '-') {
      misuse("make does not know the option " + arg);
    } else if (input) {
      misuse("make takes one input, not both " + *input + " and " + arg);
    } else {
      input = arg;
    }
  }
  const std::string source = input.value_or("-");
  const std::string text = readFile(source);
  MadeDocument made;
  try {
    made = makeDocument(text, options);
  } catch (const TooManyLines& tooMany) {
    throw Failure{std::string(tooMany.what()) + "; split the text into smaller documents"};
  }
  writeFile(output, made.bytes);
  if (made.unmappedCharacters > 0) {
    note("warning: " + counted(made.unmappedCharacters, "character has", "characters have") +
         " no code page 437 glyph that the viewer draws; written as \"?\"");
  }
  if (made.invalidBytes > 0) {
    note("warning: " + counted(made.invalidBytes, "byte is", "bytes are") + " not UTF-8; written as \"?\"");
  }
  if (made.droppedControls > 0) {
    note("warning: " + counted(made.droppedControls, "control character is", "control characters are") +
         " left out");
  }
  if (made.cutLines > 0) {
    note("warning: " + counted(static_cast<std::size_t>(made.cutLines), "line is", "lines are") +
         " cut at the pane's " + std::to_string(kPaneColumns) + " columns");
  }
  if (made.wrappedLines > 0) {
    note(counted(static_cast<std::size_t>(made.wrappedLines), "line", "lines") + " wider than the pane's " +
         std::to_string(kPaneColumns) + " columns " + (made.wrappedLines == 1 ? "is" : "are") + " wrapped");
  }
  if (made.emptyText) note("warning: the text is empty; the document holds one empty line");
  return kDone;
}

int runCheck(const std::vector<std::string>& args) {
  if (args.empty()) misuse("check needs the document to check");
  if (args.size() > 1) misuse("check takes one document, not " + std::to_string(args.size()));
  const std::string& path = args.front();
  if (path.size() > 1 && path[0] == '-') misuse("check does not know the option " + path);
  const std::string bytes = readFile(path);
  const CheckReport report = checkDocument(bytes);
  for (const Finding& finding : report.findings) {
    std::cout << path;
    if (finding.line > 0) std::cout << ':' << finding.line;
    std::cout << ": " << (finding.severity == Finding::error ? "error" : "warning") << ": " << finding.message << '\n';
  }
  const int errors = report.count(Finding::error);
  const int warnings = report.count(Finding::warning);
  std::cout << path << ": ";
  if (report.documentLines > 0) std::cout << report.documentLines << (report.documentLines == 1 ? " line, " : " lines, ");
  if (errors == 0 && warnings == 0) {
    std::cout << "no problems\n";
  } else {
    std::cout << errors << (errors == 1 ? " error, " : " errors, ") << warnings
              << (warnings == 1 ? " warning" : " warnings") << (errors > 0 ? "; the viewer cannot show it\n" : "\n");
  }
  return errors > 0 ? kFailed : kDone;
}

int runShow(const std::vector<std::string>& args) {
  enum class Form { ansi, html, svg } form = Form::ansi;
  std::optional<std::string> path;
  std::string output = "-";
  bool formGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (startsWith(arg, "--output") || startsWith(arg, "-o")) {
      output = optionValue(args, i, startsWith(arg, "--output") ? "--output" : "-o");
      if (output.empty()) misuse("-o needs a file name");
    } else if (arg == "--html" || arg == "--svg") {
      if (formGiven) misuse("show writes one form: --html or --svg, not both");
      form = arg == "--html" ? Form::html : Form::svg;
      formGiven = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      misuse("show does not know the option " + arg);
    } else if (path) {
      misuse("show takes one document, not both " + *path + " and " + arg);
    } else {
      path = arg;
    }
  }
  if (!path) misuse("show needs the document to show");
  // The viewer's loader reads the file, so show sees it exactly as the viewer does; it
  // has no standard input to read.
  if (*path == "-") misuse("show reads a document file, not standard input");
  {
    std::ifstream probe(*path, std::ios::binary);
    if (!probe) throw Failure{"cannot open " + *path + ": " + systemReason()};
  }
  try {
    const LineTables& lines = loadAsViewer(*path);
    for (int i = 1; i <= lines.upperBound(); ++i) {
      const int colour = lines.colour(i);
      if (!lines.text(i).empty() && (colour < 0 || colour > 31)) {
        note("warning: line " + std::to_string(i + 1) + " has colour " + std::to_string(colour) +
             ", which the viewer cannot draw; it is shown plain");
      }
    }
    std::string out;
    if (form == Form::ansi) out = documentAsAnsi(lines);
    if (form == Form::html) out = documentAsHtml(lines, *path);
    if (form == Form::svg) out = pageAsSvg(drawFirstScreen());
    writeFile(output, out);
  } catch (const ProgramError& error) {
    throw Failure{"the viewer cannot show " + *path + ": error " + std::to_string(error.code) + ", \"" +
                  std::string(errorText(error.code)) + "\" (lumarex-doc check " + *path + " tells why)"};
  }
  return kDone;
}

int run(const std::vector<std::string>& args) {
  if (args.empty()) misuse("a command is needed: make, check or show");
  const std::string& command = args.front();
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  for (const std::string& arg : rest) {
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage << '\n' << kHelp;
      return kDone;
    }
  }
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kUsage << '\n' << kHelp;
    return kDone;
  }
  if (command == "--version") {
    std::cout << "lumarex-doc 1.0\n";
    return kDone;
  }
  if (command == "make") return runMake(rest);
  if (command == "check") return runCheck(rest);
  if (command == "show") return runShow(rest);
  misuse("unknown command \"" + command + "\"; the commands are make, check and show");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    return run(args);
  } catch (const Misuse& bad) {
    std::cerr << "lumarex-doc: " << bad.message << '\n' << kUsage << "Try 'lumarex-doc --help' for more.\n";
    return kMisuse;
  } catch (const Failure& failure) {
    note(failure.message);
    return kFailed;
  }
}
