// One drawing of the view: the document lines in the pane, the scroll thumb and the
// "ynow =" read-out, composed on the work page over a fresh copy of the frame and shown.
#include "viewer/pane.h"

#include <string>

#include "platform/terminal/console.h"
#include "platform/screen/text_console.h"
#include "base/console_words.h"
#include "base/errors.h"
#include "base/extended.h"
#include "document/line_tables.h"
#include "viewer/commands.h"
#include "viewer/frame.h"

namespace lumarex {

namespace {

constexpr int kFirstPaneRow = 3;
constexpr int kScrollBarColumn = 80;
constexpr int kStatusRow = 25;
constexpr int kThumbColour = 15;
constexpr int kStatusForeground = 15;
constexpr int kStatusBackground = 1;
// Behind the thumb and the line text: the pane's own black.
constexpr int kPaneBackground = 0;
constexpr char kThumb = glyphByte(kGlyphThumb);

// Column the console's tab moves to from `column`: the next column 8k + 1.
int tabStop(int column) { return ((column - 1) / 8 + 1) * 8 + 1; }

}  // namespace

int thumbRow(int n, int ynow) {
  if (ynow == 1) return 4;
  const int last = ynow + kPaneLines - 1 < n ? ynow + kPaneLines - 1 : n;
  // In this order, at extended precision, each step rounded: 18 divided by n, times the
  // last shown line, plus 4; then to the nearest row, ties to even.
  const Extended scale(18);
  const Extended offset(4);
  const Extended exact = scale / Extended(n) * Extended(last) + offset;
  return static_cast<int>(exact.nearestInteger().toInteger());
}

std::string_view paneText(std::string_view text) {
  // The console moves a text that is longer than the columns left on the row to the
  // next row first, so no more bytes than that go out, whatever they are.
  const std::size_t columnsLeft = 81 - kPaneFirstColumn;
  // Most lines are ordinary characters alone and fit the pane: all of them go out.
  constexpr std::size_t kPaneWidth = kPaneLastColumn - kPaneFirstColumn + 1;
  static_assert(kPaneWidth <= columnsLeft);
  if (text.size() <= kPaneWidth && !holdsByteBelow32(text)) return text;
  // Up to the first byte below 32, where every control lies, each byte takes one column:
  // only from there, or from the pane's edge, is a wide line gone through byte by byte.
  std::size_t kept = 0;
  while (kept < text.size() && kept < kPaneWidth && static_cast<unsigned char>(text[kept]) >= 32) ++kept;
  int column = kPaneFirstColumn + static_cast<int>(kept);
  for (; kept < text.size() && kept < columnsLeft; ++kept) {
    const auto code = static_cast<unsigned char>(text[kept]);
    if (code == 7) continue;  // a beep moves nothing
    if (code == 9) {
      if (tabStop(column) > kPaneLastColumn + 1) break;
      column = tabStop(column);
      continue;
    }
    if (code == 29) {  // cursor left
      if (column - 1 < kPaneFirstColumn) break;
      --column;
      continue;
    }
    if (code == 10 || code == 11 || code == 12 || code == 13 || code == 30 || code == 31) break;
    // An ordinary character, or cursor right: one column on.
    if (column > kPaneLastColumn) break;
    ++column;
  }
  return text.substr(0, kept);
}

void drawView(const LineTables& lines, int ynow, bool mousePresent) {
  const int n = lines.upperBound();
  // The work page starts as a fresh copy of the frame page, so nothing of the previous
  // drawing survives; the visible page stays on view until the copy at the end.
  checkpointViewer(); copyPage(kFramePage, kWorkPage);
  checkpointViewer(); setPages(kWorkPage, kVisiblePage);
  // The thumb and the lines take the pane's black behind them on every drawing alike,
  // not whatever background the frame or the last read-out left; the lines themselves
  // set only their foreground.
  checkpointViewer(); setColour(kThumbColour, kPaneBackground);
  checkpointViewer(); const int row = thumbRow(n, ynow);
  checkpointViewer(); locate(row, kScrollBarColumn);
  checkpointViewer(); writeLine(std::string(1, kThumb));
  for (int i = ynow; i <= ynow + kPaneLines - 1; ++i) {
    checkpointViewer();
    if (i > n) continue;  // below the last line the pane stays empty
    checkpointViewer(); locate(kFirstPaneRow + i - ynow, kPaneFirstColumn);
    checkpointViewer(); setColour(lines.colour(i));
    checkpointViewer(); writeLine(paneText(lines.text(i)));
  }
  // The read-out also leaves 15 on 1 set, the colours the closing credits are written in.
  checkpointViewer(); setColour(kStatusForeground, kStatusBackground);
  checkpointViewer(); locate(kStatusRow, 1);
  checkpointViewer(); writeText("ynow =");
  checkpointViewer(); writeNumber(ynow);
  checkpointViewer(); setPages(kVisiblePage, kVisiblePage);
  checkpointViewer(); presentPage(kWorkPage, kVisiblePage, mousePresent);
}

}  // namespace lumarex
