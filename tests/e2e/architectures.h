// The architectures the build made viewers for, where each image lies, and the
// qemu-user emulator that runs a foreign one here.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lumarex::e2e {

// Every architecture lumarex-pack knows, in its own names.
const std::vector<std::string>& knownArchitectures();
// This machine's, whose viewer is the built lumarex itself.
std::string hostArchitecture();
// Those the build made a viewer image for (this machine's among them).
bool viewerBuiltFor(const std::string& architecture);
// The image lumarex-pack copies for an architecture.
std::string viewerImage(const std::string& architecture);
// The known architectures other than this machine's.
std::vector<std::string> foreignArchitectures();
// qemu-ARCH on the PATH; nothing when it is not installed.
std::optional<std::string> emulatorFor(const std::string& architecture);

}  // namespace lumarex::e2e
