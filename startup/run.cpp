// The run sequence: the phases in their fixed order, the closing credits, and the one
// place where errors are caught and handed to the armed route or the default handling.
#include "startup/run.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/console_words.h"
#include "document/line_tables.h"
#include "document/loader.h"
#include "platform/terminal/console.h"
#include "platform/terminal/mouse_driver.h"
#include "platform/system/files.h"
#include "base/errors.h"
#include "base/quoted_name.h"
#include "startup/source.h"
#include "startup/staging.h"
#include "viewer/frame.h"
#include "viewer/mouse.h"
#include "viewer/viewer.h"

namespace lumarex {

namespace {

// How often staging and loading look at the keyboard: a Ctrl+Break typed meanwhile is
// acted on after this much work at most.
constexpr std::chrono::milliseconds kBreakLookInterval{2};

// Staging and loading: viewPath, and the document's lines in `lines`. Both read no keys
// and may take long, so the keyboard is looked at for a Ctrl+Break as they go. Staging
// keeps the staged copy this run's own until it has been read; the hold ends here
// whether staging and loading succeeded or not.
std::string stageAndLoad(std::int16_t sourceMode, const StartUp& started, LineTables& lines) {
  struct Loaded {
    Loaded() { setBreakLook(lookAtKeyboard, kBreakLookInterval); }
    ~Loaded() {
      setBreakLook(nullptr, {});
      releaseStagedDocument();
    }
  } loaded;
  const std::string& documentName = started.documentName;
  StagedDocument staged = stageDocument(sourceMode == kSourceEmbedded, documentName, started.fromStandardInput);
  loadDocument(staged.viewPath, lines, documentName.size() + staged.viewPath.size(), staged.openFile);
  return std::move(staged.viewPath);
}

// The phases before the viewer: the source, the start-up report, staging and loading,
// the frame. What they share lives in the caller's line tables and here, and each phase
// is handed what it reads: the source mode, the start-up report's mouse flag and
// document name, the view path. All texts share one text store; the frame shows its free
// bytes. Gives the mouse flag for the viewer; the subject of a failure's report is the
// document's name once the start-up report has it.
bool phasesBeforeViewer(LineTables& lines, RunSubject& subject) {
  checkpoint(0);
  const std::int16_t sourceMode = chooseSource();
  checkpoint(0);
  const StartUp started = startUp(sourceMode);
  subject = {started.documentName, started.fromStandardInput};
  const std::string viewPath = stageAndLoad(sourceMode, started, lines);
  const std::size_t otherTexts = started.documentName.size() + viewPath.size();
  const bool mouse = started.mousePresent != 0;
  drawFrame(FrameText{viewPath, textStoreFree(lines, otherTexts)}, mouse);
  return mouse;
}

void phasesAfterViewer() {
  checkpoint(kRunLine);
  showCredits();
  checkpoint(kRunLine);
  mouseHide();
}

// The whole run, the terminal's way: the viewer waits for its input.
void runPhases(RunSubject& subject) {
  LineTables lines;  // the placeholder tables, entry 0 alone, until the loader re-creates them
  const bool mouse = phasesBeforeViewer(lines, subject);
  runViewer(lines, mouse);
  phasesAfterViewer();
}

// Where "at address" points in the default handling's report: the module's code
// segment and an offset derived from the failing line, so equal faults read alike.
std::string codeLocation(int line) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", 0x1E6Cu, (0x0100u + 16u * static_cast<unsigned>(line)) & 0xFFFFu);
  return text;
}

[[noreturn]] void hitAnyKey(std::string reason = {}) {
  TextConsole& screen = console();
  screen.plainLineEnd();
  screen.writePlain("Hit any key to return to system");
  waitForKey();
  screen.plainLineEnd();
  endProgram(std::move(reason));
}

// An error report's reason for standard error: its text and the step's line.
std::string errorReason(const ProgramError& error) {
  return std::string(errorText(error.code)) + " in line " + std::to_string(error.line);
}

// The default handling of an error no route catches.
[[noreturn]] void defaultHandling(const ProgramError& error) {
  TextConsole& screen = console();
  screen.plainLineEnd();
  std::string report(errorText(error.code));
  report += " in line " + std::to_string(error.line) + " of module LUMAREX  at address ";
  report += codeLocation(error.line);
  screen.writePlain(report);
  screen.plainLineEnd();
  hitAnyKey(errorReason(error));
}

[[noreturn]] void breakEnding() {
  TextConsole& screen = console();
  screen.writePlain("*Break*");
  hitAnyKey();
}

// What kept the command-line document from opening, in the system's words ("Is a
// directory", "Permission denied"); with no name at all, where to begin instead.
std::string invalidFileReason(const RunSubject& subject, const ProgramError& error) {
  if (subject.name.empty() && !subject.fromStandardInput) {
    return "no document named\nTry 'lumarex --help', or lumarex-welcome for a first document.";
  }
  const int problem = subject.fromStandardInput ? 0 : readOpenProblem(subject.name);
  return problem != 0 ? std::strerror(problem) : errorReason(error);
}

// The armed route's reaction; an error while it runs escapes to the default handling.
[[noreturn]] void routeError(const ProgramError& error, const RunSubject& subject) {
  switch (armedRoute()) {
    case Route::invalidFile:
      writeLine("Invalid file given on command.");
      endProgram(invalidFileReason(subject, error));
    case Route::generalError:
      writeText("ERROR!: ");
      writeNumber(error.code);
      writeText("Line: ");
      writeNumber(error.line);
      writeLine("");
      endProgram(errorReason(error));
    case Route::none:
    case Route::resumeNext:
      break;
  }
  defaultHandling(error);
}

// Standard error's line: the subject quoted, then the reason with any control byte in it
// (from a path in a staging message, say) shown as "?", each line of it kept.
std::string complaintAbout(const RunSubject& subject, const std::string& reason) {
  std::string line;
  if (subject.fromStandardInput) {
    line = "(standard input): ";
  } else if (!subject.name.empty()) {
    line = quotedName(subject.name) + ": ";
  }
  for (const char c : reason) {
    const auto code = static_cast<unsigned char>(c);
    line += c == '\n' || (code >= 0x20 && code != 0x7f) ? c : '?';
  }
  return line;
}

}  // namespace

