// Private folders held by descriptor, and the lock file inside one.
#include "platform/system/private_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/errors.h"

namespace lumarex {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

bool meetsRule(const struct stat& info, PrivateFolder::Rule rule) {
  if (!S_ISDIR(info.st_mode) || info.st_uid != getuid()) return false;
  const mode_t forbidden = rule == PrivateFolder::Rule::closed ? 077 : 022;
  return (info.st_mode & forbidden) == 0;
}

// Whether a symlink at the path is one its owner may be trusted for: the user's own, or
// the system's. Another user's link could lead anywhere that user likes.
bool trustedLink(const std::string& path) {
  struct stat link{};
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return false;
  return link.st_uid == getuid() || link.st_uid == 0;
}

int openFolder(int at, const char* path, int extraFlags) {
  int descriptor;
  do {
    descriptor = openat(at, path, kFolderFlags | extraFlags);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

// The descriptor checked against the rule: the folder on success, else it is closed.
PrivateFolder::Outcome checked(int descriptor, PrivateFolder::Rule rule, int& systemError) {
  struct stat info{};
  if (fstat(descriptor, &info) != 0) {
    systemError = errno;
    return PrivateFolder::Outcome::unsafe;
  }
  return meetsRule(info, rule) ? PrivateFolder::Outcome::opened : PrivateFolder::Outcome::unsafe;
}

}  // namespace

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

PrivateFolder::~PrivateFolder() {
  if (descriptor_ >= 0) close(descriptor_);
}

PrivateFolder::Outcome PrivateFolder::open(const std::string& path, Rule rule, PrivateFolder& folder,
                                           int& systemError) {
  systemError = 0;
  int descriptor = openFolder(AT_FDCWD, path.c_str(), O_NOFOLLOW);
  if (descriptor < 0 && errno == ENOENT && rule == Rule::writable) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      systemError = errno;
      return Outcome::notCreated;
    }
    descriptor = openFolder(AT_FDCWD, path.c_str(), O_NOFOLLOW);
  }
  // The last step is a symlink (or not a folder at all): followed only when it is
  // trusted, and what it leads to is checked like any folder.
  if (descriptor < 0 && (errno == ELOOP || errno == ENOTDIR) && trustedLink(path))
    descriptor = openFolder(AT_FDCWD, path.c_str(), 0);
  if (descriptor < 0) {
    systemError = errno;
    return errno == ENOENT ? Outcome::missing : Outcome::unsafe;
  }
  const Outcome outcome = checked(descriptor, rule, systemError);
  if (outcome != Outcome::opened) {
    close(descriptor);
    return outcome;
  }
  folder = PrivateFolder(descriptor);
  return outcome;
}

PrivateFolder::Outcome PrivateFolder::openInside(const std::string& name, PrivateFolder& folder,
                                                 int& systemError) const {
  systemError = 0;
  if (mkdirat(descriptor_, name.c_str(), 0700) != 0 && errno != EEXIST) {
    systemError = errno;
    return Outcome::notCreated;
  }
  const int descriptor = openFolder(descriptor_, name.c_str(), O_NOFOLLOW);
  if (descriptor < 0) {
    systemError = errno;
    return Outcome::unsafe;
  }
  const Outcome outcome = checked(descriptor, Rule::closed, systemError);
  if (outcome != Outcome::opened) {
    close(descriptor);
    return outcome;
  }
  folder = PrivateFolder(descriptor);
  return outcome;
}

int takeLock(const PrivateFolder& folder, const std::string& name, int waitMilliseconds) {
  const int lock = openat(folder.descriptor(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (lock < 0) return -1;
  try {
    for (int waited = 0; flock(lock, LOCK_EX | LOCK_NB) != 0; waited += 10) {
      if (errno != EWOULDBLOCK && errno != EINTR) break;
      if (waited >= waitMilliseconds) break;
      // The other holder may be stopped: the wait is one a Ctrl+Break may end.
      checkBreak();
      const timespec pause{0, 10 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
  } catch (...) {
    close(lock);
    throw;
  }
  return lock;
}

void releaseLock(int lock) {
  if (lock >= 0) close(lock);
}

}  // namespace lumarex
