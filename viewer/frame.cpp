// The static frame: title bar, bordered text pane, scroll bar and status bar, composed on
// page 1 while page 0 stays on view, then shown with one page copy; and presentPage, the
// one way a finished page reaches the visible page.
#include "viewer/frame.h"

#include <string>

#include "platform/terminal/console.h"
#include "base/console_words.h"
#include "base/errors.h"
#include "viewer/frame_label.h"
#include "viewer/mouse.h"

namespace lumarex {

namespace {

// presentPage's own steps report line 0 (every step of the frame reports kRunLine).
constexpr int kPresentLine = 0;

constexpr char kFullBlock = glyphByte(kGlyphFullBlock);
constexpr char kHorizontal = glyphByte(kGlyphHorizontal);
constexpr char kVertical = glyphByte(kGlyphVertical);
constexpr char kTopLeft = glyphByte(kGlyphTopLeft);
constexpr char kTopRight = glyphByte(kGlyphTopRight);
constexpr char kBottomLeft = glyphByte(kGlyphBottomLeft);
constexpr char kBottomRight = glyphByte(kGlyphBottomRight);
constexpr char kUpArrow = glyphByte(kGlyphUpArrow);
constexpr char kDownArrow = glyphByte(kGlyphDownArrow);
constexpr char kTrack = glyphByte(kGlyphTrack);
// What a terminal of 24 or 23 rows does without: the title bar first, then the bottom
// border; the pane, the scroll bar, the labelled top border and the status bar stay.
constexpr SpareRows kFrameSpareRows{1, 24};

// Centring: a text of length L starts in column 40 - L \ 2.
int centredColumn(std::size_t length) { return 40 - static_cast<int>(length / 2); }

void checkpointFrame() { checkpoint(kRunLine); }

// Rows 1 and 25: the blue bars with the title, the help text and the free-bytes figure.
// Every write on row 25 is without a line end, which would scroll rows 1-24 there.
void drawBars(std::int64_t freeBytesFigure) {
  const std::string bar(80, kFullBlock);
  checkpointFrame(); setColour(1);
  checkpointFrame(); locate(1, 1);
  checkpointFrame(); writeLine(bar);
  checkpointFrame(); locate(25, 1);
  checkpointFrame(); writeText(bar);
  checkpointFrame(); setColour(15, 1);
  const std::string title = "Lumarex 1.0";
  checkpointFrame(); locate(1, centredColumn(title.size()));
  checkpointFrame(); writeLine(title);
  const std::string help = "Press ESC to quit";
  checkpointFrame(); locate(25, centredColumn(help.size()));
  checkpointFrame(); writeText(help);
  // The figure ends in column 78; columns 79 and 80 keep their blocks.
  checkpointFrame(); const std::string freeBytes = std::to_string(freeBytesFigure) + " b free";
  checkpointFrame(); locate(25, 79 - static_cast<int>(freeBytes.size()));
  checkpointFrame(); writeText(freeBytes);
}

// Rows 2 to 24, columns 1 and 80 and the borders between them.
void drawBorders() {
  checkpointFrame(); setColour(7, 0);
  checkpointFrame(); locate(24, 1);
  checkpointFrame(); writeText(std::string(1, kBottomLeft));
  checkpointFrame(); locate(24, 80);
  checkpointFrame(); writeText(std::string(1, kBottomRight));
  checkpointFrame(); locate(24, 2);
  checkpointFrame(); writeText(std::string(78, kHorizontal));
  checkpointFrame(); locate(2, 1);
  checkpointFrame(); writeLine(std::string(1, kTopLeft));
  checkpointFrame(); locate(2, 80);
  checkpointFrame(); writeLine(std::string(1, kTopRight));
  checkpointFrame(); locate(2, 2);
  checkpointFrame(); writeLine(std::string(78, kHorizontal));
  for (int row = 3; row <= 23; ++row) {
    checkpointFrame(); locate(row, 1);
    checkpointFrame(); writeLine(std::string(1, kVertical));
  }
}

// Column 80 from row 3 to row 23: the two arrows and the track between them.
void drawScrollBar() {
  checkpointFrame(); setColour(0, 7);
  checkpointFrame(); locate(3, 80);
  checkpointFrame(); writeLine(std::string(1, kUpArrow));
  checkpointFrame(); locate(23, 80);
  checkpointFrame(); writeLine(std::string(1, kDownArrow));
  for (int row = 4; row <= 22; ++row) {
    checkpointFrame(); locate(row, 80);
    checkpointFrame(); writeLine(std::string(1, kTrack));
  }
}

// The pane: full blocks in colour 0 on background 7, so it looks black.
void drawPane() {
  checkpointFrame(); setColour(0);
  const std::string paneRow(78, kFullBlock);
  for (int row = 3; row <= 23; ++row) {
    checkpointFrame(); locate(row, 2);
    checkpointFrame(); writeLine(paneRow);
  }
}

// The file's name in the top border, dark grey on light grey. A control byte of the name
// (a line feed, a tab) shows as its glyph like every other byte, one cell each, rather
// than moving the cursor off the border.
void drawLabel(std::string_view viewPath) {
  checkpointFrame(); const FrameLabel label = frameLabel(viewPath);
  checkpointFrame(); setColour(8, 7);
  checkpointFrame(); locate(2, label.column);
  checkpointFrame(); writeGlyphs(label.text);
  checkpointFrame(); writeLine("");
}

}  // namespace

FrameLabel frameLabel(std::string_view viewPath) {
  std::string text = " ";
  if (viewPath.size() < kLongestCentredPath + 1) {
    text += viewPath;
    text += ' ';
    return FrameLabel{text, centredColumn(text.size())};
  }
  // Too long to centre on the page: keep the path's end, which names the file, and fill
  // columns 2 to 79 between the corners.
  const std::size_t kept = kLabelColumns - 2 - kElision.size();
  text += kElision;
  text += viewPath.substr(viewPath.size() - kept);
  text += ' ';
  return FrameLabel{text, 2};
}

void drawFrame(const FrameText& text, bool mousePresent) {
  // The active page is still the visible page 0 in the start colours: this wipes the
  // start-up report off the screen.
  checkpointFrame(); clearPage();
  // From here on everything goes to page 1 while page 0 stays on view, so the screen
  // never shows a half-drawn frame.
  checkpointFrame(); setPages(kFramePage, kVisiblePage);
  drawBars(text.freeBytes);
  drawBorders();
  drawScrollBar();
  drawPane();
  drawLabel(text.viewPath);
  checkpointFrame(); setPages(kVisiblePage, kVisiblePage);
  setSpareRows(kFrameSpareRows);
  checkpointFrame(); presentPage(kFramePage, kVisiblePage, mousePresent);
}

void presentPage(int from, int to, bool mousePresent) {
  // presentPage's steps carry line 0; the caller's steps carry their own number again
  // once it returns.
  const int callerLine = currentLine();
  // The pointer is hidden while the copy runs, so that the driver's pointer image does
  // not disturb the copy; hide and show come in pairs.
  checkpoint(kPresentLine);
  if (mousePresent) mouseHide();
  checkpoint(kPresentLine);
  copyPage(from, to);
  checkpoint(kPresentLine);
  if (mousePresent) mouseShow();
  checkpoint(callerLine);
}

}  // namespace lumarex
