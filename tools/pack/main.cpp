// lumarex-pack: makes a viewer that carries its own document (the viewer's executable
// with the document and further files appended in a container), lists a container's
// entries and writes one entry out. The container work itself is container/packing.*;
// this file holds the command line.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "container/lookup.h"
#include "container/packing.h"
#include "platform/whole_files.h"
#include "tools/common/document_check.h"
#include "tools/common/options.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitMisuse = 2;

const char* const kUsage =
    "Usage: lumarex-pack [--viewer PATH] [--force] OUTPUT DOCUMENT [FILE...]\n"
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
    "A viewer that already carries a container has it replaced, not extended.\n"
    "\n"
    "  --viewer PATH   the viewer to copy (default: the lumarex beside this tool)\n"
    "  --force         pack DOCUMENT even when the viewer would stop on it (without,\n"
    "                  it is checked as lumarex-doc check does and refused then)\n"
    "  --list FILE     print the entries of FILE's container: name, position, size\n"
    "  --extract FILE NAME [-o OUT]\n"
    "                  write the entry NAME of FILE's container to OUT (default: a\n"
    "                  file called NAME here; - for standard output)\n"
    "  -h, --help      print this text\n"
    "  --version       print the version\n"
    "\n"
    "Exit status: 0 done, 1 failed, 2 misused.\n";

int misuse(const std::string& why) {
  std::fprintf(stderr, "lumarex-pack: %s\n%s", why.c_str(), kUsage);
  return kExitMisuse;
}

int failure(const std::string& why) {
  std::fprintf(stderr, "lumarex-pack: %s\n", why.c_str());
  return kExitFailure;
}

std::string baseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The lumarex in the tool's own directory.
std::string viewerBesideTool() {
  std::vector<char> buffer(4096);
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return "lumarex";
  std::string self(buffer.data(), static_cast<std::size_t>(length));
  const auto slash = self.find_last_of('/');
  return self.substr(0, slash + 1) + "lumarex";
}

// Control bytes of a stored name shown as \xNN, so a listing never drives the terminal.
std::string printableName(const std::string& name) {
  std::string shown;
  for (const char c : name) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 32 || code == 127) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", code);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

int listContainer(const std::string& path) {
  int fd = -1;
  try {
    fd = lumarex::openInputFile(path, true);
    const lumarex::ContainerListing listing = lumarex::readContainer(fd, path);
    close(fd);
    if (!listing.present) return failure(path + " carries no container");
    std::printf("%-12s %11s %11s\n", "NAME", "POSITION", "SIZE");
    for (const lumarex::StoredEntry& entry : listing.entries) {
      std::printf("%-12s %11lld %11lld\n", printableName(entry.name).c_str(),
                  static_cast<long long>(entry.position), static_cast<long long>(entry.size));
    }
    return std::fflush(stdout) == 0 ? 0 : failure("cannot write the listing");
  } catch (const std::runtime_error& error) {
    if (fd >= 0) close(fd);
    return failure(error.what());
  }
}

struct CommandLine {
  enum class Mode { pack, list, extract, help, version } mode = Mode::pack;
  std::optional<std::string> viewer;
  std::optional<std::string> output;
  bool force = false;
  std::vector<std::string> operands;
};

enum PackOption : int { kViewerOption = lumarex::tools::kFirstOwnOption, kListOption, kExtractOption, kForceOption };
constexpr lumarex::tools::OptionSpec kOptions[] = {
    lumarex::tools::kHelpSpec, lumarex::tools::kVersionSpec, lumarex::tools::kOutputSpec,
    {kViewerOption, "viewer", '\0', true}, {kListOption, "list"}, {kExtractOption, "extract"},
    {kForceOption, "force"}};

