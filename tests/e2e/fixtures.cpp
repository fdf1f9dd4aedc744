// Test material for the end-to-end cases: temporary directories, documents and
// containers, byte for byte as the viewer expects them. No viewer runs here.
#include "tests/e2e/fixtures.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "tests/e2e/harness.h"

namespace lumarex::e2e {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "lumarex-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken permissions away to make a file unreadable; give them back
  // so that everything can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(std::string_view name) const {
  return (std::filesystem::path(path_) / std::string(name)).string();
}

std::string TempDir::write(std::string_view name, std::string_view bytes, mode_t mode) const {
  std::string path = file(name);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
  }
  if (chmod(path.c_str(), mode) != 0) throw std::runtime_error("cannot chmod " + path);
  return path;
}

std::string documentText(const std::vector<DocumentLine>& lines) {
  std::string text = "{" + std::to_string(lines.size()) + "}\r\n";
  for (const DocumentLine& line : lines) {
    text += static_cast<char>(static_cast<unsigned char>(200 + line.colour));
    text += line.text;
    text += "\r\n";
  }
  return text;
}

std::vector<DocumentLine> numberedLines(int n, int colour) {
  std::vector<DocumentLine> lines;
  for (int i = 1; i <= n; ++i) lines.push_back({colour, "Line " + std::to_string(i)});
  return lines;
}

std::string writeDocument(const TempDir& dir, std::string_view name,
                          const std::vector<DocumentLine>& lines) {
  return dir.write(name, documentText(lines));
}

std::string littleEndian32(std::int32_t value) {
  auto bits = static_cast<std::uint32_t>(value);
  std::string bytes(4, '\0');
  for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFFu);
  return bytes;
}

std::string directoryEntry(std::string_view name, std::int32_t dataPosition, std::int32_t dataSize) {
  std::string entry(name.substr(0, 12));
  entry.resize(12, '\0');
  return entry + littleEndian32(dataPosition) + littleEndian32(dataSize);
}

std::string containerTrailer(std::uint8_t entryCount, std::int32_t directoryPosition) {
  return std::string("Inlaystore") + static_cast<char>(entryCount) + littleEndian32(directoryPosition);
}

std::string withContainer(std::string image, const std::vector<AppendedFile>& files) {
  std::string directory;
  for (const AppendedFile& file : files) {
    auto position = static_cast<std::int32_t>(image.size() + 1);
    image += file.data;
    directory += directoryEntry(file.name, position, static_cast<std::int32_t>(file.data.size()));
  }
  auto directoryPosition = static_cast<std::int32_t>(image.size() + 1);
  image += directory;
  image += containerTrailer(static_cast<std::uint8_t>(files.size()), directoryPosition);
  return image;
}

std::string embeddedViewer(const TempDir& dir, std::string_view executableName,
                           std::string_view documentName, std::string_view document) {
  std::string image = readFile(viewerBinary());
  if (image.empty()) throw std::runtime_error("cannot read the viewer " + viewerBinary());
  std::string carrying = withContainer(
      std::move(image), {{std::string(documentName), std::string(document)},
                         {"FILE_ID.DIZ", std::string(documentName) + "\r\n"}});
  return dir.write(executableName, carrying, 0755);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace lumarex::e2e
