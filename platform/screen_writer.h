// The ANSI writer: turns the console's visible page into the bytes that make the
// terminal show it, sending only what differs from what the terminal already shows.
// It is pure (bytes out, no I/O); the terminal backend writes what it returns.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/terminal_traits.h"
#include "platform/text_console.h"

namespace lumarex {

class ScreenEmission;

class ScreenWriter {
 public:
  explicit ScreenWriter(TerminalTraits traits = {});

  // Bytes that take the terminal from what it shows to `next`, the 80x25 screen at the
  // terminal's top-left corner. Unchanged cells cost nothing; rows that moved are moved
  // with the terminal's own scrolling where that is safe.
  std::string update(const Page& next);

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
  friend class ScreenEmission;

  // How a cell looks on the terminal. Cells that look alike compare equal: every blank
  // is its background alone (its foreground and blink cannot be seen), and a full block
  // that may be sent as a blank is that blank.
  struct Look {
    std::uint8_t glyph = 32;  // the code, or its ASCII stand-in without UTF-8
    std::int8_t foreground = -1;  // -1 for a blank
    std::int8_t background = -1;
    bool blink = false;
    // Compared as bytes: the writer compares looks thousands of times per update.
    friend bool operator==(const Look& a, const Look& b) {
      return std::memcmp(&a, &b, sizeof(Look)) == 0;
    }
  };
  static_assert(sizeof(Look) == 4, "a look is four bytes without padding");

  // Where the terminal stands: the SGR colours in force (-1 where they are the
  // terminal's own defaults or not known), the cursor and the scroll region. What it
  // shows is the looks of the last page given (while the record is valid).
  struct Shown {
    int foreground = -1;
    int background = -1;
    int blink = -1;       // -1 not known, else 0 or 1
    int row = 1;
    int column = 1;  // 81 after column 80 was written on a terminal wider than that
    // Column 80 was just written on a terminal exactly 80 columns wide: the cursor stays
    // on it and the next glyph would wrap (or, with wrap off, overwrite it).
    bool pendingWrap = false;
    bool cursorKnown = false;
    int regionTop = 0;  // the scroll region left set, rows top to bottom; 0 for none
    int regionBottom = 0;
    int terminalRows = kRows;  // the terminal's size; the screen is its top-left corner
    int terminalColumns = kColumns;
  };

  // The bytes that give the terminal back its whole screen as scroll region, if another
  // region is set; the cursor is put back where it stood.
  std::string wholeScreenRegion();

  // The scroll search's own records (it lives beside the writer, in screen_writer.cpp).
 public:
  // A hash of each half of a row of looks, so that rows that moved are found quickly;
  // rows are indexed from 1.
  struct RowHash {
    std::uint64_t left = 0;
    std::uint64_t right = 0;
    friend bool operator==(const RowHash&, const RowHash&) = default;
  };
  using RowHashes = std::array<RowHash, kRows + 1>;

  // The scroll search's estimates of drawing one row over another (or into a row
  // scrolled in), kept by the two rows' hashes: while the document scrolls, the rows of
  // one update are mostly the rows of the last, moved one on, so each pair of rows comes
  // round again at the next update and its estimate is not worked out twice.
  struct RememberedEstimate {
    std::uint64_t key = 0;
    int estimate = -1;  // -1: nothing remembered here
  };
  using RememberedEstimates = std::array<RememberedEstimate, 512>;

 private:
  // How a console cell looks on the terminal; called for every cell new to a page.
  void lookOf(const Cell& cell, Look& look) const {
    const std::uint8_t glyph = glyphs_[cell.code];
    if (glyph == 0) {
      look = Look{32, -1, static_cast<std::int8_t>(cell.background & 7), false};
    } else if (cell.code == kFullBlockCode && blocksAsBlanks_ && !cell.blink && cell.foreground < 8) {
      look = Look{32, -1, static_cast<std::int8_t>(cell.foreground), false};
    } else {
      look = Look{glyph, static_cast<std::int8_t>(cell.foreground & 15),
                  static_cast<std::int8_t>(cell.background & 7), cell.blink};
    }
  }
  // Brings the looks up to `next`, converting only the rows whose cells changed since the
  // last page: most updates change a few rows, and a scroll moves rows that are compared
  // by their looks anyway. A moved row takes its hash along.
  void takePage(const Page& next);
  // The shortest of the scrolls that the search finds worth trying and of the plain diff
  // (left out when a scroll is far shorter than the plain diff is estimated to be).
  // Remembers the scroll taken, for scrollAgain.
  ScreenEmission searched(const std::array<Look, kRows * kColumns>& shownCells, const RowHashes& shownHashes,
                          const std::array<Look, kRows * kColumns>& wanted);
  // The last update's scrolling once more, when every row it keeps moved the same way
  // again (but for a cell or two) and its bytes are sure to beat the plain diff;
  // nothing otherwise.
  std::optional<ScreenEmission> scrollAgain(const std::array<Look, kRows * kColumns>& shownCells,
                                            const RowHashes& shownHashes,
                                            const std::array<Look, kRows * kColumns>& wanted) const;

  static constexpr std::uint8_t kFullBlockCode = 219;

  TerminalTraits traits_;
  // Each character code's glyph as sent (the code itself with UTF-8, else its ASCII
  // stand-in), or 0 for a code that shows as a blank; and whether full blocks in colours
  // 0-7 go out as blanks.
  std::array<std::uint8_t, 256> glyphs_{};
  bool blocksAsBlanks_ = true;
  Shown shown_;
  bool valid_ = false;
  // The last two pages given, their looks and their rows' hashes, kept between updates
  // (a page's looks depend on its cells and the traits alone); `current_` is the last
  // one. Two, so that a new page's rows are taken from the last page without copying it
  // first. While valid_, the terminal shows the looks of the current page.
  std::array<Page, 2> pages_{};
  std::array<std::array<Look, kRows * kColumns>, 2> looks_{};
  std::array<RowHashes, 2> rowHashes_{};
  int current_ = 0;
  bool lastPageKnown_ = false;
  RememberedEstimates estimates_{};
  // The band and shift of the last update's scrolling, while its scroll region is still
  // set: a held key scrolls the same band the same way, and that is tried before any
  // search (see scrollAgain).
  struct Scroll {
    int top = 0;
    int bottom = 0;
    int shift = 0;
  };
  Scroll lastScroll_;
};

// The SGR colour number of a console colour: DOS orders bits blue-green-red, ANSI
// red-green-blue, so bits 0 and 2 swap. Foregrounds 8-15 are the bright 90-97.
int ansiForeground(int dosColour);  // 30-37 or 90-97
int ansiBackground(int dosColour);  // 40-47

}  // namespace lumarex
