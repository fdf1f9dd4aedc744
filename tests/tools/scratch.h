// A private temporary folder for one tool test, removed with everything in it (read-only
// files included) when the test ends. Not here: what the tests put in it.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

namespace lumarex::testing {

class Scratch {
 public:
  explicit Scratch(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/" + name + "-XXXXXX";
    path_ = mkdtemp(pattern.data()) != nullptr ? pattern : "";
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    const std::string command = "chmod -R u+w '" + path_ + "'; rm -rf '" + path_ + "'";
    if (!path_.empty()) static_cast<void>(std::system(command.c_str()));
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::string write(const std::string& name, const std::string& bytes) const {
    std::ofstream(file(name), std::ios::binary) << bytes;
    return file(name);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace lumarex::testing
