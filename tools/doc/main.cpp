// lumarex-doc: the command line of the document tool. Reads the arguments and the files,
// hands the work to make_document, document_check and show_document, and writes the
// results, warnings and exit status (0 done, 1 failed, 2 misuse).
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/errors.h"
#include "base/quoted_name.h"
#include "platform/system/whole_files.h"
#include "tools/common/document_check.h"
#include "tools/common/options.h"
#include "tools/doc/make_document.h"
#include "tools/doc/markdown_document.h"
#include "tools/doc/show_document.h"

namespace {

using namespace lumarex;

// Runs one command per call and ends in an exit status. main passes the arguments to run, which
// picks the option table for the command word, parses, answers --help and --version, and only then
// enters runMake, runCheck or runShow. Trouble travels as exceptions: misuse throws Misuse, while
// file, maker and viewer errors are caught close to where they arise and thrown again as Failure,
// so main has two kinds to tell apart. make and show build their whole result in memory before
// writeFile opens the output; check prints its findings as it goes through the report. Notes and
// warnings go to standard error, apart from the results.
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kMisuse = 2;

// Printed ahead of kHelp for --help, and alone after the message of a misuse, so it stays short
// enough to read below an error.
constexpr std::string_view kUsage =
    "Usage: lumarex-doc make [INPUT] [-o OUTPUT] [-c COLOUR] [--cut] [--reflow] [--from FORM]\n"
    "       lumarex-doc check FILE\n"
    "       lumarex-doc show FILE [--html | --svg] [-o OUTPUT]\n"
    "       lumarex-doc [COMMAND] --help | -h | --version\n";

constexpr std::string_view kHelp =
    "Writes, checks and shows Lumarex documents.\n"
    "\n"
    "  make [INPUT] [-o OUTPUT] [-c COLOUR] [--cut] [--reflow] [--from FORM]\n"
    "      Turns UTF-8 text (standard input when INPUT is absent or -) into a document,\n"
    "      written to OUTPUT (standard output without -o). The text is read as a\n"
    "      terminal shows it: ANSI colours as ls, grep and git print them give each\n"
    "      line the colour of its first visible character, or, when that one is\n"
    "      uncoloured, of the first coloured one (black, the pane's own colour, gives\n"
    "      way to the next colour that shows); 256-colour and 24-bit colours become\n"
    "      the nearest of the sixteen; bold and overstruck bold make a colour bright,\n"
    "      blink makes it blink; a line drawn only with background colours is drawn\n"
    "      with blocks. A carriage return goes back to the line's start and what\n"
    "      follows overwrites it; cursor moves (up and down over the last 24 lines)\n"
    "      and erase in line act. -c sets the colour of uncoloured text (0-31,\n"
    "      default 7). Each character (a letter with its accents, an emoji with its\n"
    "      modifiers) becomes its code page 437 glyph, a look-alike (quotes, dashes,\n"
    "      != for \u2260, EUR for \u20ac, ...), or one \"?\". Tabs stop every 8 columns;\n"
    "      lines wider than the pane's 78 columns are wrapped, or cut with --cut;\n"
    "      --reflow joins the lines of each paragraph of prose and fills them to the\n"
    "      width. INPUT ending in .md or .markdown, or --from markdown, is read as\n"
    "      Markdown (CommonMark with GitHub's tables, strikethrough, autolinks and\n"
    "      task lists); --from text reads it as text. A document holds at most\n"
    "      32767 lines.\n"
    "\n"
    "  check FILE\n"
    "      Reads FILE as the viewer does and reports every problem with its line\n"
    "      number. Exit status 1 when the viewer would stop on it with an error.\n"
    "\n"
    "  show FILE [--html | --svg] [-o OUTPUT]\n"
    "      Writes what the viewer shows of each line as coloured UTF-8 text, as an\n"
    "      HTML page (--html), or as an SVG picture of the viewer's first screen\n"
    "      (--svg), to OUTPUT or standard output. FILE may be a pipe, a FIFO or -\n"
    "      (standard input), read as the viewer reads it.\n"
    "\n"
    "Options: -o FILE, -oFILE and --output=FILE alike, -c and --colour alike, anywhere\n"
    "after the command; -- before a file name that starts with -. An output is never\n"
    "replaced: a file is written beside itself and renamed, keeping its mode; a device,\n"
    "FIFO or symlink's target is written in place.\n"
    "Colours: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 grey,\n"
    "8-15 their bright forms; 16-31 blink.\n"
    "Exit status: 0 done, 1 failed, 2 misuse.\n";

// Deliberately no std::exception: the handlers for file, maker and viewer errors in between let it
// pass, and main answers it with the usage text and status 2.
struct Misuse {
  std::string message;
};

// The arguments were fine but the work could not be done: main prints the message without the
// usage text and returns status 1.
struct Failure {
  std::string message;
};

// Being noreturn, it may stand as the last statement of a function that returns a value, as in
// parseFor and run.
[[noreturn]] void misuse(std::string message) { throw Misuse{std::move(message)}; }

// The caller owns the descriptor returned and must close it on every way out, exceptions included.
int openFile(const std::string& path) {
  try {
    return openInputFile(path);
  } catch (const FileError& error) {
    throw Failure{error.what()};
  }
}

// Writes the bytes to path whole, or leaves what was there (see OutputFile).
void writeFile(const std::string& path, const std::string& bytes) {
  try {
    // The path may be the "-" that outputOf gives when -o is absent; it is handed on as it stands.
    // commit comes last, so a write that throws never reaches it.
    OutputFile out(path, 0666);
    out.write(bytes);
    out.commit();
  } catch (const FileError& error) {
    throw Failure{error.what()};
  }
}

// "1 line is" or "3 lines are": the count with the words that go with it.
std::string counted(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// Standard error keeps these words out of a document or page that is being written to standard
// output.
void note(const std::string& message) { std::cerr << "lumarex-doc: " << message << '\n'; }

int parseColour(const std::string& text) {
  // At most two characters, digits only, so std::stoi can neither throw nor overflow, and signs
  // and spaces are refused. "07" gives 7, "031" fails here for its length, and "32" passes here
  // but fails the range test below.
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos) {
    misuse("the colour must be a number from 0 to 31, not \"" + text + "\"");
  }
  const int colour = std::stoi(text);
  if (colour > 31) misuse("the colour must be a number from 0 to 31, not \"" + text + "\"");
  return colour;
}

// One numbering for the options of all commands, begun at kFirstOwnOption to stay clear of the
// shared ones. What a command accepts is settled by its table below, not here.
enum DocOption : int { kCutOption = tools::kFirstOwnOption, kColourOption, kHtmlOption, kSvgOption, kReflowOption, kFromOption };
// The last field, true, marks an option that takes a value; runMake and readsAsMarkdown fetch
// those with value() and test the others with has().
constexpr tools::OptionSpec kMakeOptions[] = {tools::kHelpSpec,    tools::kVersionSpec, tools::kOutputSpec,
                                              {kCutOption, "cut"}, {kColourOption, "colour", 'c', true},
                                              {kReflowOption, "reflow"}, {kFromOption, "from", 0, true}};
// Also the table for arguments that do not begin with a command, so an option added here for check
// would be accepted there too.
constexpr tools::OptionSpec kCheckOptions[] = {tools::kHelpSpec, tools::kVersionSpec};
constexpr tools::OptionSpec kShowOptions[] = {
    tools::kHelpSpec, tools::kVersionSpec, tools::kOutputSpec, {kHtmlOption, "html"}, {kSvgOption, "svg"}};

// The command's options and operands; a misuse names the command.
tools::CommandLine parseFor(const std::string& command, const std::vector<std::string>& args,
                            std::span<const tools::OptionSpec> known) {
  try {
    return tools::parseCommandLine(args, known);
  } catch (const tools::UsageError& error) {
    // With no command the message stands alone; with one it reads "make: ..." before the parser's
    // own words.
    misuse((command.empty() ? "" : command + ": ") + error.message);
  }
}

std::string outputOf(const tools::CommandLine& line) {
  // Without -o the output is "-". An empty name, as a script's unset variable would give, is
  // refused here before any input is read.
  const std::string output = line.value(tools::kOutputOption).value_or("-");
  if (output.empty()) misuse("-o needs a file name");
  return output;
}

// The text read as it comes and handed to the maker piece by piece: nothing of it is
// held whole, and a text that goes on and on ("yes", a log followed) is given up as soon
// as the maker finds it makes more than a document holds.
template <typename Maker>
MadeDocument readInto(const std::string& path, Maker& maker) {
  // Standard input is borrowed, not opened here, which is why each close below leaves it alone.
  const int fd = path == "-" ? STDIN_FILENO : openFile(path);
  std::vector<char> block(std::size_t{1} << 16);
  try {
    while (true) {
      const ssize_t got = ::read(fd, block.data(), block.size());
      // A signal arrived before any byte did; nothing is lost and the read is simply tried again.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        throw Failure{"cannot read " + (path == "-" ? std::string("standard input") : quotedName(path)) + ": " +
                      std::strerror(errno)};
      }
      if (got == 0) break;
      // A block may end inside a UTF-8 character or an escape sequence. The maker must carry such
      // a half over to the next feed, as the text maker does with its state machine.
      maker.feed(std::string_view(block.data(), static_cast<std::size_t>(got)));
    }
  } catch (...) {
    // Reached by the read failure above and by whatever the maker throws from feed, such as
    // TooManyLines; the exception goes on unchanged for runMake to translate.
    if (fd != STDIN_FILENO) ::close(fd);
    throw;
  }
  if (fd != STDIN_FILENO) ::close(fd);
  // finish can throw as well, since the last lines are written only then; the descriptor is
  // already closed by this point, so nothing leaks.
  return maker.finish();
}

