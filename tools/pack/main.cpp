// lumarex-pack: makes a viewer that carries its own document (the viewer's executable
// with the document and further files appended in a container), for this machine or
// another architecture, lists a container's entries and writes one entry out. The
// container work itself is container/packing.*, the viewer images viewer_images.*; this
// file holds the command line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/quoted_name.h"
#include "container/lookup.h"
#include "container/packing.h"
#include "platform/system/whole_files.h"
#include "tools/common/document_check.h"
#include "tools/common/options.h"
#include "tools/pack/viewer_images.h"

namespace {

// The last line of kHelp promises these two values to scripts, so a change here needs the same
// change there.
constexpr int kExitFailure = 1;
constexpr int kExitMisuse = 2;

// Shared by two callers: misuse prints it after the reason, and --help prints it directly before
// kHelp, which is why kHelp opens with an empty line.
const char* const kUsage =
    "Usage: lumarex-pack [--arch ARCH] [--viewer PATH] [--force] OUTPUT DOCUMENT [FILE...]\n"
    "       lumarex-pack --list FILE\n"
    "       lumarex-pack --extract FILE NAME [-o OUT]\n"
    "       lumarex-pack --help | --version\n";

const char* const kHelp =
    "\n"
    "Makes OUTPUT, a Lumarex viewer that shows DOCUMENT when started: a copy of the\n"
    "viewer followed by DOCUMENT, any further FILEs, a FILE_ID.DIZ entry naming\n"
    "DOCUMENT, and the container's directory and trailer. Entries are named after the\n"
    "files' base names, which must have the 8.3 form (up to 8 characters, optionally a\n"
    "dot and up to 3 more) and differ from each other; letter case is kept and counts.\n"
    "A viewer that already carries a container has it replaced, not extended, and\n"
    "OUTPUT runs where that viewer runs.\n"
    "With --arch web, OUTPUT is one HTML page that shows DOCUMENT in a browser, the\n"
    "same viewer compiled to WebAssembly, with the container inside the page: it\n"
    "needs no network and no other file, and works opened from file:// as well.\n"
    "\n"
    "  --arch ARCH     make OUTPUT for ARCH: x86_64 (amd64), aarch64 (arm64),\n"
    "                  riscv64 or web (html), whichever this build made a viewer\n"
    "                  for (default: this machine's, the lumarex beside this tool)\n"
    "  --viewer PATH   the viewer to copy (with --arch, it must be for ARCH)\n"
    "  --force         pack DOCUMENT even when the viewer would stop on it (without,\n"
    "                  it is checked as lumarex-doc check does and refused then)\n"
    "  --list FILE     print the architecture FILE is for and the entries of its\n"
    "                  container: name, position, size (a web page's positions\n"
    "                  count from the start of the container it carries)\n"
    "  --extract FILE NAME [-o OUT]\n"
    "                  write the entry NAME of FILE's container to OUT (default: a\n"
    "                  file called NAME here; - for standard output)\n"
    "  -h, --help      print this text\n"
    "  --version       print the version\n"
    "\n"
    "Exit status: 0 done, 1 failed, 2 misused.\n";

// Prints to standard error, so output piped from --list or --extract never mixes with a complaint.
// Returning the exit status lets a caller write the message and leave in one statement.
int misuse(const std::string& why) {
  std::fprintf(stderr, "lumarex-pack: %s\n%s", why.c_str(), kUsage);
  return kExitMisuse;
}

// Unlike misuse, leaves the usage out: the command line made sense and the work itself failed, so
// the reason should stand alone.
int failure(const std::string& why) {
  std::fprintf(stderr, "lumarex-pack: %s\n", why.c_str());
  return kExitFailure;
}

// 0 once what went to standard output is written; a full disk or a closed descriptor
// there is a failure.
int afterStandardOutput() {
  // Standard output is buffered, so a failed write may show only when the buffer is flushed.
  // ferror is asked as well because an earlier printf may have failed while this last flush has
  // nothing left to write and succeeds.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  return failure(std::string("cannot write standard output: ") + std::strerror(errno));
}

// The part after the last slash: "docs/A.TXT" gives "A.TXT", and a path without a slash is
// returned whole. A path that ends in a slash gives an empty name.
std::string baseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int listContainer(const std::string& path) {
  try {
    // Read first because imageLength, the end of the viewer's own bytes, is needed for the second
    // look at the kind below.
    const lumarex::ContainerListing listing = lumarex::readContainerOf(path);
    // This first look takes in the whole file and is kept only when it finds a web page, whose
    // container lies inside the page.
    lumarex::pack::ImageKind kind = lumarex::pack::imageKindOfFile(path);
    // A viewer's kind is read from its image alone, never from a container behind it.
    if (kind.architecture == nullptr || !kind.architecture->page) {
      kind = lumarex::pack::imageKindOfFile(path, listing.imageLength);
    }
    // Tested after the kind is known, so that the message can say what the file is: a web page, an
    // executable for some architecture, or neither, in which case nothing is added.
    if (!listing.present) {
      const bool page = kind.architecture != nullptr && kind.architecture->page;
      return failure(lumarex::quotedName(path) + " carries no container" +
                     (page ? std::string(" (a web page)")
                           : kind.elf ? " (an executable for " + describe(kind) + ")" : std::string()));
    }
    std::printf("Architecture: %s\n", describe(kind).c_str());
    // Heading and rows use the same widths, so change them together. Twelve columns hold the
    // longest 8.3 name: 8 + 1 + 3.
    std::printf("%-12s %11s %11s\n", "NAME", "POSITION", "SIZE");
    for (const lumarex::StoredEntry& entry : listing.entries) {
      // The casts give printf exactly the type that %lld expects, whatever integer types the
      // entry's fields have.
      std::printf("%-12s %11lld %11lld\n", lumarex::quotedName(entry.name).c_str(),
                  static_cast<long long>(entry.position), static_cast<long long>(entry.size));
    }
    return afterStandardOutput();
  } catch (const std::runtime_error& error) {
    return failure(error.what());
  }
}

// What parse hands to the rest of the program. The meaning of operands depends on the mode:
// OUTPUT, DOCUMENT and further FILEs for pack, one FILE for list, FILE and NAME for extract.
struct CommandLine {
  enum class Mode { pack, list, extract, help, version } mode = Mode::pack;
  std::optional<std::string> viewer;
  const lumarex::pack::Architecture* architecture = nullptr;  // --arch
  // Holds only the -o of --extract. The OUTPUT of packing is operands[0], and parse refuses -o
  // there.
  std::optional<std::string> output;
  bool force = false;
  std::vector<std::string> operands;
};

// Numbered from kFirstOwnOption so that these values stay apart from those of the options shared
// between the tools.
enum PackOption : int { kViewerOption = lumarex::tools::kFirstOwnOption, kListOption, kExtractOption, kForceOption, kArchOption };
// The trailing true marks an option that takes a value, as --viewer and --arch do; the others are
// only asked for with has().
constexpr lumarex::tools::OptionSpec kOptions[] = {
    lumarex::tools::kHelpSpec, lumarex::tools::kVersionSpec, lumarex::tools::kOutputSpec,
    {kViewerOption, "viewer", '\0', true}, {kListOption, "list"}, {kExtractOption, "extract"},
    {kForceOption, "force"}, {kArchOption, "arch", '\0', true}};

// Parses the arguments; the text of a misuse when they make no sense.
std::optional<std::string> parse(int argc, char** argv, CommandLine& line) {
  lumarex::tools::CommandLine given;
  try {
    given = lumarex::tools::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), kOptions);
  } catch (const lumarex::tools::UsageError& error) {
    return error.message;
  }
  // Help, then version, return before the checks below, so "--help --list" prints the help
  // although --list lacks its FILE. An option that parseCommandLine rejects is still a misuse.
  if (given.has(lumarex::tools::kHelpOption)) {
    line.mode = CommandLine::Mode::help;
    return std::nullopt;
  }
  if (given.has(lumarex::tools::kVersionOption)) {
    line.mode = CommandLine::Mode::version;
    return std::nullopt;
  }
  // Must come before the two assignments below: without it, --extract would silently overrule
  // --list.
  if (given.has(kListOption) && given.has(kExtractOption)) return "only one of --list and --extract at a time";
  if (given.has(kListOption)) line.mode = CommandLine::Mode::list;
  if (given.has(kExtractOption)) line.mode = CommandLine::Mode::extract;
  line.viewer = given.value(kViewerOption);
  if (const auto arch = given.value(kArchOption)) {
    line.architecture = lumarex::pack::architectureNamed(*arch);
    if (line.architecture == nullptr) {
      return "no architecture " + lumarex::quotedName(*arch) + ": --arch takes " + lumarex::pack::knownArchitectureNames();
    }
  }
  line.output = given.value(lumarex::tools::kOutputOption);
  line.force = given.has(kForceOption);
  line.operands = std::move(given.operands);
  const std::size_t count = line.operands.size();
  switch (line.mode) {
    case CommandLine::Mode::help:
    case CommandLine::Mode::version:
      return std::nullopt;
    case CommandLine::Mode::list:
      // Options that would have no effect in this mode are refused rather than ignored, so a
      // mistaken command does not appear to have worked.
      if (line.viewer || line.architecture || line.output || line.force) return "--list takes no --arch, --viewer, -o or --force";
      if (count != 1) return "--list takes one FILE";
      return std::nullopt;
    case CommandLine::Mode::extract:
      if (line.viewer || line.architecture || line.force) return "--extract takes no --arch, --viewer or --force";
      if (count != 2) return "--extract takes a FILE and an entry NAME";
      return std::nullopt;
    case CommandLine::Mode::pack:
      if (line.output) return "-o belongs to --extract";
      // pack relies on this count: operands[0] is the output, and at least one input must exist
      // for inputs.front() to be the document.
      if (count < 2) return "packing needs an OUTPUT and a DOCUMENT";
      return std::nullopt;
  }
  return std::nullopt;
}

