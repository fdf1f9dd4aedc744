// The temporary folder of a test: made with mkdtemp, removed whatever a test left in it.
#include "tests/support/temp_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace lumarex::testing {

namespace {

std::filesystem::path temporaryRoot() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; taken as it is, it would make the folder relative to the
  // working directory.
  return tmp != nullptr && *tmp != '\0' ? std::filesystem::path(tmp) : std::filesystem::path("/tmp");
}

}  // namespace

TempDir::TempDir(std::string_view label) {
  // mkdtemp needs the six X at the end and overwrites them in place, so the pattern is a writable
  // string and holds the real path afterwards.
  std::string pattern = (temporaryRoot() / (std::string(label) + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // Every filesystem call here takes the error code form, so that a failed cleanup does not throw
  // out of the destructor.
  std::error_code ignored;
  // A test may have taken permissions away to make a file or folder unreadable; give the
  // owner's back to every folder so that everything can be removed.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Setting permissions follows links, so a link to a folder is passed over, or the target
    // outside would be changed. A real folder gets its permissions back before the increment steps
    // into it, which would otherwise fail to open it.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(std::string_view name) const {
  // An absolute name replaces the folder when joined, so names must be relative to stay inside.
  return (std::filesystem::path(path_) / std::string(name)).string();
}

std::string TempDir::write(std::string_view name, std::string_view bytes, mode_t mode) const {
  std::string path = file(name);
  {
    // The block closes the stream, so the bytes are flushed before the mode is set and the path
    // handed on.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
  }
  // Set explicitly because the umask cuts the mode of a new file and an existing one keeps its old
  // mode.
  if (chmod(path.c_str(), mode) != 0) throw std::runtime_error("cannot chmod " + path);
  return path;
}

std::string TempDir::folder(std::string_view name, mode_t mode) const {
  std::string path = file(name);
  // A folder already there is accepted with its content; the chmod below then gives old and new
  // alike the exact mode, whatever the umask.
  if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) throw std::runtime_error("cannot make " + path);
  if (chmod(path.c_str(), mode) != 0) throw std::runtime_error("cannot chmod " + path);
  return path;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace lumarex::testing
