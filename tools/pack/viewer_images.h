// The viewer images lumarex-pack can put in front of a document: the architectures it
// knows, the one an executable is for (from its ELF header), and where the image for an
// architecture lies beside the tool, in the build tree or in an installed prefix.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumarex::pack {

struct Architecture {
  std::string_view name;          // as `--arch` takes it and `--list` prints it
  std::string_view alias;         // Debian's name, also taken by `--arch`
  std::uint16_t elfMachine;       // e_machine of its 64-bit executables
  std::string_view compilerPackage;  // the Debian package that builds its viewer
  std::string_view imageName;        // the viewer's file name in its folder
  bool page = false;                 // a web page, which carries its container as text
};

// The architecture called name or alias; null for one this tool does not know. "web" is
// the web page, the viewer for any browser.
const Architecture* architectureNamed(std::string_view name);

// Every known name, for messages: "x86_64, aarch64, riscv64 or web".
std::string knownArchitectureNames();

// The architecture this tool itself was built for; null on one it does not know.
const Architecture* ownArchitecture();

// What the first bytes of a file say it is for: an ELF executable's machine, or the web
// page (no ELF, architecture "web").
struct ImageKind {
  bool elf = false;
  const Architecture* architecture = nullptr;  // null for an unknown machine or no ELF
  std::uint16_t machine = 0;
  bool wide = false;                           // a 64-bit executable
};
ImageKind imageKindOf(std::string_view header);

// The kind of the file at path from its first imageLength bytes at most, so that the
// bytes of a container behind a short image are never taken for its header (an
// unreadable or short image is no ELF); the text "aarch64", "ELF machine 40, 32-bit"
// or "no ELF executable".
ImageKind imageKindOfFile(const std::string& path,
                          std::int64_t imageLength = std::numeric_limits<std::int64_t>::max());
std::string describe(const ImageKind& kind);

// Where the viewer for an architecture may lie, in the order they are tried: the release
// image in viewers/ARCH/ of the build tree, then beside the tool itself for its own
// architecture (installed), then lib/lumarex/viewers/ARCH/ of the prefix the tool is
// installed in.
std::vector<std::string> viewerPlaces(const Architecture& architecture);

// The first of those places that holds a file; nothing when none does.
std::optional<std::string> findViewer(const Architecture& architecture);

// The viewer copied without --arch or --viewer: the first place of this machine's
// architecture that holds one, else the lumarex in the tool's own directory (which the
// packing then reports as missing).
std::string defaultViewer();

}  // namespace lumarex::pack
