// The architectures lumarex-pack makes viewers for, told apart by the ELF header's
// e_machine, and the places where their viewer images lie relative to the tool.
#include "tools/pack/viewer_images.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "container/page_carrier.h"
#include "platform/system/process.h"

#ifndef LUMAREX_VIEWERS_FROM_TOOL
#error "the build names the viewers' folder relative to the installed tool"
#endif

namespace lumarex::pack {

namespace {

// Lookups hand out pointers into this table, so its entries must keep their addresses for the
// whole run. The order here is the order knownArchitectureNames lists them in.
constexpr std::array<Architecture, 4> kArchitectures = {{
    {"x86_64", "amd64", 62, "g++-x86-64-linux-gnu", "lumarex"},
    {"aarch64", "arm64", 183, "g++-aarch64-linux-gnu", "lumarex"},
    {"riscv64", "riscv64", 243, "g++-riscv64-linux-gnu", "lumarex"},
    {"web", "html", 0, "emscripten", "lumarex.html", true},
}};

#if defined(__x86_64__)
// Must equal a name or alias in kArchitectures, or ownArchitecture finds no entry.
constexpr std::string_view kOwnName = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kOwnName = "aarch64";
#elif defined(__riscv) && __riscv_xlen == 64
constexpr std::string_view kOwnName = "riscv64";
#else
constexpr std::string_view kOwnName = "";
#endif

// The ELF identification and e_machine: the first 20 bytes of the header.
constexpr std::size_t kHeaderBytes = 20;

// Cuts at the last slash: "/opt/bin/tool" gives "/opt/bin". A tool directly under "/" gives an
// empty text, which still works because callers append a path that starts with a slash.
std::string toolDirectory() {
  const std::string self = ownExecutablePath();
  const auto slash = self.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : self.substr(0, slash);
}

bool isFile(const std::string& path) {
  struct stat info{};
  // stat follows symbolic links, so a link to a regular file counts; a directory or a failed stat
  // does not.
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

const Architecture* architectureNamed(std::string_view name) {
  for (const Architecture& architecture : kArchitectures) {
    if (name == architecture.name || name == architecture.alias) return &architecture;
  }
  return nullptr;
}

std::string knownArchitectureNames() {
  std::string names;
  for (std::size_t i = 0; i < kArchitectures.size(); ++i) {
    // With four entries, i = 3 takes " or " and i = 1 and 2 take ", ".
    if (i > 0) names += i + 1 == kArchitectures.size() ? " or " : ", ";
    names += kArchitectures[i].name;
  }
  return names;
}

const Architecture* ownArchitecture() { return architectureNamed(kOwnName); }

ImageKind imageKindOf(std::string_view header) {
  ImageKind kind;
  // Tested before the ELF check, which would return a page with no architecture.
  if (isWebPage(header)) {
    kind.architecture = architectureNamed("web");
    return kind;
  }
  // The length check keeps the reads up to header[19] in bounds. The literal is split because "E"
  // is a hex digit and would otherwise join the \x7f escape.
  if (header.size() < kHeaderBytes || header.substr(0, 4) != "\x7f" "ELF") return kind;
  kind.elf = true;
  kind.wide = header[4] == 2;  // EI_CLASS: ELFCLASS64
  // Unsigned, since a negative char would spread its sign bits over the other byte. Machine 183 is
  // stored as B7 00 in little-endian order and 00 B7 in big-endian; both come out as 183.
  const auto low = static_cast<unsigned char>(header[18]);
  const auto high = static_cast<unsigned char>(header[19]);
  // EI_DATA: 2 is big-endian; e_machine is stored in the file's own byte order.
  kind.machine = static_cast<std::uint16_t>(header[5] == 2 ? (low << 8) | high : (high << 8) | low);
  for (const Architecture& architecture : kArchitectures) {
    // Skipping pages keeps an ELF file with e_machine 0 from matching the web entry. A 32-bit file
    // gets no architecture but keeps its machine number for describe.
    if (!architecture.page && kind.wide && architecture.elfMachine == kind.machine) kind.architecture = &architecture;
  }
  return kind;
}

ImageKind imageKindOfFile(const std::string& path, std::int64_t imageLength) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  char header[kHeaderBytes];
  // A negative length becomes 0, so nothing is read and the default kind is returned.
  const auto wanted = static_cast<std::size_t>(std::clamp<std::int64_t>(imageLength, 0, sizeof header));
  const ssize_t got = ::pread(fd, header, wanted, 0);
  ::close(fd);
  if (got <= 0) return {};
  return imageKindOf(std::string_view(header, static_cast<std::size_t>(got)));
}

std::string describe(const ImageKind& kind) {
  if (kind.architecture != nullptr) return std::string(kind.architecture->name);
  if (!kind.elf) return "no ELF executable";
  return "ELF machine " + std::to_string(kind.machine) + (kind.wide ? ", 64-bit" : ", 32-bit");
}

std::vector<std::string> viewerPlaces(const Architecture& architecture) {
  const std::string tool = toolDirectory();
  const std::string name(architecture.name);
  const std::string file(architecture.imageName);
  std::vector<std::string> places;
  // In the build tree the lumarex beside the tool is of the build's own type (with
  // sanitizers, say); the release image is in viewers/.
  places.push_back(tool + "/viewers/" + name + "/" + file);
  // Compares addresses, so the argument must be the table's own entry; a copy would miss this
  // place.
  if (&architecture == ownArchitecture()) places.push_back(tool + "/lumarex");
  places.push_back(tool + "/" LUMAREX_VIEWERS_FROM_TOOL "/" + name + "/" + file);
  return places;
}

std::optional<std::string> findViewer(const Architecture& architecture) {
  for (const std::string& place : viewerPlaces(architecture)) {
    if (isFile(place)) return place;
  }
  return std::nullopt;
}

std::string defaultViewer() {
  if (const Architecture* own = ownArchitecture()) {
    if (const auto found = findViewer(*own)) return *found;
  }
  return toolDirectory() + "/lumarex";
}

}  // namespace lumarex::pack
