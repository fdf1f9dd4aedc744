// A copy of the built viewer carrying a document.
#include "tests/e2e/fixtures.h"

#include <stdexcept>

#include "tests/e2e/harness.h"

namespace lumarex::e2e {

std::string embeddedViewer(const TempDir& dir, std::string_view executableName,
                           std::string_view documentName, std::string_view document) {
  std::string image = readFile(viewerBinary());
  // An empty image counts as a failed read; going on would write a file with a container but no
  // program in front of it.
  if (image.empty()) throw std::runtime_error("cannot read the viewer " + viewerBinary());
  // Both entries use the same name, so FILE_ID.DIZ points at the document packed beside it.
  std::string carrying = withContainer(
      std::move(image), {{std::string(documentName), std::string(document)},
                         {"FILE_ID.DIZ", std::string(documentName) + "\r\n"}});
  return dir.write(executableName, carrying, 0755);
}

}  // namespace lumarex::e2e