// Whether the viewer would show the document: its errors, by the rules of
// `lumarex-doc check`, are reported; warnings are left to that command.
bool documentIsShowable(const std::string& path) {
  // Only a regular file can be packed (the packing says so); a FIFO is not read here.
  const int fd = lumarex::openInputFile(path, true);
  struct stat info{};
  const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  // The descriptor served only to learn the file's type; the check below reads the file again by
  // its name.
  close(fd);
  if (!regular) return true;
  const lumarex::CheckReport report = lumarex::checkDocument(lumarex::readWholeFile(path));
  if (!report.viewerFails()) return true;
  for (const lumarex::Finding& finding : report.findings) {
    if (finding.severity != lumarex::Finding::error) continue;
    std::fprintf(stderr, "%s", lumarex::quotedName(path).c_str());
    // Findings with a line number print as "A.TXT:12: error: ...", those without one as "A.TXT:
    // error: ...".
    if (finding.line > 0) std::fprintf(stderr, ":%d", finding.line);
    std::fprintf(stderr, ": error: %s\n", finding.message.c_str());
  }
  return false;
}

// The viewer to copy: --viewer's, checked against --arch when both are given; the image
// this build made for --arch; or this machine's release image.
std::optional<std::string> chooseViewer(const CommandLine& line, std::string& problem) {
  namespace images = lumarex::pack;
  // Without --arch the choice is returned unchecked, since there is no wanted architecture to
  // compare it with.
  if (line.architecture == nullptr) return line.viewer.value_or(images::defaultViewer());
  const std::string wanted(line.architecture->name);
  std::string viewer;
  if (line.viewer) {
    viewer = *line.viewer;
  } else if (const auto found = images::findViewer(*line.architecture)) {
    viewer = *found;
  } else {
    problem = "no viewer for " + wanted + " beside this lumarex-pack (looked for";
    for (const std::string& place : images::viewerPlaces(*line.architecture)) problem += " " + lumarex::quotedName(place);
    problem += "); the build makes one where " + std::string(line.architecture->compilerPackage) + " is installed";
    return std::nullopt;
  }
  // A viewer that cannot be opened is reported by the packing, as without --arch.
  if (access(viewer.c_str(), F_OK) != 0) return viewer;
  const images::ImageKind kind = images::imageKindOfFile(viewer);
  // Compares addresses, not names, so both lookups must point into the same table of
  // architectures. A file of no known architecture has a null pointer here and is refused too,
  // because line.architecture is not null at this point.
  if (kind.architecture != line.architecture) {
    problem = lumarex::quotedName(viewer) + " is " + (kind.elf ? "an executable for " + describe(kind) : "no ELF executable") +
              ", not a viewer for " + wanted;
    return std::nullopt;
  }
  return viewer;
}

