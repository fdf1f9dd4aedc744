// The row window: the page's rows left after its spare rows give way, top to bottom.
#include "platform/screen/row_window.h"

#include <algorithm>

namespace lumarex {

RowWindow::RowWindow() {
  for (int row = 1; row <= kRows; ++row) pageRows_[static_cast<std::size_t>(row)] = static_cast<std::int8_t>(row);
}

std::optional<RowWindow> RowWindow::forTerminal(int terminalRows, SpareRows spare) {
  RowWindow window;
  if (terminalRows >= kRows) return window;
  if (spare == SpareRows{}) {
    // A page shown from its top gives way from the bottom, as far as need be.
    if (terminalRows < 1) return std::nullopt;
    window.rows_ = terminalRows;
    for (int row = terminalRows + 1; row <= kRows; ++row) window.pageRows_[static_cast<std::size_t>(row)] = 0;
    return window;
  }
  if (terminalRows < kFewestRows) return std::nullopt;
  const int leftOut[] = {spare.first, terminalRows == kFewestRows ? spare.second : 0};
  int shown = 0;
  for (int row = 1; row <= kRows; ++row) {
    if (std::find(std::begin(leftOut), std::end(leftOut), row) != std::end(leftOut)) continue;
    window.pageRows_[static_cast<std::size_t>(++shown)] = static_cast<std::int8_t>(row);
  }
  // Spare rows that are no rows of the page, or the same row twice, leave too many.
  if (shown != terminalRows) return std::nullopt;
  window.rows_ = shown;
  for (int row = shown + 1; row <= kRows; ++row) window.pageRows_[static_cast<std::size_t>(row)] = 0;
  return window;
}

int RowWindow::pageRow(int terminalRow) const {
  if (terminalRow < 1) return 1;
  if (terminalRow > rows_) return whole() ? terminalRow : pageRows_[static_cast<std::size_t>(rows_)];
  return pageRows_[static_cast<std::size_t>(terminalRow)];
}

int RowWindow::terminalRow(int pageRow) const {
  for (int row = 1; row <= rows_; ++row) {
    if (pageRows_[static_cast<std::size_t>(row)] == pageRow) return row;
  }
  return 0;
}

}  // namespace lumarex
