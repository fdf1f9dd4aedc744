// The viewer: the document 21 lines at a time in the frame's pane, moved by the keys and
// by the left button held on the scroll bar's arrows, until Esc; one pass at a time, and
// the terminal's loop around the passes.
#include "viewer/viewer.h"

#include <string>

#include "platform/terminal/console.h"
#include "base/errors.h"
#include "document/line_tables.h"
#include "viewer/mouse.h"
#include "viewer/pane.h"

namespace lumarex {

ViewerRun::ViewerRun(LineTables& lines, bool mousePresent) : lines_(lines), mousePresent_(mousePresent) {
  checkpointViewer();
  if (mousePresent_) mouseShow();
  checkpointViewer();
  drawIfChanged();
}

void ViewerRun::drawIfChanged() {
  if (view_.redraw != 1) return;
  checkpointViewer(); view_.redraw = 0;
  drawView(lines_, view_.ynow, mousePresent_);
  if (!firstShown_) {
    // The first view goes out at once; only then are the document's texts moved off the
    // file they were loaded from, which the first screen need not wait for.
    firstShown_ = true;
    showConsole();
    lines_.detachHeldBytes();
  }
}

bool ViewerRun::pass(std::string_view keyText, const PointerState& pointer) {
  checkpointViewer(); const std::int16_t keyCode = keyCodeOf(keyText);
  checkpointViewer(); applyCommands(view_, lines_.upperBound(), keyCode, pointer);
  // A command found together with Esc is carried out but never drawn.
  checkpointViewer(); if (isEscape(keyText)) return false;
  checkpointViewer(); drawIfChanged();
  return true;
}

void ViewerRun::finish() {
  // The active page is the visible page 0 here, so this clears the screen.
  checkpointViewer(); clearPage();
  // The frame is gone: a short terminal shows the page from its top again.
  setSpareRows(SpareRows{});
  checkpointViewer(); if (mousePresent_) mouseHide();
}

void readPointer(PointerState& pointer) {
  mouseStatus(pointer.pointerX, pointer.pointerY, pointer.leftButton, pointer.rightButton);
}

void runViewer(LineTables& lines, bool mousePresent) {
  ViewerRun run(lines, mousePresent);
  PointerState pointer;
  while (true) {
    // Gives the processor back while nothing can change, and paces the passes while a
    // mouse button is held.
    checkpointViewer(); const std::string keyText = pollKey();
    checkpointViewer(); if (mousePresent) readPointer(pointer);
    if (!run.pass(keyText, pointer)) break;
  }
  run.finish();
}

}  // namespace lumarex
