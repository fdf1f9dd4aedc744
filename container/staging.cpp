// Document staging: viewPath made to name a file the loader can read. A command-line
// document is only checked; an embedded one is copied out of the viewer's executable to
// the per-user staging file.
#include "container/staging.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "container/lookup.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "base/errors.h"

namespace lumarex {

namespace {

constexpr const char* kStagingFolder = "lumarex";
constexpr const char* kStagingFileName = "Lumarex.831";
constexpr const char* kStagingLockName = "Lumarex.lck";

// How long a viewer waits for another one of the same user to finish loading its own
// staged copy; past that (the other is stopped, say) it stages all the same.
constexpr int kLockWaitMilliseconds = 5000;

// The staging lock's descriptor while this viewer stages and loads, else -1.
int stagingLock = -1;

// Two viewers of the same user share the staging file. The lock beside it is held from
// before the old copy is deleted until the loader has read the new one, so that neither
// deletes the other's copy under it or loads the other's document.
void takeStagingLock(const std::string& stagingFile) {
  releaseStagedDocument();
  const std::string lock = stagingFile.substr(0, stagingFile.rfind('/') + 1) + kStagingLockName;
  const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return;  // no lock to be had (something planted there): stage unguarded
  for (int waited = 0; flock(fd, LOCK_EX | LOCK_NB) != 0; waited += 10) {
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (waited >= kLockWaitMilliseconds) break;
    const timespec pause{0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  stagingLock = fd;
}

// Ends the program with a message instead of writing into a place others could reach.
[[noreturn]] void refuseStaging(const std::string& why) {
  writeLine("Cannot stage the document: " + why);
  closeAllFiles();
  endProgram();
}

bool isAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

// A directory created private, or the error that keeps it from being there.
void makePrivateDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    refuseStaging("cannot create " + path + " (" + std::strerror(errno) + ").");
  }
}

// HOME alone says where the user's home is: the account database is not consulted, so
// that the statically linked viewer needs no name-service modules at run time.
std::string homeDirectory() {
  const char* home = std::getenv("HOME");
  if (isAbsolute(home)) return home;
  return {};
}

// A directory the user owns and nobody else can enter, not reached through a symlink.
bool isPrivateDirectory(const struct stat& info) {
  return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 077) == 0;
}

// The runtime directory is private by its definition; refuse one that is not.
std::string checkedRuntimeDirectory(const std::string& path) {
  struct stat info{};
  if (stat(path.c_str(), &info) != 0) refuseStaging("the runtime directory " + path + " is missing.");
  if (!isPrivateDirectory(info)) refuseStaging("the runtime directory " + path + " is not private to you.");
  return path;
}

// The cache directory is created private when missing; an existing one may be readable
// by others but must be the user's and writable by the user alone.
std::string checkedCacheDirectory(const std::string& path) {
  makePrivateDirectory(path);
  struct stat info{};
  if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 022) != 0) {
    refuseStaging("the cache directory " + path + " is not yours alone.");
  }
  return path;
}

// The user's private base: $XDG_RUNTIME_DIR, else $XDG_CACHE_HOME, else ~/.cache. A
// relative setting is no setting.
std::string stagingBase() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (isAbsolute(runtime)) return checkedRuntimeDirectory(runtime);
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (isAbsolute(cache)) return checkedCacheDirectory(cache);
  const std::string home = homeDirectory();
  if (home.empty()) refuseStaging("HOME is not set, nor XDG_RUNTIME_DIR or XDG_CACHE_HOME, so there is no place of yours to keep it.");
  return checkedCacheDirectory(home + "/.cache");
}

// What the frame names a document read from standard input by: it has no name of its own.
constexpr const char* kStandardInputLabel = "(standard input)";

// A stream has no length to look at: its first bytes are waited for (watching for
// Ctrl+Break) and put back for the loader. A terminal gives none: it is where the keys
// come from, never a document.
std::int64_t streamStart(int fileNumber) {
  if (isTerminal(fileNumber)) return 0;
  char first[4096];
  const std::size_t got = readWaiting(fileNumber, first, sizeof first, checkBreak);
  putBack(fileNumber, std::string_view(first, got));
  return static_cast<std::int64_t>(got);
}

