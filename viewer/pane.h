// One drawing of the view: the document lines in the pane, the scroll thumb and the
// status read-out, composed on the work page over a fresh copy of the frame and shown.
#pragma once

#include <string_view>

#include "base/console_words.h"
#include "base/errors.h"

namespace lumarex {

class LineTables;

// Every step of the viewer loop and of its drawings reports the run's line when it
// fails, and is a moment at which a pending Ctrl+Break is acted on.
inline void checkpointViewer() { checkpoint(kRunLine); }

// The pane's first and last columns: a line's text never reaches the border or the
// scroll bar.
inline constexpr int kPaneFirstColumn = 2;
inline constexpr int kPaneLastColumn = 79;

// The part of a line's text that stays on its pane row when written from column 2: it
// ends before the first character that would land past column 79, and before a control
// that would take the cursor off the row (line ends, home, clear, cursor up or down) or
// left of column 2. Ordinary characters count one column, a tab up to its stop.
std::string_view paneText(std::string_view text);

// Row of the scroll thumb for a document of n lines shown from line ynow.
int thumbRow(int n, int ynow);

// Draws the view of the document in `lines` from line ynow on page 2 and presents it
// (mousePresent as for presentPage, frame.h).
void drawView(const LineTables& lines, int ynow, bool mousePresent);

}  // namespace lumarex
