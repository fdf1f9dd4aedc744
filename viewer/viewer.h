// The viewer: the document in the pane, the scroll thumb and read-out, the keys and the
// mouse on the scroll bar's arrows, until Esc. One pass at a time (ViewerRun), so that a
// backend that waits for input (runViewer, the terminal's) and one that is called per
// event (the web page's) drive the same viewer.
#pragma once

#include <string_view>

#include "viewer/commands.h"

namespace lumarex {
class LineTables;

// One view of a document, from its first drawing to Esc. Once the first view is out, the
// texts leave the document file they were loaded from (LineTables::detachHeldBytes).
class ViewerRun {
 public:
  // Shows the mouse pointer and draws the first view, which goes out at once;
  // mousePresent: the mouse driver answered at start-up.
  ViewerRun(LineTables& lines, bool mousePresent);

  // One pass: the command of the key text (the empty text for none) and of the pointer
  // state, then the view drawn again if it changed. False when the key was Esc: the
  // command is carried out but never drawn, and the view is over.
  bool pass(std::string_view keyText, const PointerState& pointer);

  // After Esc: clears the screen and hides the pointer.
  void finish();

  bool mousePresent() const { return mousePresent_; }
  std::int16_t ynow() const { return view_.ynow; }

 private:
  void drawIfChanged();

  LineTables& lines_;
  bool mousePresent_;
  ViewPosition view_;
  bool firstShown_ = false;
};

// The pointer state the mouse driver reports now, over the state of the last pass.
void readPointer(PointerState& pointer);

// The terminal's viewer loop: passes until Esc, each after a wait for a key, a mouse
// change or the held button's pace (pollKey).
void runViewer(LineTables& lines, bool mousePresent);
}  // namespace lumarex
