// The two phases that open every run: chooseSource (is a document embedded in the
// viewer's own executable?) and startUp (the start-up report, the keyboard repeat, the
// mouse, and documentName from the command tail or from the embedded FILE_ID.DIZ).
#include "startup/source.h"

#include <algorithm>

#include "base/console_words.h"
#include "container/lookup.h"
#include "document/line_tables.h"
#include "platform/terminal/console.h"
#include "platform/system/files.h"
#include "platform/terminal/keyboard_repeat.h"
#include "platform/system/process.h"
#include "base/errors.h"
#include "viewer/mouse.h"

namespace lumarex {

namespace {

// The pause between announcing the typematic command and sending its setting.
constexpr int kRepeatPauseTicks = 18;

// Steps of startUp before its embedded-mode branch report the run's line, kRunLine.
constexpr int kStartUpLine = kRunLine;

// Gives mousePresent.
std::int16_t reportKeyboardAndMouse() {
  checkpoint(kStartUpLine);
  writeLine("Starting Lumarex 1.0...");

  // The keyboard wants the Set Typematic Rate/Delay command, a pause, then its setting.
  checkpoint(kStartUpLine);
  pauseTicks(kRepeatPauseTicks);
  setFastestKeyRepeat();

  checkpoint(kStartUpLine);
  const std::int16_t answer = mouseDetect();
  checkpoint(kStartUpLine);
  if (answer == -1) {
    writeLine("MOUSE found");
    return -1;
  }
  writeLine("MOUSE not found");
  return 0;
}

std::string nameFromCommandLine() {
  checkpoint(kStartUpLine);
  writeLine("Running from Command line");
  return documentNameFromTail(commandTail());
}

// Ends the program after the embedded branch's own message, the executable closed.
[[noreturn]] void endWithMessage(int fileNumber, std::string_view message) {
  closeFile(fileNumber);
  writeLine(message);
  endProgram(std::string(message));
}

// documentName from the FILE_ID.DIZ entry: every byte of it but the last two (its CR LF).
std::string nameFromEmbeddedEntry() {
  checkpoint(1);
  arm(Route::generalError);
  checkpoint(2);
  writeLine("Running from an Inlaystored File");
  // The executable is opened through the system's link to the very file the program
  // was started from; its name, shown in no message here, is not asked for.
  checkpoint(3);
  checkpoint(4);
  const int fileNumber = freeFile();
  checkpoint(5);
  openFile(fileNumber, runningExecutableFile(), Access::readOnly);
  checkpoint(6);
  const std::int32_t size = findAppendedFile(std::string(kDocumentNameEntry), fileNumber);
  checkpoint(7);
  if (size == -1) endWithMessage(fileNumber, "Cannot find Inlaystore Header!");
  if (size == -2) endWithMessage(fileNumber, "Cannont retrieve Inlaystored File!");

  checkpoint(11);
  std::string name;
  // The bytes arrive in blocks, but the name grows under the text rules as if byte by
  // byte: past the longest text it is error 14, long before a hostile size matters.
  char block[512];
  std::int64_t remaining = size;
  while (remaining > 0) {
    checkpoint(12);
    const auto count = static_cast<std::size_t>(std::min<std::int64_t>(remaining, sizeof block));
    checkpoint(13);
    readBytes(fileNumber, block, count);
    checkpoint(14);
    if (name.size() + count > kMaxTextLength) raiseError(kOutOfStringSpace);
    name.append(block, count);
    checkpoint(15);
    remaining -= static_cast<std::int64_t>(count);
  }

  checkpoint(16);
  if (name.size() < 2) raiseError(kIllegalFunctionCall);
  name.resize(name.size() - 2);
  checkpoint(17);
  closeFile(fileNumber);
  checkpoint(18);
  return name;
}

}  // namespace

std::int16_t chooseSource() {
  checkpoint(0);
  // Where the system gives no way to open the own executable, it carries no document
  // that could be found: the command line is the only road.
  const std::string executable = runningExecutableFile();
  if (executable.empty()) return kSourceCommandLine;
  const int fileNumber = freeFile();
  openFile(fileNumber, executable, Access::readOnly);
  const std::int32_t size = findAppendedFile(std::string(kDocumentNameEntry), fileNumber);
  checkpoint(0);
  const std::int16_t mode = size > 0 ? kSourceEmbedded : kSourceCommandLine;
  closeFile(fileNumber);
  return mode;
}

StartUp startUp(std::int16_t sourceMode) {
  StartUp started;
  started.mousePresent = reportKeyboardAndMouse();
  if (sourceMode == kSourceCommandLine) {
    started.documentName = nameFromCommandLine();
    // "-" names standard input; so does no name at all when something is piped in.
    started.fromStandardInput = started.documentName == kStandardInputName ||
                                (started.documentName.empty() && standardInputRedirected());
  }
  if (sourceMode == kSourceEmbedded) started.documentName = nameFromEmbeddedEntry();
  return started;
}

namespace {

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string documentNameFromTail(const std::string& tail) {
  // The system ends a command tail at its first carriage return or NUL.
  std::string name = trimmed(tail.substr(0, tail.find_first_of(std::string_view("\r\0", 2))));
  // A leading "--" word only says that the name after it is no option, whatever it
  // looks like.
  if (name == kEndOfOptions || name.starts_with(std::string(kEndOfOptions) + ' '))
    name = trimmed(name.substr(kEndOfOptions.size()));
  if (name.size() > kMaxTextLength) raiseError(kOutOfStringSpace);
  return name;
}

}  // namespace lumarex