// Parses the arguments; the text of a misuse when they make no sense.
std::optional<std::string> parse(int argc, char** argv, CommandLine& line) {
  lumarex::tools::CommandLine given;
  try {
    given = lumarex::tools::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), kOptions);
  } catch (const lumarex::tools::UsageError& error) {
    return error.message;
  }
  if (given.has(lumarex::tools::kHelpOption)) {
    line.mode = CommandLine::Mode::help;
    return std::nullopt;
  }
  if (given.has(lumarex::tools::kVersionOption)) {
    line.mode = CommandLine::Mode::version;
    return std::nullopt;
  }
  if (given.has(kListOption) && given.has(kExtractOption)) return "only one of --list and --extract at a time";
  if (given.has(kListOption)) line.mode = CommandLine::Mode::list;
  if (given.has(kExtractOption)) line.mode = CommandLine::Mode::extract;
  line.viewer = given.value(kViewerOption);
  line.output = given.value(lumarex::tools::kOutputOption);
  line.force = given.has(kForceOption);
  line.operands = std::move(given.operands);
  const std::size_t count = line.operands.size();
  switch (line.mode) {
    case CommandLine::Mode::help:
    case CommandLine::Mode::version:
      return std::nullopt;
    case CommandLine::Mode::list:
      if (line.viewer || line.output || line.force) return "--list takes no --viewer, -o or --force";
      if (count != 1) return "--list takes one FILE";
      return std::nullopt;
    case CommandLine::Mode::extract:
      if (line.viewer || line.force) return "--extract takes no --viewer or --force";
      if (count != 2) return "--extract takes a FILE and an entry NAME";
      return std::nullopt;
    case CommandLine::Mode::pack:
      if (line.output) return "-o belongs to --extract";
      if (count < 2) return "packing needs an OUTPUT and a DOCUMENT";
      return std::nullopt;
  }
  return std::nullopt;
}

// Whether the viewer would show the document: its errors, by the rules of
// `lumarex-doc check`, are reported; warnings are left to that command.
bool documentIsShowable(const std::string& path) {
  const lumarex::CheckReport report = lumarex::checkDocument(lumarex::readWholeFile(path));
  if (!report.viewerFails()) return true;
  for (const lumarex::Finding& finding : report.findings) {
    if (finding.severity != lumarex::Finding::error) continue;
    std::fprintf(stderr, "%s", path.c_str());
    if (finding.line > 0) std::fprintf(stderr, ":%d", finding.line);
    std::fprintf(stderr, ": error: %s\n", finding.message.c_str());
  }
  return false;
}

int pack(const CommandLine& line) {
  std::vector<lumarex::PackInput> inputs;
  for (std::size_t i = 1; i < line.operands.size(); ++i) {
    const std::string& path = line.operands[i];
    const std::string name = baseName(path);
    const std::string problem = lumarex::entryNameProblem(name);
    if (!problem.empty()) return failure(problem);
    for (const lumarex::PackInput& earlier : inputs) {
      if (earlier.name == name) return failure("two files are named " + name);
    }
    if (name == lumarex::kDocumentNameEntry) {
      return failure("FILE_ID.DIZ is the entry that names the document; rename that file");
    }
    inputs.push_back({name, path});
  }
  try {
    const std::string& document = inputs.front().path;
    if (!line.force && !documentIsShowable(document)) {
      return failure("the viewer cannot show " + document + "; it is not packed (--force packs it all the same)");
    }
    lumarex::packViewer(line.viewer.value_or(viewerBesideTool()), inputs, line.operands[0]);
    return 0;
  } catch (const std::runtime_error& error) {
    return failure(error.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  if (const auto problem = parse(argc, argv, line)) return misuse(*problem);
  switch (line.mode) {
    case CommandLine::Mode::help:
      std::printf("%s%s", kUsage, kHelp);
      return 0;
    case CommandLine::Mode::version:
      std::printf("%s", lumarex::tools::versionLine("lumarex-pack").c_str());
      return 0;
    case CommandLine::Mode::list:
      return listContainer(line.operands[0]);
    case CommandLine::Mode::extract:
      try {
        const std::string& name = line.operands[1];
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
