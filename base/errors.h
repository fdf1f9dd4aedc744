// The program's one error type, the error routes a phase arms, and the step line numbers
// that error reports show: raising and arming, not acting on an error.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumarex {

// Error codes the program can meet, with the texts the default handling writes.
enum ErrorCode : int {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kSubscriptOutOfRange = 9,
  kOutOfStringSpace = 14,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kInputPastEndOfFile = 62,
  kBadRecordNumber = 63,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

// The text of an error code; codes without one give "Unprintable error".
std::string_view errorText(int code);

// A failed step: its error code and the line number of the step that failed.
struct ProgramError {
  int code;
  int line;
};

// Thrown to end the program after a phase's own message or a route's report. Caught
// only by the run sequence (startup/run.cpp), which closes all files and gives the
// failure's exit status; main then restores the terminal and exits with it. The reason,
// when the phase gives one, is what standard error says besides, once the terminal is
// restored ("lumarex: FILE: reason"): the on-screen message is gone with the screen.
struct ProgramEnd {
  std::string reason;
};

// A checkpoint at the start of a step: sets the line number that an error in it reports,
// and is the moment at which a pending Ctrl+Break is acted on.
void checkpoint(int line);
int currentLine();

// Raises error `code` for the current step.
[[noreturn]] void raiseError(int code);

// Ends the program through the run sequence: files closed, terminal restored, exit
// status 1 (the document was not shown to its end); the reason goes to standard error.
[[noreturn]] void endProgram(std::string reason = {});

enum class Route { none, invalidFile, resumeNext, generalError };

// The newest arming replaces the one before; nothing is stacked.
void arm(Route route);
Route armedRoute();

// Runs one step under the resume-next route: an error in it is dropped and the
// program goes on as if the step had succeeded. Other routes pass the error on.
template <typename Step>
void resumeNextStep(Step&& step) {
  try {
    step();
  } catch (const ProgramError&) {
    if (armedRoute() != Route::resumeNext) throw;
  }
}

// Ctrl+Break: set from the terminal (byte 3 or SIGINT), acted on at the next step.
void noteBreak();
bool breakPending();

// A look at the terminal for a Ctrl+Break that has come but is not noted yet: the
// terminal's input is read only when the program asks for keys, and the long phases
// (staging, loading) ask for none. While a look is set, checkpoints and checkBreak()
// call it once `every` has passed since its last call (none: at every call).
using BreakLook = void (*)();
void setBreakLook(BreakLook look, std::chrono::microseconds every);

// In the middle of a step's long work (a stream of NULs, a copy): acts on a pending
// Ctrl+Break as a checkpoint does, looking for one when a look is due, and leaves the
// step's line as it is.
void checkBreak();

// Thrown by checkpoint when Ctrl+Break is pending; the run sequence writes "*Break*",
// waits for a key and ends with exit status 130.
struct BreakPressed {};

}  // namespace lumarex