// Command-line case: the named file must open and hold at least one byte. The check never
// creates the file. A stream (a pipe, a FIFO, standard input) is read by the loader from
// the very descriptor opened here, so nothing of it is lost between the two.
StagedDocument checkCommandLineFile(const std::string& documentName, bool fromStandardInput) {
  checkpoint(0);
  StagedDocument staged{fromStandardInput ? kStandardInputLabel : documentName, 0};
  arm(Route::invalidFile);
  const int fileNumber = freeFile();
  bool opened = false;
  std::int64_t length = 0;
  try {
    if (fromStandardInput) {
      openStandardInput(fileNumber);
    } else {
      openFile(fileNumber, staged.viewPath, Access::readOnly);
    }
    opened = true;
    length = isStream(fileNumber) ? streamStart(fileNumber) : fileLength(fileNumber);
  } catch (const ProgramError& error) {
    // A missing file counts as a file of length 0. Anything else that keeps the name
    // from opening (an empty name, a missing directory, a directory, no access) goes to
    // the invalid-file route.
    if (opened || error.code != kFileNotFound) throw;
  }
  if (length < 1) {
    if (opened) closeFile(fileNumber);
    writeLine("File on command line doesn't exist.");
    endProgram();
  }
  if (fromStandardInput || isStream(fileNumber)) {
    staged.openFile = fileNumber;
  } else {
    closeFile(fileNumber);
  }
  arm(Route::none);
  return staged;
}

// Copies size bytes from the executable's current position to the staging file. Past
// the executable's end the entry reads as zero bytes; that tail is made by extending the
// staging file, which reads the same as writing the zeros one by one.
void copyEntry(int executable, int staging, std::int32_t size) {
  checkpoint(40);
  char block[64 * 1024];
  std::int64_t copied = 0;
  while (copied < size) {
    checkpoint(41);
    const auto count = static_cast<std::size_t>(std::min<std::int64_t>(size - copied, sizeof block));
    checkpoint(42);
    const std::size_t real = readBytes(executable, block, count);
    checkpoint(43);
    writeBytes(staging, std::string_view(block, real));
    checkpoint(44);
    copied += static_cast<std::int64_t>(real);
    if (real < count) {
      checkpoint(43);
      extendTo(staging, size);
      checkpoint(44);
      copied = size;
    }
  }
}

// Embedded case, lines 20 to 47: the entry called documentName copied to the staging file.
std::string stageEmbeddedDocument(const std::string& documentName) {
  checkpoint(20);
  arm(Route::generalError);
  checkpoint(21);
  const std::string executablePath = ownExecutablePath();
  checkpoint(22);
  const int executable = freeFile();
  checkpoint(23);
  openFile(executable, kRunningExecutableFile, Access::readOnly);
  checkpoint(24);
  const std::int32_t size = findAppendedFile(documentName, executable);
  checkpoint(25);
  if (size == -1) {
    checkpoint(26);
    writeLine("Couldn't find Inlaystore Header.");
    checkpoint(27);
    closeAllFiles();
    checkpoint(28);
    endProgram();
  }
  checkpoint(29);
  if (size == -2) {
    checkpoint(30);
    writeLine("Couldn't find " + documentName + " in " + executablePath);
    checkpoint(31);
    closeAllFiles();
    checkpoint(32);
    endProgram();
  }
  checkpoint(33);
  checkpoint(34);
  const std::string viewPath = stagingPath();
  takeStagingLock(viewPath);
  checkpoint(35);
  const int staging = freeFile();
  checkpoint(36);
  arm(Route::resumeNext);
  checkpoint(37);
  resumeNextStep([&] { deleteFile(viewPath); });
  checkpoint(38);
  arm(Route::none);
  checkpoint(39);
  // A fresh private file: whatever appeared at the path since the deletion (a planted
  // symlink above all) makes the open fail instead of being written through.
  openFile(staging, viewPath, Access::createNew);
  copyEntry(executable, staging, size);
  checkpoint(45);
  closeFile(staging);
  checkpoint(46);
  closeFile(executable);
  checkpoint(47);
  writeLine(documentName);
  return viewPath;
}

}  // namespace

std::string stagingPath() {
  const std::string folder = stagingBase() + "/" + kStagingFolder;
  makePrivateDirectory(folder);
  struct stat info{};
  if (lstat(folder.c_str(), &info) != 0 || !isPrivateDirectory(info)) refuseStaging(folder + " is not a private directory of yours.");
  return folder + "/" + kStagingFileName;
}

void releaseStagedDocument() {
  if (stagingLock < 0) return;
  close(stagingLock);
  stagingLock = -1;
}

StagedDocument stageDocument(bool embedded, const std::string& documentName, bool fromStandardInput) {
  checkpoint(0);
  if (embedded) return {stageEmbeddedDocument(documentName), 0};
  return checkCommandLineFile(documentName, fromStandardInput);
}

}  // namespace lumarex
