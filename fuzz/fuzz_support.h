// What the fuzz targets share: how a finding is reported (an abort libFuzzer keeps the
// input of), and a memory file that the program's own file access opens by its
// /proc/self/fd path, refilled for every input. Not here: any target's checks.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace lumarex::fuzzing {

[[noreturn]] inline void finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

struct MemoryFile {
  explicit MemoryFile(const char* name) : fd(memfd_create(name, 0)) {}
  int fd;
  std::string path = "/proc/self/fd/" + std::to_string(fd);

  void fill(const std::uint8_t* data, std::size_t size) {
    if (fd < 0 || ftruncate(fd, 0) != 0) finding("memory file unusable");
    std::size_t done = 0;
    while (done < size) {
      const ssize_t put = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
      if (put <= 0) finding("memory file write failed");
      done += static_cast<std::size_t>(put);
    }
  }
};

}  // namespace lumarex::fuzzing
