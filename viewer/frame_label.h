// The file-name label in the frame's top border: its text and the column it starts in.
// Every byte of the text takes one cell: the frame draws a name's control bytes as
// their glyphs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumarex {

// The longest view path whose label (a blank, the path, a blank) still centres onto
// the page; it then starts in column 1 and ends in column 79.
inline constexpr std::size_t kLongestCentredPath = 77;

// A longer path is shortened from the left behind this mark so that its label fills
// the columns between the border's corners, 2 to 79.
inline constexpr std::string_view kElision = "...";
inline constexpr std::size_t kLabelColumns = 78;

struct FrameLabel {
  std::string text;
  int column;
};

FrameLabel frameLabel(std::string_view viewPath);

}  // namespace lumarex
