// Showing a document outside the viewer: as coloured terminal text, as a standalone HTML
// page, and as a picture of the viewer's whole first screen. The document is read by
// the viewer's own loader and the screen is drawn by the viewer's own frame and view on
// the console's page model, so what is shown is what the viewer shows. The command line
// (main.cpp) decides where the result goes.
#pragma once

#include <string>
#include <string_view>

#include "document/line_tables.h"
#include "platform/screen/text_console.h"

namespace lumarex {

// The 16 text colours as the VGA palette shows them, "#rrggbb".
std::string paletteColour(int colour);

// "-" names standard input, which the frame labels as the viewer does.
inline constexpr std::string_view kStandardInputPath = "-";
inline constexpr std::string_view kStandardInputLabel = "(standard input)";

// Reads the document at path into the tool's line tables exactly as the viewer does
// when the path is its command tail: a pipe, a FIFO or standard input ("-") is read to
// its end however slowly it comes. A document the viewer would reject raises its
// ProgramError (base/errors.h).
const LineTables& loadAsViewer(const std::string& path);

// What the pane shows of a line's text: the codes of its row from the pane's first
// column to its last, drawn by the console's own rules (a tab moves to its stop over
// blanks, cursor left and right move, a beep draws nothing, the text ends before a line
// end, home, clear or a move off the row), trailing blanks dropped.
std::string paneCodes(std::string_view text);

// Lines in the plain colour are written as they are, every other line in its SGR colour
// with a reset after it, each glyph of what the pane shows of it in UTF-8; a line ends
// with a line feed. This is the form lumarex-doc make reads back into the same
// document. Colours the console cannot show (outside 0-31) are written plain.
std::string documentAsAnsi(const LineTables& lines, int plainColour = 7);

// A standalone HTML page: the lines on black in the VGA palette and a monospace font.
std::string documentAsHtml(const LineTables& lines, std::string_view title);

// Draws the viewer's first screen for the document that loadAsViewer loaded: the frame
// with its path as the label, then the view from line 1, on the console's page model.
// No terminal is touched. Returns the visible page.
const Page& drawFirstScreen();

// An SVG picture of an 80x25 page: every cell in its background, its glyph in its
// foreground, one <text> element of 80 glyphs per row.
std::string pageAsSvg(const Page& page);

// Pixel size of one cell in the picture.
inline constexpr int kCellWidth = 10;
inline constexpr int kCellHeight = 19;

}  // namespace lumarex