void showCredits() {
  writeLine("Lumarex 1.0");
  writeLine("");
  writeLine("Written by the Lumarex developers");
  writeLine("Lumarex Text Works");
  writeLine("https://lumarex.example.org");
  writeLine("");
  writeLine("CHECK IT OUT!");
}

std::optional<int> underRoutes(const std::function<void()>& step, const RunSubject& subject, std::string* complaint) {
  // Only the run that gets past Esc succeeds; every other ending came through a message
  // or an error report (or the default handling's own output failed, with nothing left
  // to report with).
  int status = kExitFailed;
  try {
    try {
      try {
        step();
        return std::nullopt;
      } catch (const ProgramError& error) {
        routeError(error, subject);
      }
    } catch (const ProgramError& error) {
      defaultHandling(error);
    }
  } catch (const ProgramEnd& end) {
    if (complaint != nullptr && !end.reason.empty()) *complaint = complaintAbout(subject, end.reason);
  } catch (const BreakPressed&) {
    status = kExitBreak;
    try {
      breakEnding();
    } catch (const ProgramEnd&) {
    } catch (const ProgramError&) {
    }
  } catch (const ProgramError&) {
  }
  return status;
}

RunEnding runSequence() {
  RunSubject subject;
  RunEnding ending{kExitViewed, {}};
  const std::optional<int> ended = underRoutes([&] { runPhases(subject); }, subject, &ending.complaint);
  closeAllFiles();
  ending.status = ended.value_or(kExitViewed);
  return ending;
}

struct RunByPasses::Viewing {
  LineTables lines;  // the placeholder tables, entry 0 alone, until the loader re-creates them
  std::optional<ViewerRun> viewer;
  PointerState pointer;
};

RunByPasses::RunByPasses() = default;
RunByPasses::~RunByPasses() = default;

std::optional<int> RunByPasses::begin() {
  arm(Route::none);
  viewing_ = std::make_unique<Viewing>();
  return ending(underRoutes([this] {
    RunSubject subject;  // the page shows no standard error
    const bool mouse = phasesBeforeViewer(viewing_->lines, subject);
    viewing_->viewer.emplace(viewing_->lines, mouse);
  }));
}

std::optional<int> RunByPasses::pass(std::string_view keyText) {
  if (!viewing_ || !viewing_->viewer) return ending(kExitFailed);
  bool viewed = false;
  const std::optional<int> ended = underRoutes([&] {
    ViewerRun& viewer = *viewing_->viewer;
    checkpoint(kRunLine);
    if (viewer.mousePresent()) readPointer(viewing_->pointer);
    if (viewer.pass(keyText, viewing_->pointer)) return;
    viewer.finish();
    phasesAfterViewer();
    viewed = true;
  });
  if (ended) return ending(ended);
  return viewed ? ending(kExitViewed) : std::nullopt;
}

std::optional<int> RunByPasses::pointer(int column, int row, int buttons, bool& passed) {
  const bool wasHeld = mouseButtonHeld();
  noteMouseReport(column, row, buttons);
  passed = !(wasHeld && mouseButtonHeld());
  return passed ? pass({}) : std::nullopt;
}

std::int16_t RunByPasses::ynow() const {
  return viewing_ && viewing_->viewer ? viewing_->viewer->ynow() : std::int16_t{0};
}

std::optional<int> RunByPasses::ending(std::optional<int> status) {
  if (!status) return status;
  viewing_.reset();
  closeAllFiles();
  return status;
}

}  // namespace lumarex
