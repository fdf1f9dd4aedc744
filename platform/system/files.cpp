// File access over POSIX descriptors: the table of numbered files, byte access with
// 1-based positions and zero-filled reads past the end, and the mapping of system errors
// onto the program's error codes.
//
// Choices made where the program's own rules leave the system's behaviour open:
// - File numbers run from 1 to kLastFileNumber; a number outside that range, or one that
//   is not open, is error 52; opening a number that is already open is error 52 too.
// - An empty path, or one holding a NUL byte, is error 64 (the system cannot take it).
// - Every descriptor is close-on-exec and never becomes the controlling terminal.
// - Every open is non-blocking, so a FIFO or device never blocks the program; regular
//   files are switched back to blocking at once. On a FIFO or device, "no data yet"
//   (EAGAIN) reads as the end of the file, except to readWaiting, which waits for it.
// - Standard input is opened as a duplicate of descriptor 0 and keeps its flags, which
//   the process shares with others; readWaiting looks whether bytes are there before it
//   reads, so a blocking stream never blocks it either.
// - A directory opened for reading is error 75, as the system refuses to write one.
// - readWrite falls back to write-only, then read-only, wherever the system denies the
//   access (EACCES, EPERM, a read-only file system, a running executable); when even
//   reading fails because the file could not be created, the first refusal is raised.
// - Reading a file opened only for writing, or writing one opened only for reading
//   (after the read-write fallback), is error 70.
// - closeAllFiles flushes the files still open for writing to the disk (fdatasync) and
//   never raises: it runs on the program's way out, where nothing is left to report with.
#include "platform/system/files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "base/errors.h"

