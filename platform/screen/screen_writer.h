// The ANSI writer: turns the console's visible page into the bytes that make the
// terminal show it, sending only what differs from what the terminal already shows.
// It is pure (bytes out, no I/O); the terminal backend writes what it returns.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen/row_window.h"
#include "platform/screen/screen_state.h"
#include "platform/screen/terminal_traits.h"
#include "platform/screen/text_console.h"

namespace lumarex {

class ScreenWriter {
 public:
  explicit ScreenWriter(TerminalTraits traits = {});

  // Bytes that take the terminal from what it shows to `next`, the 80x25 screen at the
  // terminal's top-left corner (the rows of the row window, on a shorter terminal).
  // Unchanged cells cost nothing; rows that moved are moved with the terminal's own
  // scrolling where that is safe.
  std::string update(const Page& next);

  // Which of the page's rows the terminal shows (all of them until told otherwise); a
  // new window forgets what the terminal shows.
  void setRowWindow(const RowWindow& window);

  // The terminal's size in cells, 80x25 or more (80x25 until told otherwise). Where the
  // cursor stands after column 80 is written depends on the width; a new size forgets
  // what the terminal shows, as a resize may have moved or cleared it.
  void setTerminalSize(int rows, int columns);

  // Forgets what the terminal shows (after a resize, a resume, or a notice): the next
  // update clears the terminal and draws every cell.
  void invalidate();

  // Line mode: the transcript's text as a command-line program prints it at the
  // terminal's cursor (colours as SGR, line ends as CR LF).
  std::string lineOutput(const std::vector<TranscriptPiece>& pieces);

  // The attributes to leave behind: colours reset, as the last update had them otherwise,
  // and the whole screen as scroll region again (updates may leave a band's region set).
  std::string resetAttributes();

 private:
  // How a console cell looks on the terminal; called for every cell new to a page.
  void lookOf(const Cell& cell, screen::Look& look) const;
  // Brings the looks up to `next`, converting only the rows whose cells changed since the
  // last page: most updates change a few rows, and a scroll moves rows that are compared
  // by their looks anyway. A moved row takes its hash along.
  void takePage(const Page& next);
  // The looks of a row new to the page, into `looks`.
  void convertRow(const Page& before, const screen::Looks& beforeLooks, const Cell* cells, int row, int lastShift,
                  screen::Look* looks) const;
  // The page's rows in the window's order, in windowed_.
  const Page& windowed(const Page& page);
  // The bytes that give the terminal back its whole screen as scroll region, if another
  // region is set; the cursor is put back where it stood.
  std::string wholeScreenRegion();

  TerminalTraits traits_;
  RowWindow window_;
  // The page's rows as the terminal shows them, while the window leaves rows out.
  Page windowed_{};
  // Each character code's glyph as sent (the code itself with UTF-8, else its ASCII
  // stand-in), or 0 for a code that shows as a blank.
  std::array<std::uint8_t, 256> glyphs_{};
  screen::Shown shown_;
  bool valid_ = false;
  // The last page given, kept between updates; and the looks and the rows' hashes of the
  // last two (a page's looks depend on its cells and the traits alone), `current_` the
  // last one's. Two, so that the new page's looks are taken from the last page's while
  // both stay for the update. While valid_, the terminal shows the looks of the current
  // page.
  Page page_{};
  std::array<screen::Looks, 2> looks_{};
  std::array<screen::RowHashes, 2> rowHashes_{};
  int current_ = 0;
  bool lastPageKnown_ = false;
  screen::RememberedEstimates estimates_{};
  // The last update's scrolling, while its scroll region is still set: a held key
  // scrolls the same band the same way, and that is tried before any search.
  screen::Band lastScroll_;
};

// The SGR colour number of a console colour: DOS orders bits blue-green-red, ANSI
// red-green-blue, so bits 0 and 2 swap. Foregrounds 8-15 are the bright 90-97.
int ansiForeground(int dosColour);  // 30-37 or 90-97
int ansiBackground(int dosColour);  // 40-47

}  // namespace lumarex
