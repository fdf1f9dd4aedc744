// A private temporary folder for one test, and the whole content of a file. Every suite
// (unit, end-to-end, tools, reliability) makes its scratch files here.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace lumarex::testing {

// A fresh folder (mode 0700) under TMPDIR or /tmp, named after `label`, removed with
// everything in it when the object goes: read-only files and folders whose permissions a
// test took away included.
class TempDir {
 public:
  explicit TempDir(std::string_view label = "lumarex-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of a name inside the folder.
  std::string file(std::string_view name) const;
  // Writes bytes to a file in the folder (made afresh, or emptied) and gives its path.
  std::string write(std::string_view name, std::string_view bytes, mode_t mode = 0644) const;
  // Makes a folder inside (or keeps the one there), gives it the mode and its path.
  std::string folder(std::string_view name, mode_t mode = 0755) const;

 private:
  std::string path_;
};

// The whole content of a file (empty when it cannot be read).
std::string readFile(const std::string& path);

}  // namespace lumarex::testing
