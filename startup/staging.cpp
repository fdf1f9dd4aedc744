// Document staging: the file the loader reads. A command-line document is only checked;
// an embedded one is copied out of the viewer's executable to the per-user staging file,
// in a private folder held by its descriptor from first to last, and the copy itself is
// handed on to the loader, so that it reads the very file staging wrote.
#include "startup/staging.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/console_words.h"
#include "container/lookup.h"
#include "platform/terminal/console.h"
#include "platform/system/files.h"
#include "platform/system/private_folder.h"
#include "platform/system/process.h"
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

// Ends the program with a message instead of writing into a place others could reach.
[[noreturn]] void refuseStaging(const std::string& why) {
  const std::string message = "Cannot stage the document: " + why;
  writeLine(message);
  closeAllFiles();
  endProgram(message);
}

bool isAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

// HOME alone says where the user's home is: the account database is not consulted, so
// that the statically linked viewer needs no name-service modules at run time.
std::string homeDirectory() {
  const char* home = std::getenv("HOME");
  if (isAbsolute(home)) return home;
  return {};
}

// The runtime directory is private by its definition; refuse one that is not.
PrivateFolder runtimeDirectory(const std::string& path) {
  PrivateFolder folder;
  int systemError = 0;
  switch (PrivateFolder::open(path, PrivateFolder::Rule::closed, folder, systemError)) {
    case PrivateFolder::Outcome::opened: return folder;
    case PrivateFolder::Outcome::missing: refuseStaging("the runtime directory " + path + " is missing.");
    default: refuseStaging("the runtime directory " + path + " is not private to you.");
  }
}

// The cache directory is created private when missing; an existing one may be readable
// by others but must be the user's and writable by the user alone.
PrivateFolder cacheDirectory(const std::string& path) {
  PrivateFolder folder;
  int systemError = 0;
  switch (PrivateFolder::open(path, PrivateFolder::Rule::writable, folder, systemError)) {
    case PrivateFolder::Outcome::opened: return folder;
    case PrivateFolder::Outcome::notCreated:
      refuseStaging("cannot create " + path + " (" + std::strerror(systemError) + ").");
    default: refuseStaging("the cache directory " + path + " is not yours alone.");
  }
}

// The user's private base: $XDG_RUNTIME_DIR, else $XDG_CACHE_HOME, else ~/.cache. A
// relative setting is no setting. Gives its path too.
PrivateFolder stagingBase(std::string& path) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (isAbsolute(runtime)) return runtimeDirectory(path = runtime);
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (isAbsolute(cache)) return cacheDirectory(path = cache);
  const std::string home = homeDirectory();
  if (home.empty()) refuseStaging("HOME is not set, nor XDG_RUNTIME_DIR or XDG_CACHE_HOME, so there is no place of yours to keep it.");
  return cacheDirectory(path = home + "/.cache");
}

// The staging folder, held for every step inside it, and the staging file's path.
struct StagingPlace {
  PrivateFolder folder;
  std::string file;
};

StagingPlace stagingPlace() {
  std::string base;
  const PrivateFolder baseFolder = stagingBase(base);
  const std::string path = base + "/" + kStagingFolder;
  StagingPlace place;
  int systemError = 0;
  switch (baseFolder.openInside(kStagingFolder, place.folder, systemError)) {
    case PrivateFolder::Outcome::opened: break;
    case PrivateFolder::Outcome::notCreated:
      refuseStaging("cannot create " + path + " (" + std::strerror(systemError) + ").");
    default: refuseStaging(path + " is not a private directory of yours.");
  }
  place.file = path + "/" + kStagingFileName;
  return place;
}

// Two viewers of the same user share the staging file. The lock beside it is held from
// before the old copy is deleted until the loader has read the new one, so that neither
// deletes the other's copy under it or loads the other's document. No lock to be had
// (something planted at its name): staging goes on unguarded.
void takeStagingLock(const PrivateFolder& folder) {
  releaseStagedDocument();
  stagingLock = takeLock(folder, kStagingLockName, kLockWaitMilliseconds);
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
    // Standard input may stand past its start: only the bytes from there on count.
    length = isStream(fileNumber) ? streamStart(fileNumber) : fileLength(fileNumber) - (filePosition(fileNumber) - 1);
  } catch (const ProgramError& error) {
    // A missing file counts as a file of length 0. Anything else that keeps the name
    // from opening (an empty name, a missing directory, a directory, no access) goes to
    // the invalid-file route.
    if (opened || error.code != kFileNotFound) throw;
  }
  if (length < 1) {
    const bool terminal = opened && isTerminal(fileNumber);
    if (opened) closeFile(fileNumber);
    writeLine("File on command line doesn't exist.");
    endProgram(!opened ? "No such file or directory" : terminal ? "is a terminal, not a document" : "is empty");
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
StagedDocument stageEmbeddedDocument(const std::string& documentName) {
  checkpoint(20);
  arm(Route::generalError);
  checkpoint(21);
  const std::string executablePath = ownExecutablePath();
  checkpoint(22);
  const int executable = freeFile();
  checkpoint(23);
  openFile(executable, runningExecutableFile(), Access::readOnly);
  checkpoint(24);
  const std::int32_t size = findAppendedFile(documentName, executable);
  checkpoint(25);
  if (size == -1) {
    checkpoint(26);
    writeLine("Couldn't find Inlaystore Header.");
    checkpoint(27);
    closeAllFiles();
    checkpoint(28);
    endProgram("the container has gone from " + executablePath);
  }
  checkpoint(29);
  if (size == -2) {
    checkpoint(30);
    writeLine("Couldn't find " + documentName + " in " + executablePath);
    checkpoint(31);
    closeAllFiles();
    checkpoint(32);
    endProgram("not in the container of " + executablePath);
  }
  checkpoint(33);
  checkpoint(34);
  const StagingPlace place = stagingPlace();
  const int folder = place.folder.descriptor();
  takeStagingLock(place.folder);
  checkpoint(35);
  const int staging = freeFile();
  checkpoint(36);
  arm(Route::resumeNext);
  checkpoint(37);
  resumeNextStep([&] { deleteFileIn(folder, kStagingFileName); });
  checkpoint(38);
  arm(Route::none);
  checkpoint(39);
  // A fresh private file: whatever appeared at the name since the deletion (a planted
  // symlink above all) makes the open fail instead of being written through.
  createFileIn(staging, folder, kStagingFileName);
  copyEntry(executable, staging, size);
  checkpoint(45);
  // The copy is done; the loader reads it from its start, through this very descriptor.
  seekTo(staging, 1);
  checkpoint(46);
  closeFile(executable);
  checkpoint(kRunLine);
  writeLine(documentName);
  return {place.file, staging};
}

}  // namespace

std::string stagingPath() { return stagingPlace().file; }

void releaseStagedDocument() {
  releaseLock(stagingLock);
  stagingLock = -1;
}

StagedDocument stageDocument(bool embedded, const std::string& documentName, bool fromStandardInput) {
  checkpoint(0);
  if (embedded) return stageEmbeddedDocument(documentName);
  return checkCommandLineFile(documentName, fromStandardInput);
}

}  // namespace lumarex