// Markdown by the name's ending (.md, .markdown) or --from; text otherwise.
bool readsAsMarkdown(const tools::CommandLine& line, const std::string& source) {
  // --from outranks the name: notes.md with --from text is read as text. Any other value is a
  // misuse, raised before the input is opened.
  if (const auto from = line.value(kFromOption)) {
    if (*from == "markdown") return true;
    if (*from == "text") return false;
    misuse("--from takes markdown or text, not \"" + *from + "\"");
  }
  std::string lower = source;
  // std::tolower is undefined for negative values, which a plain char can hold for bytes above
  // 127, hence the cast. "README.MD" thus counts as Markdown, and "-" never does.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.ends_with(".md") || lower.ends_with(".markdown");
}

int runMake(const tools::CommandLine& line) {
  MakeOptions options;
  options.cut = line.has(kCutOption);
  options.reflow = line.has(kReflowOption);
  // Colour, output name and operand count are all checked before the input is opened, so a misuse
  // does not first wait for standard input to end.
  if (const auto colour = line.value(kColourOption)) options.plainColour = parseColour(*colour);
  const std::string output = outputOf(line);
  if (line.operands.size() > 1) {
    misuse("make takes one input, not both " + quotedName(line.operands[0]) + " and " + quotedName(line.operands[1]));
  }
  const std::optional<std::string> input =
      line.operands.empty() ? std::nullopt : std::optional<std::string>(line.operands[0]);
  const std::string source = input.value_or("-");
  MadeDocument made;
  try {
    if (readsAsMarkdown(line, source)) {
      MarkdownDocumentMaker maker(options);
      made = readInto(source, maker);
    } else {
      TextDocumentMaker maker(options);
      made = readInto(source, maker);
    }
  } catch (const TooManyLines& tooMany) {
    // The limits are met while reading or in finish, before writeFile is called, so a text that is
    // too long leaves an existing output as it was.
    throw Failure{std::string(tooMany.what()) + "; split the text into smaller documents"};
  } catch (const TextLineTooLong& tooLong) {
    throw Failure{std::string(tooLong.what()) + "; split the text into smaller documents"};
  } catch (const MarkdownTooLong& tooLong) {
    throw Failure{std::string(tooLong.what()) + "; split the text into smaller documents"};
  }
  // Written before the notes: when the write fails, only that failure is told, and no counts of a
  // document that does not exist.
  writeFile(output, made.bytes);
  // From here on the counts are only reported. Each note appears when its count is above zero, and
  // none changes the exit status.
  if (made.unmappedCharacters > 0) {
    note("warning: " + counted(made.unmappedCharacters, "character has", "characters have") +
         " no code page 437 glyph that the viewer draws; written as \"?\"");
  }
  if (made.lookAlikes > 0) {
    // The verb follows a longer phrase here, so counted supplies only the noun and the verb is
    // chosen apart: 1 gives "1 character ... is written", 3 gives "3 characters ... are written".
    note(counted(made.lookAlikes, "character", "characters") + " without a code page 437 glyph " +
         (made.lookAlikes == 1 ? "is" : "are") + " written as look-alikes (' for \u2019, - for \u2013, ... for \u2026)");
  }
  if (made.approximatedColours > 0) {
    note("warning: " + counted(made.approximatedColours, "256-colour or 24-bit colour is", "256-colour or 24-bit colours are") +
         " shown as the nearest of the sixteen");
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
  if (made.recolouredLines > 0) {
    note(counted(static_cast<std::size_t>(made.recolouredLines), "line", "lines") + " whose colour is black, the pane's own, " +
         (made.recolouredLines == 1 ? "is" : "are") + " written in the next colour that shows (or the plain colour)");
  }
  if (made.backgroundLines > 0) {
    note(counted(static_cast<std::size_t>(made.backgroundLines), "line", "lines") + " drawn only with background colours " +
         (made.backgroundLines == 1 ? "is" : "are") + " written as blocks in those colours");
  }
  if (made.leftOutHtml > 0) {
    note(counted(made.leftOutHtml, "piece", "pieces") + " of raw HTML " + (made.leftOutHtml == 1 ? "is" : "are") +
         " left out");
  }
  if (made.emptyText) note("warning: the text is empty; the document holds one empty line");
  return kDone;
}

int runCheck(const tools::CommandLine& line) {
  const std::vector<std::string>& args = line.operands;
  if (args.empty()) misuse("check needs the document to check");
  if (args.size() > 1) misuse("check takes one document, not " + std::to_string(args.size()));
  const std::string& path = args.front();
  // Read as it comes, never held whole.
  const int fd = path == "-" ? STDIN_FILENO : openFile(path);
  // The checker pulls its input through this function, which answers as read does: the number of
  // bytes put in the buffer, 0 at the end. An interrupted read is retried and never looks like an
  // end.
  const CheckReport report = checkDocument([&](char* buffer, std::size_t count) -> std::size_t {
    while (true) {
      const ssize_t got = ::read(fd, buffer, count);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno == EINTR) continue;
      // Kept before close, which may set errno itself and so spoil the reason given. The
      // descriptor is closed here because the exception skips the close after the check.
      const int error = errno;
      if (fd != STDIN_FILENO) ::close(fd);
      throw Failure{"cannot read " + (path == "-" ? std::string("standard input") : quotedName(path)) + ": " +
                    std::strerror(error)};
    }
  });
  if (fd != STDIN_FILENO) ::close(fd);
  const std::string shown = quotedName(path);
  for (const Finding& finding : report.findings) {
    std::cout << shown;
    // A finding without a line, marked by 0, is about the document as a whole: "FILE: error: ..."
    // instead of "FILE:12: error: ...".
    if (finding.line > 0) std::cout << ':' << finding.line;
    std::cout << ": " << (finding.severity == Finding::error ? "error" : "warning") << ": " << finding.message << '\n';
  }
  const int errors = report.count(Finding::error);
  const int warnings = report.count(Finding::warning);
  std::cout << shown << ": ";
  // Sums up on one line, for example "FILE: 12 lines, 1 error, 2 warnings; the viewer cannot show
  // it". The line count is left out when it is 0.
  if (report.documentLines > 0) std::cout << report.documentLines << (report.documentLines == 1 ? " line, " : " lines, ");
  if (errors == 0 && warnings == 0) {
    std::cout << "no problems\n";
  } else {
    std::cout << errors << (errors == 1 ? " error, " : " errors, ") << warnings
              << (warnings == 1 ? " warning" : " warnings") << (errors > 0 ? "; the viewer cannot show it\n" : "\n");
  }
  // Warnings alone still give status 0, so a script can take the status as whether the viewer
  // would show the document.
  return errors > 0 ? kFailed : kDone;
}

