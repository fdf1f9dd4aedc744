// Whole files for the tools: an input read to its end (regular files, pipes, FIFOs and
// devices alike), and an output written without ever replacing what its name points at.
// Failures are FileError, whose message names the file and the system's reason.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lumarex {

struct FileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The bytes of the file at path, read to its end; "-" reads standard input. A directory
// is "cannot read PATH: Is a directory".
std::string readWholeFile(const std::string& path);

// Opens path for reading (never blocking on a FIFO when nonBlocking) and refuses a
// directory as readWholeFile does. The caller closes the descriptor.
int openInputFile(const std::string& path, bool nonBlocking = false);

// An output that appears complete or leaves what was there as it was. A regular file
// (or a new one) is written to a temporary file in the same directory and renamed over
// it, keeping an existing file's mode and, where the system allows, its owner; a new
// file gets newMode less the umask. What the name cannot be replaced by (a device, a
// FIFO, a socket, a symlink, another user's file in a sticky folder) is opened and
// written in place, the link followed to its target; a regular target is cut to the
// written length only when all is written. "-" and /dev/stdout write to standard output as it is (appending
// where the shell opened it so). Destroyed before commit(), the output is abandoned.
class OutputFile {
 public:
  // executable: an existing regular file gets execute permission wherever it has read
  // permission (a packed viewer must run).
  OutputFile(const std::string& path, mode_t newMode, bool executable = false);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // True when the output is written in place rather than through a temporary file.
  bool inPlace() const { return temporary_.empty(); }

  void write(std::string_view bytes);
  // Everything is written: the output takes its place.
  void commit();

 private:
  void openInPlace(mode_t newMode);
  bool openTemporary(mode_t mode);
  [[noreturn]] void fail(int error) const;

  std::string path_;
  std::string temporary_;
  int fd_ = -1;
  bool ownDescriptor_ = true;
  bool truncateAtEnd_ = false;
  mode_t mode_ = 0;
  uid_t owner_ = static_cast<uid_t>(-1);
  gid_t group_ = static_cast<gid_t>(-1);
};

}  // namespace lumarex
