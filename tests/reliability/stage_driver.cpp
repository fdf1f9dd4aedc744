// A test driver for the staging file: runs the viewer's real staging phase (and, when
// asked, the loader after it) on the container appended to this driver's own
// executable, with no terminal and no start-up pause, so that the reliability tests can
// run it thousands of times against a planted link or a hostile staging place. It
// prints one line per run: "staged PATH LINES", "ended MESSAGE" (a phase ended the
// program with its message) or "error CODE LINE" (an error no route caught). With
// --fds it also prints how many descriptors were open before and after the runs, and
// "leak FD" for any descriptor left open without close-on-exec. Not a test itself.
//
// Usage: reliability_stage DOCUMENT-NAME [--load] [--runs N] [--fds]
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "document/line_tables.h"
#include "document/loader.h"
#include "platform/terminal/console.h"
#include "platform/system/files.h"
#include "base/errors.h"
#include "startup/staging.h"

namespace {

using namespace lumarex;

// The console's line-mode text since the last call, as plain characters.
std::string consoleText() {
  std::string text;
  for (const TranscriptPiece& piece : console().takeTranscript()) {
    if (piece.kind == TranscriptPiece::text) text += static_cast<char>(piece.cell.code);
    if (piece.kind == TranscriptPiece::lineEnd) text += ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Descriptors open now (the listing's own excepted).
int openDescriptors() {
  DIR* listing = opendir("/proc/self/fd");
  if (listing == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(listing)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(listing);
  return count - 1;
}

void reportLeaks() {
  for (int fd = 3; fd < 1024; ++fd) {
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) std::printf("leak %d\n", fd);
  }
}

void runOnce(const std::string& name, bool load) {
  LineTables lines;
  try {
    try {
      // As the run sequence does: staging's hold ends once loading is over.
      struct Loaded {
        ~Loaded() { releaseStagedDocument(); }
      } loaded;
      const StagedDocument staged = stageDocument(true, name);
      // Without the load, the staged copy staging handed on is closed with all files.
      if (load) loadDocument(staged.viewPath, lines, name.size() + staged.viewPath.size(), staged.openFile);
      std::printf("staged %s %d\n", staged.viewPath.c_str(), load ? lines.upperBound() : 0);
    } catch (const ProgramError& error) {
      std::printf("error %d %d\n", error.code, error.line);
    }
  } catch (const ProgramEnd&) {
    std::printf("ended %s\n", consoleText().c_str());
  }
  consoleText();
  arm(Route::none);
  closeAllFiles();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DOCUMENT-NAME [--load] [--runs N] [--fds]\n", argv[0]);
    return 2;
  }
  bool load = false;
  bool fds = false;
  long runs = 1;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--load") == 0) load = true;
    if (std::strcmp(argv[i], "--fds") == 0) fds = true;
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::strtol(argv[++i], nullptr, 10);
  }
  const int before = openDescriptors();
  for (long run = 0; run < runs; ++run) runOnce(argv[1], load);
  if (fds) {
    std::printf("fds before %d after %d\n", before, openDescriptors());
    reportLeaks();
  }
  return 0;
}
