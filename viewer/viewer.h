// The viewer loop: the document in the pane, the scroll thumb and read-out, the keys
// and the mouse on the scroll bar's arrows, until Esc.
#pragma once
namespace lumarex {
void runViewer();
// Row of the scroll thumb for a document of n lines shown from line ynow.
int thumbRow(int n, int ynow);
}  // namespace lumarex