namespace lumarex {

namespace {

// The highest file number; enough for any phase, as few as the old system allowed.
constexpr int kLastFileNumber = 255;

struct OpenFile {
  int descriptor = -1;
  bool readable = false;
  bool writable = false;
  bool seekable = false;
  bool terminal = false;
  // Bytes moved so far on a FIFO or device, which has no position of its own.
  std::int64_t streamPosition = 0;
  // Bytes of a stream put back, given out before anything more is read.
  std::string putBack;
};

std::array<OpenFile, kLastFileNumber + 1> openFiles;  // index 0 unused

bool validNumber(int fileNumber) { return fileNumber >= 1 && fileNumber <= kLastFileNumber; }

OpenFile& openEntry(int fileNumber) {
  if (!validNumber(fileNumber)) raiseError(kBadFileNameOrNumber);
  OpenFile& file = openFiles[static_cast<std::size_t>(fileNumber)];
  if (file.descriptor < 0) raiseError(kBadFileNameOrNumber);
  return file;
}

// The directory part of a path ("." when it names none), trailing slashes ignored.
std::string parentOf(const std::string& path) {
  std::string::size_type end = path.find_last_not_of('/');
  if (end == std::string::npos) return "/";
  std::string::size_type slash = path.rfind('/', end);
  if (slash == std::string::npos) return ".";
  std::string::size_type parentEnd = path.find_last_not_of('/', slash);
  if (parentEnd == std::string::npos) return "/";
  return path.substr(0, parentEnd + 1);
}

// The error code for a failure on a named path: a missing file in a directory that is
// itself missing is "Path not found" rather than "File not found".
int errorCodeForPath(int systemError, const std::string& path) {
  if (systemError == ENOENT) {
    struct stat parent{};
    if (stat(parentOf(path).c_str(), &parent) != 0 && (errno == ENOENT || errno == ENOTDIR))
      return kPathNotFound;
  }
  return errorCodeFor(systemError);
}

[[noreturn]] void raiseSystemError(int systemError) { raiseError(errorCodeFor(systemError)); }

void checkPath(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) raiseError(kBadFileName);
}

bool accessDenied(int systemError) {
  return systemError == EACCES || systemError == EPERM || systemError == EROFS ||
         systemError == ETXTBSY;
}

int openDescriptor(const std::string& path, int flags, mode_t mode = 0) {
  int descriptor;
  do {
    descriptor = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

// Opens for reading and writing, creating the file when missing; where access is
// denied, write-only and then read-only are tried in turn. Returns the descriptor and
// its access mode, or raises the first refusal when even reading is impossible.
int openReadWrite(const std::string& path, int& accessMode) {
  constexpr int kCommon = O_CREAT | O_NONBLOCK;
  int descriptor = openDescriptor(path, O_RDWR | kCommon, 0666);
  accessMode = O_RDWR;
  if (descriptor >= 0 || !accessDenied(errno)) return descriptor;
  const int firstRefusal = errno;
  descriptor = openDescriptor(path, O_WRONLY | kCommon, 0666);
  accessMode = O_WRONLY;
  if (descriptor >= 0 || !accessDenied(errno)) return descriptor;
  descriptor = openDescriptor(path, O_RDONLY | O_NONBLOCK);
  accessMode = O_RDONLY;
  if (descriptor < 0 && errno == ENOENT) errno = firstRefusal;  // it could not be created
  return descriptor;
}

// A fresh private file at the path, relative to the folder descriptor `at`.
int openCreateNew(int at, const std::string& path) {
  int descriptor;
  do {
    descriptor = openat(at, path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  } while (descriptor < 0 && errno == EINTR);
  // The private mode is meant whatever the umask says, and the owner reads it back.
  if (descriptor >= 0 && fchmod(descriptor, 0600) != 0) {
    const int failure = errno;
    close(descriptor);
    unlinkat(at, path.c_str(), 0);
    errno = failure;
    return -1;
  }
  return descriptor;
}


// Settles a fresh descriptor: a directory cannot be read as a file, and a regular
// file that this program opened goes back to blocking reads and writes.
void settleDescriptor(int descriptor, OpenFile& file, bool ownOpen = true) {
  struct stat status{};
  if (fstat(descriptor, &status) != 0) {
    const int failure = errno;
    close(descriptor);
    raiseSystemError(failure);
  }
  if (S_ISDIR(status.st_mode)) {
    close(descriptor);
    raiseError(kPathFileAccessError);
  }
  file.seekable = S_ISREG(status.st_mode) || S_ISBLK(status.st_mode);
  file.terminal = isatty(descriptor) == 1;
  if (S_ISREG(status.st_mode) && ownOpen) {
    int flags = fcntl(descriptor, F_GETFL);
    if (flags >= 0) fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
  }
}

// Takes a fresh descriptor under the file number.
void adopt(OpenFile& file, int descriptor, int accessMode) {
  OpenFile opened;
  opened.descriptor = descriptor;
  opened.readable = accessMode != O_WRONLY;
  opened.writable = accessMode != O_RDONLY;
  settleDescriptor(descriptor, opened);
  file = opened;
}

// The entry of a number that is free to open.
OpenFile& freeEntry(int fileNumber) {
  if (!validNumber(fileNumber)) raiseError(kBadFileNameOrNumber);
  OpenFile& file = openFiles[static_cast<std::size_t>(fileNumber)];
  if (file.descriptor >= 0) raiseError(kBadFileNameOrNumber);
  return file;
}

bool noDataYet(int systemError) { return systemError == EAGAIN || systemError == EWOULDBLOCK; }

// One read, retried when a signal interrupts it; 0 at the end (or, on a FIFO or
// device, when nothing is waiting).
std::size_t readOnce(OpenFile& file, char* out, std::size_t count) {
  if (!file.putBack.empty()) {
    const std::size_t given = std::min(count, file.putBack.size());
    std::copy_n(file.putBack.data(), given, out);
    file.putBack.erase(0, given);
    file.streamPosition += static_cast<std::int64_t>(given);
    return given;
  }
  for (;;) {
    ssize_t got = read(file.descriptor, out, count);
    if (got >= 0) {
      if (!file.seekable) file.streamPosition += got;
      return static_cast<std::size_t>(got);
    }
    if (errno == EINTR) continue;
    if (noDataYet(errno)) return 0;
    raiseSystemError(errno);
  }
}

void checkReadable(const OpenFile& file) {
  if (!file.readable) raiseError(kPermissionDenied);
}

// Waits up to kStreamWaitMilliseconds for the stream to be readable, to end or to fail;
// false when the time ran out or a signal came first.
bool streamReady(const OpenFile& file) {
  pollfd watched{file.descriptor, POLLIN, 0};
  const int ready = poll(&watched, 1, kStreamWaitMilliseconds);
  if (ready < 0 && errno != EINTR) raiseSystemError(errno);
  return ready > 0;
}

}  // namespace

int freeFile() {
  for (int number = 1; number <= kLastFileNumber; ++number)
    if (openFiles[static_cast<std::size_t>(number)].descriptor < 0) return number;
  raiseError(kTooManyFiles);
}

void openFile(int fileNumber, const std::string& path, Access access) {
  OpenFile& file = freeEntry(fileNumber);
  checkPath(path);

  int descriptor = -1;
  int accessMode = O_RDONLY;
  switch (access) {
    case Access::readOnly:
      descriptor = openDescriptor(path, O_RDONLY | O_NONBLOCK);
      break;
    case Access::readWrite:
      descriptor = openReadWrite(path, accessMode);
      break;
    case Access::createNew:
      descriptor = openCreateNew(AT_FDCWD, path);
      accessMode = O_RDWR;
      break;
  }
  if (descriptor < 0) raiseError(errorCodeForPath(errno, path));
  adopt(file, descriptor, accessMode);
}

int readOpenProblem(const std::string& path) {
  if (path.empty()) return ENOENT;
  if (path.find('\0') != std::string::npos) return EINVAL;
  const int descriptor = openDescriptor(path, O_RDONLY | O_NONBLOCK);
  if (descriptor < 0) return errno;
  struct stat status{};
  const int problem = fstat(descriptor, &status) != 0 ? errno : S_ISDIR(status.st_mode) ? EISDIR : 0;
  close(descriptor);
  return problem;
}

void createFileIn(int fileNumber, int folder, const std::string& name) {
  OpenFile& file = freeEntry(fileNumber);
  checkPath(name);
  const int descriptor = openCreateNew(folder, name);
  if (descriptor < 0) raiseError(errorCodeFor(errno));
  adopt(file, descriptor, O_RDWR);
}

void openStandardInput(int fileNumber) {
  if (!validNumber(fileNumber)) raiseError(kBadFileNameOrNumber);
  OpenFile& file = openFiles[static_cast<std::size_t>(fileNumber)];
  if (file.descriptor >= 0) raiseError(kBadFileNameOrNumber);
  const int descriptor = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (descriptor < 0) raiseSystemError(errno);
  OpenFile opened;
  opened.descriptor = descriptor;
  opened.readable = (fcntl(descriptor, F_GETFL) & O_ACCMODE) != O_WRONLY;
  settleDescriptor(descriptor, opened, false);
  file = opened;
}

bool isStream(int fileNumber) { return !openEntry(fileNumber).seekable; }

bool isTerminal(int fileNumber) { return openEntry(fileNumber).terminal; }

std::int64_t fileLength(int fileNumber) {
  OpenFile& file = openEntry(fileNumber);
  struct stat status{};
  if (fstat(file.descriptor, &status) != 0) raiseSystemError(errno);
  return static_cast<std::int64_t>(status.st_size);
}

void seekTo(int fileNumber, std::int64_t position) {
  OpenFile& file = openEntry(fileNumber);
  if (position <= 0) raiseError(kBadRecordNumber);
  if (lseek(file.descriptor, static_cast<off_t>(position - 1), SEEK_SET) < 0)
    raiseError(errno == EINVAL ? kBadRecordNumber : errorCodeFor(errno));
}

std::size_t readBytes(int fileNumber, char* out, std::size_t count) {
  OpenFile& file = openEntry(fileNumber);
  checkReadable(file);
  std::size_t filled = 0;
  while (filled < count) {
    std::size_t got = readOnce(file, out + filled, count - filled);
    if (got == 0) break;
    filled += got;
  }
  if (filled == count) return filled;
  // The rest of the record lies past the end: zeros, and the position moves over it
  // as if it had been read.
  std::fill(out + filled, out + count, '\0');
  const auto missing = static_cast<std::int64_t>(count - filled);
  if (file.seekable) {
    if (lseek(file.descriptor, static_cast<off_t>(missing), SEEK_CUR) < 0) raiseSystemError(errno);
  } else {
    file.streamPosition += missing;
  }
  return filled;
}

std::size_t readSome(int fileNumber, char* out, std::size_t count) {
  OpenFile& file = openEntry(fileNumber);
  checkReadable(file);
  return readOnce(file, out, count);
}

std::size_t readWaiting(int fileNumber, char* out, std::size_t count, const std::function<void()>& whileWaiting) {
  OpenFile& file = openEntry(fileNumber);
  checkReadable(file);
  if (file.seekable || !file.putBack.empty() || count == 0) return readOnce(file, out, count);
  while (true) {
    if (streamReady(file)) {
      // Bytes, the end or a failure: one read tells which. (Only another reader of the
      // same pipe taking the bytes in between could make a blocking one wait.)
      ssize_t got;
      do {
        got = read(file.descriptor, out, count);
      } while (got < 0 && errno == EINTR);
      if (got >= 0) {
        file.streamPosition += got;
        return static_cast<std::size_t>(got);
      }
      if (!noDataYet(errno)) raiseSystemError(errno);
    }
    whileWaiting();
  }
}

void putBack(int fileNumber, std::string_view bytes) {
  OpenFile& file = openEntry(fileNumber);
  if (file.seekable) {
    if (lseek(file.descriptor, -static_cast<off_t>(bytes.size()), SEEK_CUR) < 0) raiseSystemError(errno);
    return;
  }
  file.putBack.insert(0, bytes);
  file.streamPosition -= static_cast<std::int64_t>(bytes.size());
}

void writeBytes(int fileNumber, std::string_view bytes) {
  OpenFile& file = openEntry(fileNumber);
  if (!file.writable) raiseError(kPermissionDenied);
  while (!bytes.empty()) {
    ssize_t put = write(file.descriptor, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      // A FIFO or device that takes no more now leaves the write short.
      raiseError(noDataYet(errno) ? kDiskFull : errorCodeFor(errno));
    }
    if (put == 0) raiseError(kDiskFull);
    if (!file.seekable) file.streamPosition += put;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

void extendTo(int fileNumber, std::int64_t length) {
  OpenFile& file = openEntry(fileNumber);
  if (!file.writable) raiseError(kPermissionDenied);
  struct stat status{};
  if (fstat(file.descriptor, &status) != 0) raiseSystemError(errno);
  if (length <= static_cast<std::int64_t>(status.st_size)) return;
  int result;
  do {
    result = ftruncate(file.descriptor, static_cast<off_t>(length));
  } while (result != 0 && errno == EINTR);
  // Only regular files can be given a length; anything else refuses with EINVAL.
  if (result != 0) raiseError(errno == EINVAL ? kPathFileAccessError : errorCodeFor(errno));
}

std::int64_t filePosition(int fileNumber) {
  OpenFile& file = openEntry(fileNumber);
  if (!file.seekable) return file.streamPosition + 1;
  off_t offset = lseek(file.descriptor, 0, SEEK_CUR);
  if (offset < 0) raiseSystemError(errno);
  return static_cast<std::int64_t>(offset) + 1;
}

int fileDescriptor(int fileNumber) { return openEntry(fileNumber).descriptor; }

void closeFile(int fileNumber) {
  OpenFile& file = openEntry(fileNumber);
  const int descriptor = file.descriptor;
  file = OpenFile{};
  // The descriptor is gone whatever close says; only a real I/O failure is reported.
  if (close(descriptor) != 0 && errno == EIO) raiseError(kDeviceIoError);
}

void closeAllFiles() {
  for (OpenFile& file : openFiles) {
    if (file.descriptor < 0) continue;
    if (file.writable) fdatasync(file.descriptor);
    close(file.descriptor);
    file = OpenFile{};
  }
}

void deleteFile(const std::string& path) {
  checkPath(path);
  if (unlink(path.c_str()) != 0) raiseError(errorCodeForPath(errno, path));
}

void deleteFileIn(int folder, const std::string& name) {
  checkPath(name);
  if (unlinkat(folder, name.c_str(), 0) != 0) raiseError(errorCodeFor(errno));
}

// The program's code for a system error. Failures the program has no code of its own
// for read as the general "Path/File access error".
int errorCodeFor(int systemError) {
  switch (systemError) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return kPermissionDenied;
    case EMFILE:
    case ENFILE: return kTooManyFiles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskFull;
    case EIO:
    case EPIPE: return kDeviceIoError;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ: return kBadFileName;
    case EBADF: return kBadFileNameOrNumber;
    case ENOMEM: return kOutOfMemory;
    case ENXIO:
    case ENODEV: return kDeviceUnavailable;
    case ENOMEDIUM:
    case ETIMEDOUT: return kDiskNotReady;
    case EMEDIUMTYPE: return kDiskMediaError;
    case EISDIR:
    case ELOOP:
    case ETXTBSY:
    case EEXIST:
    case EBUSY:
    case ESPIPE:
    default: return kPathFileAccessError;
  }
}

}  // namespace lumarex