int runShow(const tools::CommandLine& line) {
  enum class Form { ansi, html, svg } form = Form::ansi;
  if (line.has(kHtmlOption) && line.has(kSvgOption)) misuse("show writes one form: --html or --svg, not both");
  if (line.has(kHtmlOption)) form = Form::html;
  if (line.has(kSvgOption)) form = Form::svg;
  const std::string output = outputOf(line);
  if (line.operands.size() > 1) {
    misuse("show takes one document, not both " + quotedName(line.operands[0]) + " and " + quotedName(line.operands[1]));
  }
  const std::optional<std::string> path =
      line.operands.empty() ? std::nullopt : std::optional<std::string>(line.operands[0]);
  if (!path) misuse("show needs the document to show");
  // The viewer's loader reads the file, so show sees it exactly as the viewer does.
  if (*path != kStandardInputPath) {
    // Opened and closed at once, only to learn whether it can be opened: a missing file then gets
    // the system's reason rather than a viewer error number. The loading below goes by the path
    // again.
    try {
      ::close(openInputFile(*path, true));
    } catch (const FileError& error) {
      throw Failure{error.what()};
    }
  }
  const std::string name = *path == kStandardInputPath ? std::string("standard input") : quotedName(*path);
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
    if (form == Form::html) out = documentAsHtml(lines, *path == kStandardInputPath ? kStandardInputLabel : std::string_view(*path));
    // drawFirstScreen is given no document and relies on what loadAsViewer has loaded, so it must
    // come after that call.
    if (form == Form::svg) out = pageAsSvg(drawFirstScreen());
    writeFile(output, out);
  } catch (const ProgramError& error) {
    // Only the viewer's own errors are translated here; a Failure from writeFile is another type
    // and passes through with its own message.
    throw Failure{"the viewer cannot show " + name + ": error " + std::to_string(error.code) + ", \"" +
                  std::string(errorText(error.code)) + "\" (lumarex-doc check " + quotedName(*path) + " tells why)"};
  }
  return kDone;
}

