// The viewer loop: the document 21 lines at a time in the frame's pane, moved by the keys
// and by the left button held on the scroll bar's arrows, until Esc.
#include "viewer/viewer.h"

#include <string>

#include "platform/terminal/console.h"
#include "base/errors.h"
#include "document/line_tables.h"
#include "viewer/commands.h"
#include "viewer/mouse.h"
#include "viewer/pane.h"

namespace lumarex {

void runViewer(LineTables& lines, bool mousePresent) {
  ViewPosition view;
  PointerState pointer;
  std::string keyText;
  std::int16_t keyCode = 0;
  bool firstShown = false;
  checkpointViewer();
  if (mousePresent) mouseShow();
  while (true) {
    checkpointViewer();
    if (view.redraw == 1) {
      checkpointViewer(); view.redraw = 0;
      drawView(lines, view.ynow, mousePresent);
      if (!firstShown) {
        // The first view goes out at once; only then are the document's texts moved
        // off the file they were loaded from, which the first screen need not wait for.
        firstShown = true;
        showConsole();
        lines.detachHeldBytes();
      }
    }
    checkpointViewer(); keyCode = 0;
    // Gives the processor back while nothing can change, and paces the passes while a
    // mouse button is held.
    checkpointViewer(); keyText = pollKey();
    checkpointViewer(); if (!keyText.empty()) keyCode = keyCodeOf(keyText);
    checkpointViewer();
    if (mousePresent) mouseStatus(pointer.pointerX, pointer.pointerY, pointer.leftButton, pointer.rightButton);
    checkpointViewer(); applyCommands(view, lines.upperBound(), keyCode, pointer);
    // A command found together with Esc is carried out but never drawn.
    checkpointViewer(); if (isEscape(keyText)) break;
  }
  // The active page is the visible page 0 here, so this clears the screen.
  checkpointViewer(); clearPage();
  checkpointViewer(); if (mousePresent) mouseHide();
}

}  // namespace lumarex
