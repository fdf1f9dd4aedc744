// The viewer loop: the document 21 lines at a time in the frame's pane, moved by the keys
// and by the left button held on the scroll bar's arrows, until Esc.
#include "viewer/viewer.h"

#include <string>

#include "platform/console.h"
#include "base/errors.h"
#include "document/line_tables.h"
#include "viewer/commands.h"
#include "viewer/mouse.h"
#include "viewer/pane.h"

namespace lumarex {

namespace {

// Every step of the viewer loop reports this line number when it fails.
constexpr int kViewerLine = 47;

void step() { checkpoint(kViewerLine); }

}  // namespace

void runViewer(LineTables& lines, bool mousePresent) {
  ViewPosition view;
  PointerState pointer;
  std::string keyText;
  std::int16_t keyCode = 0;
  bool firstShown = false;
  step();
  if (mousePresent) mouseShow();
  while (true) {
    step();
    if (view.redraw == 1) {
      step(); view.redraw = 0;
      drawView(lines, view.ynow, mousePresent);
      if (!firstShown) {
        // The first view goes out at once; only then are the document's texts moved
        // off the file they were loaded from, which the first screen need not wait for.
        firstShown = true;
        showConsole();
        lines.detachHeldBytes();
      }
    }
    step(); keyCode = 0;
    // Gives the processor back while nothing can change, and paces the passes while a
    // mouse button is held.
    step(); keyText = pollKey();
    step(); if (!keyText.empty()) keyCode = keyCodeOf(keyText);
    step();
    if (mousePresent) mouseStatus(pointer.pointerX, pointer.pointerY, pointer.leftButton, pointer.rightButton);
    step(); applyCommands(view, lines.upperBound(), keyCode, pointer);
    // A command found together with Esc is carried out but never drawn.
    step(); if (isEscape(keyText)) break;
  }
  // The active page is the visible page 0 here, so this clears the screen.
  step(); clearPage();
  step(); if (mousePresent) mouseHide();
}

}  // namespace lumarex
