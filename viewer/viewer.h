// The viewer loop: the document in the pane, the scroll thumb and read-out, the keys
// and the mouse on the scroll bar's arrows, until Esc.
#pragma once
namespace lumarex {
class LineTables;
// Shows the document in `lines` until Esc; mousePresent: the mouse driver answered at
// start-up. Once the first view is out, the texts leave the document file they were
// loaded from (LineTables::detachHeldBytes).
void runViewer(LineTables& lines, bool mousePresent);
}  // namespace lumarex