bool printsHelpOrVersion(const tools::CommandLine& line) {
  // Help wins when both options are given, and it is the same full text after any command.
  if (line.has(tools::kHelpOption)) {
    std::cout << kUsage << '\n' << kHelp;
  } else if (line.has(tools::kVersionOption)) {
    std::cout << tools::versionLine("lumarex-doc");
  } else {
    return false;
  }
  return true;
}

int run(const std::vector<std::string>& args) {
  if (args.empty()) misuse("a command is needed: make, check or show");
  const std::string& command = args.front();
  // The bare word works like --help; whatever follows it is not looked at.
  if (command == "help") {
    std::cout << kUsage << '\n' << kHelp;
    return kDone;
  }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  std::span<const tools::OptionSpec> known = kCheckOptions;
  if (command == "make") known = kMakeOptions;
  if (command == "show") known = kShowOptions;
  // A first word that is no command leaves it among the parsed arguments: "--version" is then
  // answered as an option, while a word like "frob" becomes an operand and ends at the
  // unknown-command message.
  const bool isCommand = command == "make" || command == "check" || command == "show";
  // Before a command only --help and --version; after one, its own options.
  const tools::CommandLine line = isCommand ? parseFor(command, rest, known) : parseFor("", args, kCheckOptions);
  // Asked before the command runs, so "make --help" neither waits for standard input nor complains
  // of missing operands, as "check --help" otherwise would.
  if (printsHelpOrVersion(line)) return kDone;
  if (command == "make") return runMake(line);
  if (command == "check") return runCheck(line);
  if (command == "show") return runShow(line);
  misuse("unknown command \"" + command + "\"; the commands are make, check and show");
}

// The status, once what went to standard output is written; a full disk or a closed
// descriptor there is a failure, said on standard error.
int afterStandardOutput(int status) {
  // Cleared so that only an error from this flush is named. If an earlier write had already
  // failed, the stream does not try again, errno stays 0 and the message goes without a reason.
  errno = 0;
  if (std::cout.flush()) return status;
  note(std::string("cannot write standard output") + (errno != 0 ? std::string(": ") + std::strerror(errno) : ""));
  return kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    // run returns before the flush, so even help and version text that could not be written turns
    // status 0 into 1.
    return afterStandardOutput(run(args));
  } catch (const Misuse& bad) {
    std::cerr << "lumarex-doc: " << bad.message << '\n' << kUsage << "Try 'lumarex-doc --help' for more.\n";
    return kMisuse;
  } catch (const Failure& failure) {
    note(failure.message);
    return kFailed;
  }
}