// Checks the names first, then chooses the viewer, then checks the document, and only then writes,
// so a refusal at any of these steps comes before packing starts.
int pack(const CommandLine& line) {
  std::vector<lumarex::PackInput> inputs;
  // Starts at 1 because operands[0] is OUTPUT. "out A.TXT B.TXT" gives the inputs A.TXT and B.TXT,
  // with the document in front.
  for (std::size_t i = 1; i < line.operands.size(); ++i) {
    const std::string& path = line.operands[i];
    const std::string name = baseName(path);
    const std::string problem = lumarex::entryNameProblem(name);
    if (!problem.empty()) return failure(problem);
    // Entries lose their directories, so "x/A.TXT" and "y/A.TXT" collide. The comparison is exact:
    // "a.txt" and "A.TXT" may both be packed.
    for (const lumarex::PackInput& earlier : inputs) {
      if (earlier.name == name) return failure("two files are named " + lumarex::quotedName(name));
    }
    // Packing adds an entry of this name itself, so an input that used it would collide with that
    // one.
    if (name == lumarex::kDocumentNameEntry) {
      return failure("FILE_ID.DIZ is the entry that names the document; rename that file");
    }
    inputs.push_back({name, path});
  }
  std::string problem;
  const std::optional<std::string> viewer = chooseViewer(line, problem);
  if (!viewer) return failure(problem);
  try {
    const std::string& document = inputs.front().path;
    // The order of the test matters: with --force the document is not read for the check at all.
    if (!line.force && !documentIsShowable(document)) {
      return failure("the viewer cannot show " + lumarex::quotedName(document) + "; it is not packed (--force packs it all the same)");
    }
    // A page given as --viewer is packed as a page, as a viewer keeps its architecture.
    const lumarex::pack::ImageKind kind = lumarex::pack::imageKindOfFile(*viewer);
    // The kind of the chosen viewer decides, not --arch, which may be absent. A viewer of unknown
    // architecture takes the other branch.
    if (kind.architecture != nullptr && kind.architecture->page) {
      lumarex::packPage(*viewer, inputs, line.operands[0]);
    } else {
      lumarex::packViewer(*viewer, inputs, line.operands[0]);
    }
    return 0;
  } catch (const std::runtime_error& error) {
    return failure(error.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  // Once this passes, the operand counts fit the mode, which is what lets the cases below index
  // operands without a test.
  if (const auto problem = parse(argc, argv, line)) return misuse(*problem);
  switch (line.mode) {
    case CommandLine::Mode::help:
      std::printf("%s%s", kUsage, kHelp);
      return afterStandardOutput();
    case CommandLine::Mode::version:
      std::printf("%s", lumarex::tools::versionLine("lumarex-pack").c_str());
      return afterStandardOutput();
    case CommandLine::Mode::list:
      return listContainer(line.operands[0]);
    case CommandLine::Mode::extract:
      try {
        const std::string& name = line.operands[1];
        // Without -o the entry's own name becomes the output file, in the current directory.
        lumarex::extractEntry(line.operands[0], name, line.output.value_or(name));
        return 0;
      } catch (const lumarex::PackError& error) {
        return failure(error.what());
      }
    case CommandLine::Mode::pack:
      return pack(line);
  }
  return 0;
}
