// The screen writer's record of the terminal: how each cell of the screen looks there,
// where the cursor and the colours stand, and the hashes by which rows that moved are
// found again. Shared by the writer, its emissions and its scroll search.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/screen/text_console.h"

namespace lumarex::screen {

inline constexpr int kCells = kRows * kColumns;

inline std::size_t indexOf(int row, int column) {
  return static_cast<std::size_t>((row - 1) * kColumns + (column - 1));
}

// How a cell looks on the terminal. Cells that look alike compare equal: every blank is
// its background alone (its foreground and blink cannot be seen), and a full block that
// may be sent as a blank is that blank. Two bytes, so that a screen of looks is half
// the memory a key press goes through.
struct Look {
  std::uint8_t glyph = 32;   // the code, or its ASCII stand-in without UTF-8; 32 for a blank alone
  std::uint8_t colours = 0;  // foreground in bits 0-3 (0 for a blank), background 4-6, blink 7

  static Look blank(int background) { return Look{32, static_cast<std::uint8_t>((background & 7) << 4)}; }
  static Look of(std::uint8_t glyph, int foreground, int background, bool blink) {
    return Look{glyph, static_cast<std::uint8_t>((foreground & 15) | (background & 7) << 4 | (blink ? 0x80 : 0))};
  }
  bool isBlank() const { return glyph == 32; }
  int foreground() const { return isBlank() ? -1 : colours & 15; }  // -1 for a blank
  int background() const { return (colours >> 4) & 7; }
  bool blink() const { return (colours & 0x80) != 0; }
  // Compared as bytes: the writer compares looks thousands of times per update.
  friend bool operator==(const Look& a, const Look& b) { return std::memcmp(&a, &b, sizeof(Look)) == 0; }
};
static_assert(sizeof(Look) == 2, "a look is two bytes without padding");

using Looks = std::array<Look, kCells>;

// Where the terminal stands: the SGR colours in force (-1 where they are the terminal's
// own defaults or not known), the cursor and the scroll region. What it shows is the
// looks of the last page given (while the record is valid).
struct Shown {
  int foreground = -1;
  int background = -1;
  int blink = -1;  // -1 not known, else 0 or 1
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
  // The terminal rows the screen takes, from the top: 25, or fewer when the row window
  // leaves rows of the page out. Nothing is drawn or scrolled below them.
  int screenRows = kRows;
};

// A band of rows top..bottom moved by `shift` rows with the terminal's scrolling (up
// when positive); a shift of 0 for none.
struct Band {
  int top = 0;
  int bottom = 0;
  int shift = 0;
};

// A hash of each half of a row of looks, so that rows that moved are found quickly;
// rows are indexed from 1.
struct RowHash {
  std::uint64_t left = 0;
  std::uint64_t right = 0;
  friend bool operator==(const RowHash&, const RowHash&) = default;
};
using RowHashes = std::array<RowHash, kRows + 1>;

// The scroll search's estimates of drawing one row over another (or into a row scrolled
// in), kept by the two rows' hashes: while the document scrolls, the rows of one update
// are mostly the rows of the last, moved one on, so each pair of rows comes round again
// at the next update and its estimate is not worked out twice.
struct RememberedEstimate {
  std::uint64_t key = 0;
  int estimate = -1;  // -1: nothing remembered here
};
using RememberedEstimates = std::array<RememberedEstimate, 512>;

}  // namespace lumarex::screen
