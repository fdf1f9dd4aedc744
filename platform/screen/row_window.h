// Which rows of the 80x25 page a terminal shows, and on which of its rows: all of them on
// a terminal of 25 rows or more; on one a row or two short, all but the page's spare
// rows. The page stays 80x25 whatever the terminal; only the writer and the mouse reports
// see the window.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/screen/text_console.h"

namespace lumarex {

// The two rows a page can do without, in the order they give way: `first` on a terminal
// one row short, both on one two rows short. A page is shown from its top unless told
// otherwise: its bottom rows give way, as many as need be (the closing credits show on
// any terminal). The viewer's frame gives its title bar first, then its bottom border,
// and needs 23 rows.
struct SpareRows {
  int first = kRows;
  int second = kRows - 1;
  friend bool operator==(const SpareRows&, const SpareRows&) = default;
};

// The fewest terminal rows a page with spare rows of its own is shown on: two fewer than
// its own.
inline constexpr int kFewestRows = kRows - 2;

class RowWindow {
 public:
  // Every row, each on the terminal row of its own number.
  RowWindow();

  // The window for a terminal of `terminalRows` rows, or nothing when it is too short
  // even without the spare rows.
  static std::optional<RowWindow> forTerminal(int terminalRows, SpareRows spare);

  // Terminal rows the page takes: 25, or as many as the terminal has.
  int rows() const { return rows_; }
  bool whole() const { return rows_ == kRows; }
  // The page row shown on a terminal row; rows below the window keep their number (a
  // terminal larger than the page) or that of the last row shown.
  int pageRow(int terminalRow) const;
  // The terminal row a page row is shown on, or 0 when it is left out.
  int terminalRow(int pageRow) const;

  friend bool operator==(const RowWindow&, const RowWindow&) = default;

 private:
  int rows_ = kRows;
  std::array<std::int8_t, kRows + 1> pageRows_{};  // by terminal row, from 1
};

}  // namespace lumarex
