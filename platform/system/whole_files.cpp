// Reading inputs to their end and writing outputs safely, over plain system calls.
#include "platform/system/whole_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "base/quoted_name.h"

namespace lumarex {

namespace {

[[noreturn]] void failWith(std::string_view what, const std::string& path, int error) {
  throw FileError(std::string(what) + " " + quotedName(path) + ": " + std::strerror(error));
}

std::string directoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// In a sticky folder (as /tmp is) only the owner of a file, of the folder, or root may
// rename over the file: another user's writable file there has to be written in place.
bool renameForbidden(const std::string& path, const struct stat& file) {
  struct stat folder{};
  if (::stat(directoryOf(path).c_str(), &folder) != 0 || (folder.st_mode & S_ISVTX) == 0) return false;
  const uid_t self = ::geteuid();
  return self != 0 && file.st_uid != self && folder.st_uid != self;
}

mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

std::string readDescriptor(int fd, const std::string& name) {
  std::string bytes;
  std::vector<char> block(std::size_t{1} << 16);
  while (true) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failWith("cannot read", name, errno);
    if (got == 0) return bytes;
    bytes.append(block.data(), static_cast<std::size_t>(got));
  }
}

}  // namespace

int openInputFile(const std::string& path, bool nonBlocking) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (nonBlocking ? O_NONBLOCK : 0));
  if (fd < 0) failWith("cannot open", path, errno);
  struct stat info{};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    failWith("cannot read", path, error);
  }
  return fd;
}

std::string readWholeFile(const std::string& path) {
  if (path == "-") return readDescriptor(STDIN_FILENO, "standard input");
  const int fd = openInputFile(path);
  try {
    std::string bytes = readDescriptor(fd, path);
    ::close(fd);
    return bytes;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

OutputFile::OutputFile(const std::string& path, mode_t newMode, bool executable) : path_(path) {
  // The names of standard output write to the descriptor itself, so that a file the
  // shell opened for appending (>>) is appended to, not rewritten from its start.
  if (path == "-" || path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1") {
    fd_ = STDOUT_FILENO;
    ownDescriptor_ = false;
    if (path == "-") path_ = "standard output";
    return;
  }
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) failWith("cannot write", path, errno);
    if (!openTemporary(newMode & ~currentUmask())) openInPlace(newMode);
    return;
  }
  if (S_ISDIR(info.st_mode)) failWith("cannot write", path, EISDIR);
  if (!S_ISREG(info.st_mode)) {
    openInPlace(newMode);
    return;
  }
  mode_t mode = info.st_mode & 07777;
  if (executable) mode |= (mode & 0444) >> 2;
  owner_ = info.st_uid;
  group_ = info.st_gid;
  // A directory the user cannot write still lets a writable file be rewritten in place.
  if (renameForbidden(path, info) || !openTemporary(mode)) openInPlace(newMode);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0 && ownDescriptor_) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool OutputFile::openTemporary(mode_t mode) {
  std::string pattern = directoryOf(path_) + "/." + baseNameOf(path_) + ".XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM || errno == EROFS) return false;
    failWith("cannot write", path_, errno);
  }
  fd_ = fd;
  temporary_ = pattern;
  mode_ = mode;
  return true;
}

void OutputFile::openInPlace(mode_t newMode) {
  // Not cut on opening: what is there stays until the whole output is written.
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, newMode);
  if (fd_ < 0) failWith("cannot write", path_, errno);
  struct stat info{};
  if (::fstat(fd_, &info) != 0) fail(errno);
  truncateAtEnd_ = S_ISREG(info.st_mode);
}

void OutputFile::fail(int error) const { failWith("cannot write", path_, error); }

void OutputFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd_, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) fail(errno);
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

void OutputFile::commit() {
  if (truncateAtEnd_) {
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    if (end < 0 || ::ftruncate(fd_, end) != 0) fail(errno);
  }
  if (temporary_.empty()) {
    if (ownDescriptor_ && ::close(std::exchange(fd_, -1)) != 0) fail(errno);
    return;
  }
  // The owner first: changing it may clear set-id bits that the mode then sets again.
  // Keeping the owner is a courtesy that only root can always pay: a refusal is no failure.
  if (owner_ != static_cast<uid_t>(-1) && ::fchown(fd_, owner_, group_) != 0) {
  }
  if (::fchmod(fd_, mode_) != 0) fail(errno);
  if (::fsync(fd_) != 0) fail(errno);
  if (::close(std::exchange(fd_, -1)) != 0) fail(errno);
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) failWith("cannot rename into", path_, errno);
  temporary_.clear();
}

}  // namespace lumarex
