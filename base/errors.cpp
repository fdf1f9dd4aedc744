// Raising errors, arming routes, step line numbers and the Ctrl+Break flag.
#include "base/errors.h"

#include <atomic>
#include <csignal>
#include <utility>

namespace lumarex {

namespace {
// Only the break flag is atomic; the other variables here are plain, so a signal handler or second
// thread must not touch them.
int stepLine = 0;
Route route = Route::none;
std::atomic<bool> breakFlag{false};
BreakLook breakLook = nullptr;
std::chrono::microseconds lookEvery{0};
std::chrono::steady_clock::time_point lastLook;
}  // namespace

// Each text is a string literal, so the returned view stays valid for the whole run.
std::string_view errorText(int code) {
  switch (code) {
    case kIllegalFunctionCall: return "Illegal function call";
    case kOverflow: return "Overflow";
    case kOutOfMemory: return "Out of memory";
    case kSubscriptOutOfRange: return "Subscript out of range";
    case kOutOfStringSpace: return "Out of string space";
    case kBadFileNameOrNumber: return "Bad file name or number";
    case kFileNotFound: return "File not found";
    case kDeviceIoError: return "Device I/O error";
    case kDiskFull: return "Disk full";
    case kInputPastEndOfFile: return "Input past end of file";
    case kBadRecordNumber: return "Bad record number";
    case kBadFileName: return "Bad file name";
    case kTooManyFiles: return "Too many files";
    case kDeviceUnavailable: return "Device unavailable";
    case kPermissionDenied: return "Permission denied";
    case kDiskNotReady: return "Disk not ready";
    case kDiskMediaError: return "Disk-media error";
    case kPathFileAccessError: return "Path/File access error";
    case kPathNotFound: return "Path not found";
    default: return "Unprintable error";
  }
}

void checkBreak() {
  if (breakLook != nullptr) {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastLook >= lookEvery) {
      // Stamped before the call, so the interval runs from the start of a look, however long it
      // takes.
      lastLook = now;
      breakLook();
    }
  }
  // Read after the look, so a break it notes is thrown in this same call. Nothing here clears the
  // flag, so later checks throw again.
  if (breakFlag.load(std::memory_order_relaxed)) throw BreakPressed{};
}

void checkpoint(int line) {
  // Comes first: if it throws, currentLine() still gives the previous step's line.
  checkBreak();
  stepLine = line;
}

void setBreakLook(BreakLook look, std::chrono::microseconds every) {
  breakLook = look;
  lookEvery = every;
  // Backdated by one interval, so the first check looks at once: with 50 ms, the elapsed time
  // already counts as 50.
  lastLook = std::chrono::steady_clock::now() - every;
}

int currentLine() { return stepLine; }

void raiseError(int code) { throw ProgramError{code, stepLine}; }

void endProgram(std::string reason) { throw ProgramEnd{std::move(reason)}; }

void arm(Route newRoute) { route = newRoute; }
Route armedRoute() { return route; }

// Only stores the flag and leaves throwing to checkBreak(), as an exception must not leave a
// signal handler.
void noteBreak() { breakFlag.store(true, std::memory_order_relaxed); }
bool breakPending() { return breakFlag.load(std::memory_order_relaxed); }

}  // namespace lumarex
